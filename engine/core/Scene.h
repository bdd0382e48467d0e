#pragma once
// A loaded scene: it owns its game objects. The world holds the active scene
// and a persistent one for objects that survive scene loads.

#include <memory>
#include <string>
#include <vector>

#include "engine/core/GameObject.h"

namespace zb {

class Scene {
 public:
  explicit Scene(std::string name, int buildIndex = -1) : m_name(std::move(name)), m_buildIndex(buildIndex) {}
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  const std::string& Name() const { return m_name; }
  int BuildIndex() const { return m_buildIndex; }

  /// Top-level objects in creation order.
  std::vector<GameObject*> RootObjects() const;
  /// Every object, in creation order (children included).
  const std::vector<std::unique_ptr<GameObject>>& Objects() const { return m_objects; }
  size_t ObjectCount() const { return m_objects.size(); }
  /// First root object with that name, or a path "Root/Child".
  GameObject* Find(std::string_view path) const;

 private:
  friend class World;
  GameObject* Add(std::unique_ptr<GameObject> go);
  /// Takes an object (not its children) out without destroying it.
  std::unique_ptr<GameObject> Take(GameObject* go);

  std::string m_name;
  int m_buildIndex;
  std::vector<std::unique_ptr<GameObject>> m_objects;
};

}  // namespace zb

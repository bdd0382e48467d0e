#pragma once
// A named object in a scene: a transform, components, a tag and a layer,
// active or not. Its scene owns it; destroy is deferred to the end of frame.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Transform.h"

namespace zb {

class Scene;
class World;

class GameObject final : public Object {
 public:
  std::string name;
  std::string tag = "Untagged";
  /// Index into the project's layer table, 0 = "Default".
  int layer() const { return m_layer; }
  void SetLayer(int layer) {
    if (layer == m_layer) return;
    m_layer = layer;
    ++s_layerChanges;
  }
  /// Counts layer changes of every object, so a cache of layers (the physics
  /// world's) can tell whether it must look again.
  static uint64_t LayerChanges() { return s_layerChanges; }

  Transform* transform() const { return m_transform; }
  Scene* scene() const { return m_scene; }
  /// The world that made this object; its lifecycle runs there.
  World* world() const { return m_world; }

  bool activeSelf() const { return m_activeSelf; }
  /// Active itself and every ancestor is active.
  bool activeInHierarchy() const;
  void SetActive(bool active);
  bool CompareTag(std::string_view t) const { return tag == t; }

  /// Adds a component of type T constructed with args; runs its Awake (and
  /// OnEnable) at once when this object is live and active.
  template <typename T, typename... Args>
  T* AddComponent(Args&&... args) {
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = c.get();
    AttachComponent(std::move(c));
    return raw;
  }
  /// Attaches an already built component (the scene loader uses this).
  Component* AttachComponent(std::unique_ptr<Component> c);

  template <typename T>
  T* GetComponent() const {
    for (auto& c : m_components)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->IsPendingDestroy()) return t;
    return nullptr;
  }
  template <typename T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (auto& c : m_components)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->IsPendingDestroy()) out.push_back(t);
    return out;
  }
  /// Depth-first, this object first. Inactive objects are skipped unless asked.
  template <typename T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !activeInHierarchy()) return nullptr;
    if (T* t = GetComponent<T>()) return t;
    for (Transform* c : m_transform->Children())
      if (T* t = c->gameObject()->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  template <typename T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    CollectInChildren<T>(out, includeInactive);
    return out;
  }
  /// This object first, then each ancestor.
  template <typename T>
  T* GetComponentInParent() const {
    for (Transform* t = m_transform; t; t = t->parent())
      if (T* c = t->gameObject()->GetComponent<T>()) return c;
    return nullptr;
  }

  const std::vector<std::unique_ptr<Component>>& Components() const { return m_components; }
  /// Full path from the scene root, "House/Kitchen/Vase".
  std::string Path() const;

  /// Lifecycle has begun (Awake may run). Objects built by the loader stay
  /// dormant until their whole tree exists and references are resolved.
  bool IsLive() const { return m_live; }

  // Internal, for the world and transforms.
  void OnParentChanged();

 private:
  friend class World;
  friend class Scene;
  friend class Behaviour;
  template <typename T>
  void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy()) return;
    for (T* t : GetComponents<T>()) out.push_back(t);
    for (Transform* c : m_transform->Children()) c->gameObject()->CollectInChildren<T>(out, includeInactive);
  }
  GameObject();

  Transform* m_transform = nullptr;
  int m_layer = 0;
  inline static uint64_t s_layerChanges = 0;
  Scene* m_scene = nullptr;
  World* m_world = nullptr;
  std::vector<std::unique_ptr<Component>> m_components;
  bool m_activeSelf = true;
  bool m_live = false;
  bool m_lastActiveInHierarchy = false;  ///< what behaviours were last told
  bool m_persistent = false;
};

}  // namespace zb

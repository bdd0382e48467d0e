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
  std::vector<std::unique_ptr<Component>> m_components;
  bool m_activeSelf = true;
  bool m_live = false;
  bool m_lastActiveInHierarchy = false;  ///< what behaviours were last told
  bool m_persistent = false;
};

// --- Component conveniences that need GameObject -----------------------------

inline Transform* Component::transform() const { return m_gameObject ? m_gameObject->transform() : nullptr; }
inline const std::string& Component::name() const { return m_gameObject->name; }
inline const std::string& Component::tag() const { return m_gameObject->tag; }
inline bool Component::CompareTag(std::string_view t) const { return m_gameObject && m_gameObject->tag == t; }
template <typename T>
T* Component::GetComponent() const {
  return m_gameObject->GetComponent<T>();
}
template <typename T>
T* Component::GetComponentInChildren(bool includeInactive) const {
  return m_gameObject->GetComponentInChildren<T>(includeInactive);
}
template <typename T>
T* Component::GetComponentInParent() const {
  return m_gameObject->GetComponentInParent<T>();
}

// --- Reference fields ---------------------------------------------------------

template <typename T>
void FieldVisitor::Field(std::string_view name, Ref<T>& r) {
  RefBinding b;
  if constexpr (std::is_same_v<T, GameObject>) {
    b.kind = RefBinding::Kind::GameObject;
    b.typeName = "GameObject";
    b.assign = [&r](GameObject* go) {
      r = go;
      return true;
    };
  } else if constexpr (std::is_same_v<T, Transform>) {
    b.kind = RefBinding::Kind::Transform;
    b.typeName = "Transform";
    b.assign = [&r](GameObject* go) {
      r = go->transform();
      return true;
    };
  } else {
    static_assert(std::is_base_of_v<Component, T>, "Ref fields point at game objects or components");
    b.kind = RefBinding::Kind::Component;
    if constexpr (requires { T::kTypeName; })
      b.typeName = T::kTypeName;
    else
      b.typeName = "Component";
    b.assign = [&r](GameObject* go) {
      T* c = go->GetComponent<T>();
      r = c;
      return c != nullptr;
    };
  }
  b.clear = [&r] { r.Reset(); };
  RefField(name, std::move(b));
}

}  // namespace zb

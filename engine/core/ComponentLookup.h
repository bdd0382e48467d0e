#pragma once
// The lookups a component makes on its object (GetComponent and friends) and
// the binding of reference fields: templates over GameObject, so they live
// after it. Include this (Behaviour.h does) where those templates are used.

#include <type_traits>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"

namespace zb {

// --- Lookups from a component on its object -----------------------------------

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

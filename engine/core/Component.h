#pragma once
// A part of a game object. Plain components (Transform, colliders, renderers)
// have no per-frame callbacks; Behaviour adds the lifecycle.

#include <string>
#include <string_view>

#include "engine/core/Object.h"
#include "engine/core/Reflect.h"

namespace zb {

class GameObject;
class Transform;

class Component : public Object {
 public:
  ~Component() override = default;

  GameObject* gameObject() const { return m_gameObject; }
  Transform* transform() const;
  const std::string& name() const;
  const std::string& tag() const;
  bool CompareTag(std::string_view t) const;

  /// Registered type name ("PetController"); empty for unregistered types.
  virtual const char* TypeName() const { return ""; }
  /// Designer fields and bindable methods, once per type.
  virtual void Reflect(FieldVisitor& v) { (void)v; }

  /// Convenience lookups on the owning object (engine/core/ComponentLookup.h).
  template <typename T>
  T* GetComponent() const;
  template <typename T>
  T* GetComponentInChildren(bool includeInactive = false) const;
  template <typename T>
  T* GetComponentInParent() const;

  /// Behaviours override; plain components are always "enabled".
  virtual bool IsBehaviour() const { return false; }

  /// Called by the world after the component is attached and the object is
  /// live (for plain components that need set-up, e.g. registering a body).
  virtual void OnAttach() {}
  /// Called when the object's activity in the hierarchy changes.
  virtual void OnActiveChanged(bool activeInHierarchy) { (void)activeInHierarchy; }
  /// Called once right before the component is destroyed, for every component
  /// (Behaviour forwards it to OnDestroy when it woke).
  virtual void OnDetach() {}

 private:
  friend class GameObject;
  friend class World;
  GameObject* m_gameObject = nullptr;
};

/// Declares the registered type name inside a component class.
#define ZB_COMPONENT(Type)                        \
 public:                                          \
  static constexpr const char* kTypeName = #Type; \
  const char* TypeName() const override { return kTypeName; }

}  // namespace zb

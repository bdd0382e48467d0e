#pragma once
// Designer fields and bindable methods. Every component lists its fields once,
// in Reflect(v): v.Field("MoveSpeed", MoveSpeed); and its methods that UI
// events may call: v.Method("Singleplayer", &MenuStart::Singleplayer). The
// scene loader, UI event wiring and any inspector all walk that one list.

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Object.h"

namespace zb {

class GameObject;
class Component;
class Transform;

/// What a reference field points at, and how to store a resolved target.
struct RefBinding {
  enum class Kind { GameObject, Transform, Component };
  Kind kind = Kind::GameObject;
  std::string typeName;  ///< for messages: "Transform", "PetController", ...
  /// Given the referenced game object, finds the target (the object itself,
  /// its transform or its first component of the field's type) and stores it.
  /// Returns false when the object has no such component.
  std::function<bool(GameObject*)> assign;
  std::function<void()> clear;
};

/// A list field: the loader resizes it and visits each element.
struct ListBinding {
  std::function<size_t()> size;
  std::function<void(size_t)> resize;
  /// Visits element i through the same visitor under the name "[i]".
  std::function<void(class FieldVisitor&, size_t)> element;
};

/// A bound method: receives the component and an optional argument text
/// (UI events pass "", a number or a string as designers wrote it).
struct MethodBinding {
  std::string name;
  enum class Arg { None, Int, Float, Bool, String } arg = Arg::None;
  std::function<void(Component*, const std::string&)> invoke;
};

class FieldVisitor {
 public:
  virtual ~FieldVisitor() = default;

  virtual void Field(std::string_view name, bool& v) = 0;
  virtual void Field(std::string_view name, int& v) = 0;
  virtual void Field(std::string_view name, float& v) = 0;
  virtual void Field(std::string_view name, std::string& v) = 0;
  virtual void Field(std::string_view name, Vector2& v) = 0;
  virtual void Field(std::string_view name, Vector3& v) = 0;
  virtual void Field(std::string_view name, Quaternion& v) = 0;
  virtual void Field(std::string_view name, Color& v) = 0;
  virtual void RefField(std::string_view name, RefBinding binding) = 0;
  virtual void ListField(std::string_view name, ListBinding binding) = 0;
  virtual void MethodField(MethodBinding binding) { (void)binding; }

  /// Enumerations travel as their integer values.
  template <typename E>
    requires std::is_enum_v<E>
  void Field(std::string_view name, E& v) {
    int i = static_cast<int>(v);
    Field(name, i);
    v = static_cast<E>(i);
  }

  template <typename T>
  void Field(std::string_view name, Ref<T>& r);

  template <typename T>
  void Field(std::string_view name, std::vector<T>& list) {
    ListBinding b;
    b.size = [&list] { return list.size(); };
    b.resize = [&list](size_t n) { list.resize(n); };
    b.element = [&list](FieldVisitor& v, size_t i) { v.Field("[" + std::to_string(i) + "]", list[i]); };
    ListField(name, std::move(b));
  }

  template <typename C>
  void Method(std::string_view name, void (C::*fn)()) {
    MethodField({std::string(name), MethodBinding::Arg::None,
                 [fn](Component* c, const std::string&) { (static_cast<C*>(c)->*fn)(); }});
  }
  template <typename C>
  void Method(std::string_view name, void (C::*fn)(int)) {
    MethodField({std::string(name), MethodBinding::Arg::Int,
                 [fn](Component* c, const std::string& a) { (static_cast<C*>(c)->*fn)(std::atoi(a.c_str())); }});
  }
  template <typename C>
  void Method(std::string_view name, void (C::*fn)(float)) {
    MethodField({std::string(name), MethodBinding::Arg::Float,
                 [fn](Component* c, const std::string& a) { (static_cast<C*>(c)->*fn)(std::strtof(a.c_str(), nullptr)); }});
  }
  template <typename C>
  void Method(std::string_view name, void (C::*fn)(bool)) {
    MethodField({std::string(name), MethodBinding::Arg::Bool,
                 [fn](Component* c, const std::string& a) { (static_cast<C*>(c)->*fn)(a == "true" || a == "1"); }});
  }
  template <typename C>
  void Method(std::string_view name, void (C::*fn)(const std::string&)) {
    MethodField({std::string(name), MethodBinding::Arg::String,
                 [fn](Component* c, const std::string& a) { (static_cast<C*>(c)->*fn)(a); }});
  }

 private:
  static RefBinding MakeGameObjectBinding(Ref<GameObject>& r);
  static RefBinding MakeTransformBinding(Ref<Transform>& r);
};

}  // namespace zb

#pragma once
// Calls a component's bindable methods by name, for UI event wiring. A UI
// file names a target as "ObjectPath/ComponentType.Method" ("Canvas/Menu/
// MenuStart.Singleplayer"); the object path is looked up in a scene, the
// component by its registered type name, the method among those its
// Reflect() lists with v.Method(...). The argument text is read by
// ParseCallArg for the method's parameter. The network view finds remote
// procedures (v.Rpc(...)) through Find with Use::Rpc.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/Reflect.h"

namespace zb {

class Component;
class GameObject;
class Scene;

class MethodInvoker {
 public:
  /// "ObjectPath/ComponentType.Method" split into its parts.
  struct Target {
    std::string objectPath;
    std::string componentType;
    std::string method;
  };
  /// A resolved target: the component (held by a generation-checked handle)
  /// and its method. Call() fails once the component is gone.
  struct Bound {
    Ref<Component> component;
    MethodBinding binding;
    /// Invokes with an argument text; false with a reason when the component
    /// is gone or the text does not fit the method's argument.
    bool Call(const std::string& arg, std::string* error = nullptr) const;
    explicit operator bool() const { return static_cast<bool>(binding.invoke); }
  };

  /// Every method of one use (UI methods or remote procedures) `c` lists in
  /// its Reflect().
  static std::vector<MethodBinding> Collect(Component& c, MethodBinding::Use use = MethodBinding::Use::Ui);
  /// The named method of that use, or false.
  static bool Find(Component& c, std::string_view method, MethodBinding& out,
                   MethodBinding::Use use = MethodBinding::Use::Ui);
  /// Invokes a method of `c` by name.
  static bool Invoke(Component& c, std::string_view method, const std::string& arg, std::string* error = nullptr);

  static bool Parse(std::string_view text, Target& out, std::string* error = nullptr);
  /// The first component of `obj` whose registered type name is `type`.
  static Component* FindComponent(const GameObject& obj, std::string_view type);
  /// Resolves a target text in `scene` (inactive objects included).
  static bool Bind(const Scene& scene, std::string_view target, Bound& out, std::string* error = nullptr);
  /// Resolves and invokes at once.
  static bool InvokeTarget(const Scene& scene, std::string_view target, const std::string& arg,
                           std::string* error = nullptr);
};

}  // namespace zb

/*
 * Finds a component's methods by name and calls them with a text argument. A target text passes
 * through Parse(), the scene lookup, FindComponent() and Find(); Bind() joins these steps into a
 * Bound, which can be kept and called repeatedly. Invoke() and InvokeTarget() make a Bound and
 * call it at once. Each name lookup walks Reflect() again, which a kept Bound avoids.
 */
#include "engine/data/MethodInvoker.h"

#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"

namespace zb {

namespace {

/// Walks Reflect() for its method list only; fields are left untouched.
class MethodCollector final : public FieldVisitor {
 public:
  std::vector<MethodBinding> methods;
  void Field(std::string_view, bool&) override {}
  void Field(std::string_view, int&) override {}
  void Field(std::string_view, float&) override {}
  void Field(std::string_view, std::string&) override {}
  void Field(std::string_view, Vector2&) override {}
  void Field(std::string_view, Vector3&) override {}
  void Field(std::string_view, Quaternion&) override {}
  void Field(std::string_view, Color&) override {}
  void RefField(std::string_view, RefBinding) override {}
  void ListField(std::string_view, ListBinding) override {}
  // The one override that records anything; methods keep the order in which Reflect() lists them.
  void MethodField(MethodBinding binding) override { methods.push_back(std::move(binding)); }
  using FieldVisitor::Field;
};

}  // namespace

std::vector<MethodBinding> MethodInvoker::Collect(Component& c, MethodBinding::Use use) {
  MethodCollector v;
  c.Reflect(v);
  std::vector<MethodBinding> out;
  for (auto& m : v.methods)
    if (m.use == use) out.push_back(std::move(m));
  return out;
}

bool MethodInvoker::Find(Component& c, std::string_view method, MethodBinding& out, MethodBinding::Use use) {
  // Collect() returns a fresh list, so a match can be moved out of it. If two methods share a
  // name, the first listed wins.
  for (auto& m : Collect(c, use))
    if (m.name == method) {
      out = std::move(m);
      return true;
    }
  return false;
}

bool MethodInvoker::Bound::Call(const std::string& arg, std::string* error) const {
  Component* c = component.Get();
  // Checked on every call, since the component may have been destroyed after binding. One that is
  // waiting for destruction already counts as gone.
  if (!c || c->IsPendingDestroy()) {
    if (error) *error = "the target component no longer exists";
    return false;
  }
  // A UI event carries one text: the argument of a one-parameter method,
  // ignored by a method without one.
  std::vector<CallArg> values;
  if (!binding.args.empty()) {
    std::optional<CallArg> v = ParseCallArg(binding.args.front(), arg);
    // Text that does not parse stops here, before the method is invoked.
    if (!v) {
      if (error) *error = binding.name + " takes " + ArgKindName(binding.args.front()) + ", got \"" + arg + "\"";
      return false;
    }
    values.push_back(std::move(*v));
  }
  return binding.Call(c, values, {}, error);
}

bool MethodInvoker::Invoke(Component& c, std::string_view method, const std::string& arg, std::string* error) {
  Bound b;
  if (!Find(c, method, b.binding)) {
    if (error) *error = std::string(c.TypeName()) + " has no bindable method \"" + std::string(method) + "\"";
    return false;
  }
  b.component = &c;
  return b.Call(arg, error);
}

bool MethodInvoker::Parse(std::string_view text, Target& out, std::string* error) {
  // Searching from the end lets object names contain dots and slashes separate parents. In
  // "Canvas/Menu/MenuStart.Singleplayer" the slash is at 11 and the dot at 21, so the type is the
  // 21 - 11 - 1 = 9 characters from 12, "MenuStart".
  size_t dot = text.rfind('.');
  size_t slash = text.rfind('/');
  // All three parts must be non-empty, and the dot must follow the last slash: "Door.Left/Mover"
  // is refused because its only dot belongs to the object path.
  if (dot == std::string_view::npos || slash == std::string_view::npos || slash > dot || slash == 0 ||
      dot == slash + 1 || dot + 1 == text.size()) {
    if (error) *error = "expected \"ObjectPath/ComponentType.Method\", got \"" + std::string(text) + "\"";
    return false;
  }
  out.objectPath = std::string(text.substr(0, slash));
  out.componentType = std::string(text.substr(slash + 1, dot - slash - 1));
  out.method = std::string(text.substr(dot + 1));
  return true;
}

Component* MethodInvoker::FindComponent(const GameObject& obj, std::string_view type) {
  // Components waiting for destruction are passed over, so a live one of the same type further on
  // can still be found.
  for (auto& c : obj.Components())
    if (!c->IsPendingDestroy() && type == c->TypeName()) return c.get();
  return nullptr;
}

bool MethodInvoker::Bind(const Scene& scene, std::string_view target, Bound& out, std::string* error) {
  Target t;
  if (!Parse(target, t, error)) return false;
  GameObject* go = scene.Find(t.objectPath);
  if (!go || go->IsPendingDestroy()) {
    if (error) *error = "no object \"" + t.objectPath + "\" in scene " + scene.Name();
    return false;
  }
  Component* c = FindComponent(*go, t.componentType);
  if (!c) {
    if (error) *error = "object \"" + t.objectPath + "\" has no " + t.componentType + " component";
    return false;
  }
  if (!Find(*c, t.method, out.binding)) {
    if (error) *error = t.componentType + " has no bindable method \"" + t.method + "\"";
    return false;
  }
  // Set last, after Find() has filled the binding, so a failed Bind() leaves out as it was.
  out.component = c;
  return true;
}

bool MethodInvoker::InvokeTarget(const Scene& scene, std::string_view target, const std::string& arg,
                                 std::string* error) {
  Bound b;
  if (!Bind(scene, target, b, error)) return false;
  return b.Call(arg, error);
}

}  // namespace zb

#pragma once
// A widget event: C++ handlers (a Delegate) plus designer bindings written in
// data as "ObjectPath/ComponentType.Method" or "...Method(argument)". A
// binding without an argument gets the widget's value as text (a slider's
// number, a toggle's true/false, an input's text); with one, that fixed text.
// Bindings resolve in the widget's scene on first use; a failure logs one line
// per binding and the other bindings still run.

#include <string>
#include <vector>

#include "engine/core/Delegate.h"
#include "engine/data/MethodInvoker.h"

namespace zb {

class Component;

template <typename... Args>
class UiEvent {
 public:
  Delegate<Args...> Handlers;         ///< C++ subscribers
  std::vector<std::string> Bindings;  ///< designer targets (a Reflect list field)

  /// Runs the handlers, then the bindings with `valueText` as the default argument.
  void Invoke(Component* owner, const std::string& valueText, Args... args) {
    Handlers.Invoke(args...);
    InvokeBindings(owner, valueText);
  }

 private:
  void InvokeBindings(Component* owner, const std::string& valueText);
  struct Resolved {
    std::string text;
    MethodInvoker::Bound bound;
    std::string argument;
    bool hasArgument = false;
    bool failed = false;
  };
  std::vector<Resolved> m_resolved;
};

namespace detail {
/// Calls one binding target; shared by every UiEvent instantiation.
bool CallUiBinding(Component* owner, const std::string& text, MethodInvoker::Bound& bound, std::string& argument,
                   bool& hasArgument, bool& failed, const std::string& valueText);
}  // namespace detail

template <typename... Args>
void UiEvent<Args...>::InvokeBindings(Component* owner, const std::string& valueText) {
  if (m_resolved.size() != Bindings.size()) m_resolved.resize(Bindings.size());
  for (size_t i = 0; i < Bindings.size(); ++i) {
    Resolved& r = m_resolved[i];
    if (r.text != Bindings[i]) {
      r = Resolved();
      r.text = Bindings[i];
    }
    detail::CallUiBinding(owner, r.text, r.bound, r.argument, r.hasArgument, r.failed, valueText);
  }
}

}  // namespace zb

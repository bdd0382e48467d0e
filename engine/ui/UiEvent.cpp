/*
 * Resolves a textual binding to a method on first use, then calls it with the widget's value or a
 * fixed argument. The caller owns the resolved state and passes it back each time, so parsing and
 * lookup are not repeated after success.
 */
#include "engine/ui/UiEvent.h"

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"

namespace zb::detail {

bool CallUiBinding(Component* owner, const std::string& text, MethodInvoker::Bound& bound, std::string& argument,
                   bool& hasArgument, bool& failed, const std::string& valueText) {
  std::string context = owner && owner->gameObject() ? owner->gameObject()->Path() : "";
  if (!bound && !failed) {
    // "Path/Type.Method(arg)": split off a fixed argument.
    std::string target = text;
    if (!target.empty() && target.back() == ')') {
      auto open = target.find('(');
      if (open != std::string::npos) {
        // "Menu/Settings.SetVolume(0.5)" yields the argument "0.5" and the target
        // "Menu/Settings.SetVolume". Empty brackets count as a fixed empty argument, not as the
        // widget's value.
        argument = target.substr(open + 1, target.size() - open - 2);
        hasArgument = true;
        target.resize(open);
      }
    }
    Scene* scene = owner && owner->gameObject() ? owner->gameObject()->scene() : nullptr;
    std::string error;
    if (!scene || !MethodInvoker::Bind(*scene, target, bound, &error)) {
      // Remembered so that later events skip the lookup and do not log again.
      failed = true;
      Log::Write(LogLevel::Error, context, "UI event \"" + text + "\": " + (error.empty() ? "no scene" : error));
      return false;
    }
  }
  if (failed) return false;
  std::string error;
  if (!bound.Call(hasArgument ? argument : valueText, &error)) {
    Log::Write(LogLevel::Error, context, "UI event \"" + text + "\": " + error);
    return false;
  }
  return true;
}

}  // namespace zb::detail

#include "game/ui/ControlHints.h"

#include "engine/input/Input.h"
#include "engine/input/InputScript.h"

namespace zb::game {

namespace {

HintDevice FromKind(InputDeviceKind k) {
  switch (k) {
    case InputDeviceKind::Gamepad: return HintDevice::Pad;
    case InputDeviceKind::Touch: return HintDevice::Touch;
    case InputDeviceKind::Keyboard:
    case InputDeviceKind::Script: break;
  }
  return HintDevice::Keyboard;
}

}  // namespace

HintDevice CurrentHintDevice() {
  const InputDevice* d = Input::ActiveDevice();
  if (!d) return HintDevice::Keyboard;
  if (d->Kind() == InputDeviceKind::Script) return FromKind(static_cast<const InputScript*>(d)->StandsFor());
  return FromKind(d->Kind());
}

std::string_view HintDeviceName(HintDevice d) {
  switch (d) {
    case HintDevice::Pad: return "pad";
    case HintDevice::Touch: return "touch";
    case HintDevice::Keyboard: break;
  }
  return "keyboard";
}

std::string HintKey(std::string_view prefix, HintDevice d, std::string_view suffix) {
  std::string key(prefix);
  key += HintDeviceName(d);
  key += suffix;
  return key;
}

}  // namespace zb::game

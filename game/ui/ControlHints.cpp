/*
 * Turns the active input device into one of three hint devices, and a hint device into its set of
 * string-table keys. Callers compare the device with the last one they showed and fetch new texts
 * when it differs.
 */
#include "game/ui/ControlHints.h"

#include "engine/input/Input.h"
#include "engine/input/InputScript.h"

namespace zb::game {

namespace {

HintDevice FromKind(InputDeviceKind k) {
  switch (k) {
    case InputDeviceKind::Gamepad: return HintDevice::Pad;
    case InputDeviceKind::Touch: return HintDevice::Touch;
    // A script that claims to stand for a script also ends here, as the keyboard.
    case InputDeviceKind::Keyboard:
    case InputDeviceKind::Script: break;
  }
  return HintDevice::Keyboard;
}

}  // namespace

HintDevice CurrentHintDevice() {
  const InputDevice* d = Input::ActiveDevice();
  if (!d) return HintDevice::Keyboard;
  // The kind check is what makes this cast valid; a new script class must derive from InputScript.
  if (d->Kind() == InputDeviceKind::Script) return FromKind(static_cast<const InputScript*>(d)->StandsFor());
  return FromKind(d->Kind());
}

const HintTexts& TextsFor(HintDevice d) {
  // Static, so the returned reference outlives the call.
  static constexpr HintTexts kKeyboard{"level.drive.keyboard",
                                       "controls.keyboard.badge",
                                       {"controls.keyboard.move", "controls.keyboard.jump", "controls.keyboard.meow",
                                        "controls.keyboard.drive", "controls.keyboard.pause"}};
  static constexpr HintTexts kPad{
      "level.drive.pad",
      "controls.pad.badge",
      {"controls.pad.move", "controls.pad.jump", "controls.pad.meow", "controls.pad.drive", "controls.pad.pause"}};
  static constexpr HintTexts kTouch{"level.drive.touch",
                                    "controls.touch.badge",
                                    {"controls.touch.move", "controls.touch.jump", "controls.touch.meow",
                                     "controls.touch.drive", "controls.touch.pause"}};
  switch (d) {
    case HintDevice::Pad: return kPad;
    case HintDevice::Touch: return kTouch;
    case HintDevice::Keyboard: break;
  }
  return kKeyboard;
}

}  // namespace zb::game

#pragma once
// What gameplay reads: the active device's standard controls by name.
//
//   float turn  = Input::GetAxis("LeftStickX");     // -1..1, right positive, raw
//   float drive = Input::GetAxis("LeftStickY");     // -1..1, forward positive, raw
//   bool  jump  = Input::GetButtonDown("Action1");  // went down in this frame
//
// With no input system (a server, a test without one) every control reads
// 0 / false.

#include <string_view>

namespace zb {

class InputDevice;

class Input {
 public:
  static float GetAxis(std::string_view control);
  /// Pressed in this frame: a held button counts once.
  static bool GetButtonDown(std::string_view control);
  /// Held now.
  static bool GetButton(std::string_view control);
  /// Null without an input system.
  static InputDevice* ActiveDevice();
};

}  // namespace zb

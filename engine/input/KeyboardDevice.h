#pragma once
// Keyboard and mouse. W/A/S/D and the arrow keys make the stick, Space is
// "Action1", E is "Action2". The mouse feeds no control; its buttons only make
// this the active device (clicking through menus with the mouse).

#include <span>
#include <vector>

#include "engine/input/InputDevice.h"

namespace zb {

/// One key's part in a control: an axis contribution or a button.
struct KeyBinding {
  int scancode;  ///< SDL_Scancode value (layout independent: W is where W is on QWERTY)
  InputControl control;
  float value;  ///< axis contribution (-1 or +1); 1 for buttons
};

class KeyboardDevice final : public InputDevice {
 public:
  InputDeviceKind Kind() const override { return InputDeviceKind::Keyboard; }
  std::string DisplayName() const override { return "Keyboard"; }

  /// The key table. Opposite keys held together cancel; W plus Up is still 1.
  static std::span<const KeyBinding> Bindings();

  /// A key went down or up (repeats must be filtered by the caller).
  /// Returns true when the key is bound to a control.
  bool OnKey(int scancode, bool down);
  /// Window lost focus: nothing stays held.
  void OnFocusLost();

 private:
  void Recompute();
  std::vector<int> m_heldKeys;  ///< bound scancodes that are down
};

}  // namespace zb

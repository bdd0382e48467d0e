#pragma once
// One source of the standard controls: the keyboard, a game pad, the touch
// screen or a script. Devices record what their events did; once per frame
// the input system calls BeginFrame(), which turns the presses collected
// since the previous frame into "pressed in this frame".

#include <array>
#include <string>
#include <string_view>

#include "engine/input/InputControl.h"

namespace zb {

enum class InputDeviceKind { Keyboard, Gamepad, Touch, Script };

class InputDevice {
 public:
  virtual ~InputDevice() = default;

  virtual InputDeviceKind Kind() const = 0;
  /// For logs and testers: "Keyboard", the pad's own name, "Touch", "Script".
  virtual std::string DisplayName() const = 0;

  /// Raw axis value in [-1, 1]; 0 for buttons. No dead zone is applied.
  float Axis(InputControl c) const { return m_axes[Index(c)]; }
  /// The button is down now (axes: deflected away from 0).
  bool IsHeld(InputControl c) const { return m_held[Index(c)]; }
  /// The button went down since the previous frame began; a held button
  /// counts in its first frame only.
  bool WasPressedThisFrame(InputControl c) const { return m_pressed[Index(c)]; }

  /// By name ("LeftStickX", "Action1"); an unknown name logs one warning
  /// per name and reads as 0 / false.
  float GetAxis(std::string_view control) const;
  bool GetButtonDown(std::string_view control) const;
  bool GetButton(std::string_view control) const;

  /// Latches the presses gathered since the last call. Called once per frame.
  virtual void BeginFrame();

 protected:
  void SetAxis(InputControl c, float value);
  /// Records a button state; a change from up to down counts as one press
  /// unless countPress is false (a button found already down).
  void SetButton(InputControl c, bool down, bool countPress = true);
  /// Releases everything (device lost, focus lost).
  void ReleaseAll();

 private:
  static int Index(InputControl c) { return static_cast<int>(c); }
  std::array<float, kInputControlCount> m_axes{};
  std::array<bool, kInputControlCount> m_held{};
  std::array<bool, kInputControlCount> m_pending{};  ///< went down since the last BeginFrame
  std::array<bool, kInputControlCount> m_pressed{};  ///< went down before this frame began
};

}  // namespace zb

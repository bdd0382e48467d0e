#pragma once
// One source of the standard controls: the keyboard, a game pad, the touch
// screen or a script. Devices record what their events did; once per frame
// the input system calls BeginFrame(), which turns the presses collected
// since the previous frame into "pressed in this frame". A press that went
// down and up again between two frames (a quick tap) still counts, for the
// buttons and for pushes of the stick alike.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "engine/input/InputControl.h"

namespace zb {

enum class InputDeviceKind { Keyboard, Gamepad, Touch, Script };

/// One push of a stick axis: it went out past InputDevice::kPushLevel, or
/// across to the other side. `peak` is the furthest it went (0..1) before
/// the frame began or the push ended.
struct StickPush {
  InputControl axis;
  int sign;  ///< +1 right / forward, -1 left / back
  float peak;
};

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

  /// Deflection of a stick axis that counts as a push (a key or d-pad
  /// press is a full push).
  static constexpr float kPushLevel = 0.5f;
  /// Pushes kept per frame; more between two frames (not humanly possible)
  /// are dropped.
  static constexpr std::size_t kMaxPushesPerFrame = 16;
  /// The stick pushes made since the previous frame began, oldest first,
  /// including those already let go again.
  std::span<const StickPush> StickPushesThisFrame() const { return {m_pushes.data(), m_pushCount}; }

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
  std::array<bool, kInputControlCount> m_pending{};             ///< went down since the last BeginFrame
  std::array<bool, kInputControlCount> m_pressed{};             ///< went down before this frame began
  std::array<StickPush, kMaxPushesPerFrame> m_pendingPushes{};  ///< since the last BeginFrame
  std::size_t m_pendingPushCount = 0;
  std::array<StickPush, kMaxPushesPerFrame> m_pushes{};  ///< latched for this frame
  std::size_t m_pushCount = 0;
  std::array<int, kInputControlCount> m_openPush{};  ///< index+1 of the pending push an axis is still in
};

}  // namespace zb

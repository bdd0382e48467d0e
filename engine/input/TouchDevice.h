#pragma once
// The touch screen as a device: a floating stick on the left half and two
// round buttons on the right (see TouchLayout). Fingers are tracked by id so
// the stick thumb and a button thumb work at the same time.

#include <cstdint>
#include <map>

#include "engine/input/InputDevice.h"
#include "engine/input/TouchLayout.h"

namespace zb {

class TouchDevice final : public InputDevice {
 public:
  float Opacity = 0.5f;            ///< overlay opacity, 0..1
  float StickRadiusMm = 12.0f;     ///< thumb travel for full deflection, millimetres
  float ButtonDiameterMm = 14.0f;  ///< drawn button size, millimetres (never below 8)

  InputDeviceKind Kind() const override { return InputDeviceKind::Touch; }
  std::string DisplayName() const override { return "Touch"; }

  /// Screen size in layout units (drawable pixels) and the units per
  /// millimetre of glass (TouchScreen::FromWindow).
  void SetScreen(Vector2 size, float unitsPerMm);
  TouchLayout Layout() const;

  /// Finger events in layout units. Returns true when the finger went down
  /// (any touch makes this the active device).
  bool FingerDown(int64_t fingerId, Vector2 p);
  void FingerMove(int64_t fingerId, Vector2 p);
  void FingerUp(int64_t fingerId, Vector2 p);
  void ReleaseAllFingers();

  /// For drawing: the stick is held, where it began and where the thumb is.
  bool StickActive() const { return m_stickHeld; }
  Vector2 StickOrigin() const { return m_stickOrigin; }
  Vector2 StickThumb() const { return m_stickThumb; }

 private:
  enum class Role { Stick, Action1, Action2, None };
  void Refresh();

  Vector2 m_screen{1280, 720};
  float m_unitsPerMm = TouchScreen::kFallbackPointsPerInch / 25.4f;
  std::map<int64_t, Role> m_fingers;
  bool m_stickHeld = false;
  int64_t m_stickFinger = 0;  ///< valid while m_stickHeld
  Vector2 m_stickOrigin, m_stickThumb;
};

}  // namespace zb

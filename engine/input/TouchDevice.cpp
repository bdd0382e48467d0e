/*
 * Gives each finger a role when it lands and derives the stick and buttons from the fingers still
 * down. A role lasts until the finger lifts, so sliding off a button does not release it. Every
 * finger change that matters ends in Refresh.
 */
#include "engine/input/TouchDevice.h"

namespace zb {

void TouchDevice::SetScreen(Vector2 size, float unitsPerMm) {
  if (size.x > 0 && size.y > 0) m_screen = size;
  if (unitsPerMm > 0) m_unitsPerMm = unitsPerMm;
}

TouchLayout TouchDevice::Layout() const {
  return TouchLayout::Compute(m_screen, m_unitsPerMm, StickRadiusMm, ButtonDiameterMm);
}

bool TouchDevice::FingerDown(int64_t fingerId, Vector2 p) {
  TouchLayout l = Layout();
  Role role = Role::None;
  // Buttons are tested before the stick zone. While the stick is held, another finger in the zone
  // gets Role::None and does not inherit the stick when the first one lifts.
  if (int b = l.HitButton(p)) {
    role = b == 1 ? Role::Action1 : Role::Action2;
  } else if (l.InStickZone(p) && !m_stickHeld) {
    role = Role::Stick;
    m_stickHeld = true;
    m_stickFinger = fingerId;
    m_stickOrigin = m_stickThumb = p;
  }
  m_fingers[fingerId] = role;
  Refresh();
  return true;
}

void TouchDevice::FingerMove(int64_t fingerId, Vector2 p) {
  if (m_stickHeld && fingerId == m_stickFinger) {
    m_stickThumb = p;
    Refresh();
  }
}

void TouchDevice::FingerUp(int64_t fingerId, Vector2 p) {
  (void)p;
  if (m_stickHeld && fingerId == m_stickFinger) m_stickHeld = false;
  m_fingers.erase(fingerId);
  Refresh();
}

void TouchDevice::ReleaseAllFingers() {
  m_fingers.clear();
  m_stickHeld = false;
  Refresh();
}

void TouchDevice::Refresh() {
  Vector2 v;
  if (m_stickHeld) v = TouchLayout::StickValue(m_stickOrigin, m_stickThumb, Layout().stickRadius);
  SetAxis(InputControl::LeftStickX, v.x);
  SetAxis(InputControl::LeftStickY, v.y);
  bool a1 = false, a2 = false;
  // Combined over all fingers, so two on one button keep it down until both lift.
  for (auto& [id, role] : m_fingers) {
    a1 |= role == Role::Action1;
    a2 |= role == Role::Action2;
  }
  SetButton(InputControl::Action1, a1);
  SetButton(InputControl::Action2, a2);
}

}  // namespace zb

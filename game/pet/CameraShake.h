#pragma once
// A short downward bounce of the camera when the cat lands. Sits on the
// object between the camera rig and the camera: it owns that object's local
// position, which is zero at rest.

#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"

namespace zb::game {

class CameraShake : public Behaviour {
  ZB_COMPONENT(CameraShake)

 public:
  static constexpr float kDrop = 0.1f;      ///< units the bounce starts below rest
  static constexpr float kTimeRate = 2.5f;  ///< bounce progress per second: 0.4 s per bounce

  /// Starts a bounce from full displacement; `amount` is ignored (every
  /// landing bounces alike).
  void Shake(float amount = 1.0f);

  /// Progress of the current bounce; 1 or more means settled.
  float Progress() const { return m_time; }

  void LateUpdate() override;

 private:
  Vector3 m_target;     ///< displaced start of the bounce, local space
  float m_time = 0.0f;  ///< bounce progress; 1 or more means settled (m_target starts at zero, so no movement)
};

}  // namespace zb::game

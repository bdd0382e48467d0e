#pragma once
// The local player's third-person camera rig, a child of the cat. Every
// frame, after all updates, it eases towards a point a little behind and
// above the cat's follow point (CamOffset on foot, the vehicle's CamFollow
// while seated), slides forward when something is right behind that point,
// and looks the way the follow point looks.
//
// Rig layout: CamRig (this) -> Shake (CameraShake) -> Camera.

#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"

namespace zb::game {

class PetController;

class PetCameraController : public Behaviour {
  ZB_COMPONENT(PetCameraController)

 public:
  Ref<PetController> Pet;  ///< the cat whose follow point is tracked

  static constexpr float kStartBehind = 2.0f;   ///< units behind the cat at creation
  static constexpr float kBack = 0.5f;          ///< units behind the follow point (before its scale)
  static constexpr float kUp = 0.2f;            ///< units above the follow point (before its scale)
  static constexpr float kProbeLift = 0.15f;    ///< clearance ray starts this far above the follow point
  static constexpr float kProbeLength = 1.0f;   ///< units
  static constexpr float kMaxSlideIn = 0.4f;    ///< most the rig moves forward for an obstacle
  static constexpr float kMaxDrop = 0.05f;      ///< most the rig moves down for an obstacle
  static constexpr float kEaseRate = 7.5f;      ///< easing per second

  /// The rig's target in the follow point's local space, after the
  /// clearance probe; what LateUpdate eases towards.
  static Vector3 DesiredLocalPoint(const Transform& follow);

  void Awake() override;
  void LateUpdate() override;
  void Reflect(FieldVisitor& v) override;
};

}  // namespace zb::game

#pragma once
// The local player's third-person camera rig, a child of the cat. Every
// frame, after all updates, it eases towards a point a little behind and
// above the cat's follow point (CamOffset on foot, the vehicle's CamFollow
// while seated), slides forward when something is right behind that point,
// and looks the way the follow point looks.
//
// On top of that eased free position the rig keeps real clearance: a sphere
// swept from just above the follow point to the free position against the
// static world (walls, furniture, fences, floors; not cats, people,
// knock-over objects or triggers; vehicles too while the cat is on foot, so a
// parked car behind it does not fill the view) places the camera where the sphere first
// touches, at once when that is closer and easing back out slowly when the
// way clears. When the way straight back is short (the cat's back to a wall)
// the camera swings up over the cat instead and tilts down to keep it in view,
// rather than sitting on its back. A person standing close in front tilts the view up a little so
// that heads stay in the picture.
//
// Rig layout: CamRig (this) -> Shake (CameraShake) -> Camera.

#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"

#include <cstdint>

namespace zb::game {

class PetController;

class PetCameraController : public Behaviour {
  ZB_COMPONENT(PetCameraController)

 public:
  Ref<PetController> Pet;  ///< the cat whose follow point is tracked

  static constexpr float kStartBehind = 2.0f;     ///< units behind the cat at creation
  static constexpr float kBack = 0.5f;            ///< units behind the follow point (before its scale)
  static constexpr float kUp = 0.2f;              ///< units above the follow point (before its scale)
  static constexpr float kProbeLift = 0.15f;      ///< clearance ray starts this far above the follow point
  static constexpr float kProbeLength = 1.0f;     ///< units
  static constexpr float kMaxSlideIn = 0.4f;      ///< most the rig moves forward for an obstacle
  static constexpr float kMaxDrop = 0.05f;        ///< most the rig moves down for an obstacle
  static constexpr float kEaseRate = 7.5f;        ///< easing per second
  static constexpr float kClearRadius = 0.06f;    ///< camera sphere, units; more than the near plane's corner distance
  static constexpr float kPivotLift = 0.06f;      ///< the sweep starts this far above the follow point, units
  static constexpr float kEaseOut = 1.5f;         ///< units per second the camera backs out once the way clears
  static constexpr float kOrbitStep = 15.0f;      ///< degrees between the swing-up angles tried
  static constexpr float kOrbitMax = 45.0f;       ///< highest swing up over the cat, degrees
  static constexpr float kOrbitUpRate = 180.0f;   ///< degrees per second the swing goes up
  static constexpr float kOrbitDownRate = 45.0f;  ///< and comes back down
  static constexpr float kOrbitTilt = 0.5f;       ///< tilt down per degree of swing
  static constexpr float kEnoughRoom = 0.6f;      ///< share of the full distance that counts as a clear view
  static constexpr float kLookUpMax = 12.0f;      ///< degrees of extra pitch up for a person right in front
  static constexpr float kLookUpReach = 1.8f;     ///< units ahead within which a person tilts the view
  static constexpr float kLookUpRate = 40.0f;     ///< degrees per second the tilt follows its target

  /// Layers the camera keeps clear of: the static world.
  static uint32_t StaticWorldMask();
  /// What the camera of `pet` keeps clear of now: the static world, the
  /// "CameraOnly" shapes (the reach of things the cat walks through, such as
  /// blooms), and vehicles while the cat is on foot (seated, its own vehicle
  /// is around the follow point).
  static uint32_t ClearanceMask(const PetController& pet);
  /// How far from `pivot` towards `wanted` the camera sphere can go before it
  /// touches the layers of `mask`; the full distance when nothing is in the way.
  static float ClearDistance(const Vector3& pivot, const Vector3& wanted, uint32_t mask = StaticWorldMask());
  /// Where the sweep starts for a follow point.
  static Vector3 Pivot(const Transform& follow);
  /// `way` (pivot to camera) swung up by `degrees` about the horizontal axis across it.
  static Vector3 SwingUp(const Vector3& way, float degrees);
  /// The lowest swing (0, 15, ... 60 degrees) that leaves enough room; the
  /// roomiest one when none does.
  static float ChooseSwing(const Vector3& pivot, const Vector3& way, uint32_t mask = StaticWorldMask());

  /// The rig's target in the follow point's local space, after the
  /// clearance probe; what LateUpdate eases towards.
  static Vector3 DesiredLocalPoint(const Transform& follow);

  void Awake() override;
  void LateUpdate() override;
  void Reflect(FieldVisitor& v) override;

  /// The eased free position (rig's parent space) before clearance.
  const Vector3& FreeLocalPosition() const { return m_freeLocal; }
  /// Current extra pitch up, degrees.
  float LookUp() const { return m_lookUp; }

 private:
  Vector3 m_freeLocal;        ///< eased target as the rig's local position, before clearance
  bool m_haveFree = false;    ///< m_freeLocal was taken from the rig
  float m_clearDist = -1.0f;  ///< distance from the pivot the camera may use now; < 0 before the first frame
  float m_lookUp = 0.0f;      ///< degrees
  float m_orbit = 0.0f;       ///< current swing up over the cat, degrees
};

}  // namespace zb::game

#pragma once
// A loose household object the local cat (or its vehicle) knocks over for
// score and experience. It rests frozen (kinematic) until hit, flies off,
// and 15 s later glides back to its editor pose. It also hides its renderers
// when the camera cannot usefully see it: too far, behind the camera, or
// behind a "NoDraw" occluder. Not replicated: every peer reacts only to
// contacts by objects it owns.

#include <vector>

#include "engine/physics/Collision.h"

#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"
#include "engine/core/Routine.h"

namespace zb {
class MeshRenderer;
class Rigidbody;
}  // namespace zb

namespace zb::game {

class Destructible : public Behaviour {
  ZB_COMPONENT(Destructible)

 public:
  /// Linear (units/s) and angular (degrees/s) velocity a hit gives: the
  /// hitter's speed (its body's, the contact's, or what the cat is driving,
  /// whichever is largest) along the contact normal, a tumble across it, and
  /// the pop straight up. The solver has usually zeroed the relative velocity
  /// by the time the contact is reported, so it cannot be used alone.
  struct Knock {
    Vector3 velocity;
    Vector3 angularVelocity;
  };
  static Knock KnockFrom(const Collision& c, const Vector3& selfPosition, float hitterDriveSpeed);
  /// The velocity a knocked object leaves a still-resting one with: what it
  /// came in with (the other side stood still, so minus the contact's
  /// relative velocity), its part into the other reversed and cut to kBounce;
  /// the part along the surface kept. Moving away already, unchanged.
  static Vector3 BounceFrom(const Collision& c, const Vector3& selfPosition);

  static constexpr float kCheckInterval = 0.25f;  ///< seconds between visibility checks
  static constexpr float kCullDistance = 10.0f;   ///< units; at or beyond this the object may be hidden
  static constexpr float kResetDelay = 15.0f;     ///< seconds from the hit to the glide back
  static constexpr float kPopUpSpeed = 0.5f;      ///< units per second added straight up on a hit
  static constexpr float kKnockGain =
      1.3f;  ///< share of the hitter's speed given along the contact normal (a light object bounces off a heavy one)
  static constexpr float kMinKnockSpeed = 1.0f;  ///< units per second a touch gives at the least, so it visibly topples
  static constexpr float kKnockSpin = 320.0f;    ///< degrees per second of tumble about the axis across the push
  static constexpr float kKnockTwirl =
      200.0f;  ///< degrees per second of turn about up (a flat base on the floor stops the tumble, not this)
  static constexpr float kBounce =
      0.6f;  ///< share of its speed into a still-resting object that a knocked one keeps, flying back off it
  static constexpr int kHitScore = 25;           ///< score per knock
  static constexpr float kHitExperience = 5.0f;  ///< experience points per knock

  bool AllowCulling = true;  ///< distance and direction may hide the object ("NoDraw" occluders always can)

  /// The visibility check, driven once per frame by the DestructibleManager.
  void CustomUpdate();
  /// Starts the wait-and-glide-back routine; returns its handle.
  RoutineHandle ResetObject();

  /// Set from a hit until the object is back in place; hits are ignored meanwhile.
  bool IsDestroyed() const { return m_destroyed; }
  /// The resting pose recorded at creation.
  Vector3 StartPosition() const { return m_startPos; }
  Quaternion StartRotation() const { return m_startRot; }
  /// Whether the last visibility check showed the renderers.
  bool IsShown() const { return m_shown; }
  const std::vector<Ref<MeshRenderer>>& Renderers() const { return m_renderer; }

  /// The pure visibility rule before the occluder cast: false when culling
  /// is allowed and the object is 10 units or more from the camera, or not
  /// ahead of it.
  static bool PassesDistanceAndDirection(const Vector3& objectPos, const Vector3& cameraPos,
                                         const Vector3& cameraForward, bool allowCulling);

  void Awake() override;
  void Start() override;
  void OnDestroy() override;
  void OnCollisionEnter(const Collision& c) override;
  void Reflect(FieldVisitor& v) override;

 private:
  Routine ResetRoutine();
  void SetRenderersShown(bool shown);
  static uint32_t NoDrawMask();

  std::vector<Ref<MeshRenderer>> m_renderer;
  Ref<Rigidbody> m_rb;
  bool m_destroyed = false;
  bool m_shown = true;
  float m_lastCheck = 0;  ///< seconds since the last visibility check
  Vector3 m_startPos;
  Quaternion m_startRot;
  RoutineHandle m_coResetObj;
};

}  // namespace zb::game

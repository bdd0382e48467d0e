#pragma once
// A simulated body. Its colliders are those on its object and on child
// objects without a Rigidbody of their own.
//
// Settings may be changed at any time; their setters tell the world, which
// applies them before the next step or cast (and before any call below). Dynamic bodies are moved by the
// simulation and write their pose to the transform after each step; a script
// that moves the transform teleports them. Kinematic bodies follow their
// transform (and so a moving parent) and MovePosition/MoveRotation: both are
// swept over the step, so they push dynamic bodies and report contacts.
//
// Angles and angular velocities are in degrees (per second).

#include <cstdint>
#include <optional>

#include "engine/core/ComponentLookup.h"
#include "engine/core/Math.h"

namespace zb {

namespace detail {
struct BodyRec;
class PhysicsWorldImpl;
}  // namespace detail

/// Axes a body may not move or turn along (world axes); combine with |.
enum class RigidbodyConstraints : int {
  None = 0,
  FreezePositionX = 1 << 0,
  FreezePositionY = 1 << 1,
  FreezePositionZ = 1 << 2,
  FreezeRotationX = 1 << 3,
  FreezeRotationY = 1 << 4,
  FreezeRotationZ = 1 << 5,
  FreezePosition = 0b000111,
  FreezeRotation = 0b111000,
  FreezeAll = 0b111111,
};
constexpr RigidbodyConstraints operator|(RigidbodyConstraints a, RigidbodyConstraints b) {
  return static_cast<RigidbodyConstraints>(static_cast<int>(a) | static_cast<int>(b));
}
constexpr bool HasFlag(RigidbodyConstraints set, RigidbodyConstraints f) {
  return (static_cast<int>(set) & static_cast<int>(f)) == static_cast<int>(f);
}

enum class ForceMode {
  Force,           ///< newtons, applied over the step (mass matters)
  Acceleration,    ///< units/s², over the step (mass ignored)
  Impulse,         ///< newton-seconds, at once (mass matters)
  VelocityChange,  ///< units/s, at once (mass ignored)
};

class Rigidbody final : public Component {
  ZB_COMPONENT(Rigidbody)

 public:
  // Read by every step as they stand.
  float Drag = 0.0f;          ///< linear damping per second: v /= 1 + Drag x dt each step
  float AngularDrag = 0.05f;  ///< angular damping per second, same rule

  // --- Settings the world caches (change them through the setters) -------------
  float mass() const { return m_mass; }  ///< kilograms, > 0
  void SetMass(float kilograms);
  bool useGravity() const { return m_useGravity; }  ///< world gravity acts on this body
  void SetUseGravity(bool use);
  /// Moved by its transform and Move* calls only, never by forces. Turned
  /// dynamic again, a body starts at rest (give it a velocity after the switch).
  bool isKinematic() const { return m_isKinematic; }
  void SetIsKinematic(bool kinematic);
  /// Off: touches nothing, reports no contacts, casts pass through.
  bool detectCollisions() const { return m_detectCollisions; }
  void SetDetectCollisions(bool detect);
  RigidbodyConstraints constraints() const { return m_constraints; }  ///< frozen world axes
  void SetConstraints(RigidbodyConstraints frozen);

  // --- State -------------------------------------------------------------------
  Vector3 velocity() const;
  void SetVelocity(const Vector3& v);
  /// Degrees per second about each world axis.
  Vector3 angularVelocity() const;
  void SetAngularVelocity(const Vector3& degreesPerSecond);
  /// The body's pose (the transform's once synced).
  Vector3 position() const;
  Quaternion rotation() const;

  // --- Forces ------------------------------------------------------------------
  void AddForce(const Vector3& f, ForceMode mode = ForceMode::Force);
  /// Torque about world axes; VelocityChange and Acceleration take degrees.
  void AddTorque(const Vector3& t, ForceMode mode = ForceMode::Force);

  // --- Moves -------------------------------------------------------------------
  /// Kinematic: moves there over the next step (swept). Dynamic: teleports
  /// before the next step, keeping the velocity.
  void MovePosition(const Vector3& p);
  void MoveRotation(const Quaternion& q);

  bool IsSleeping() const;
  void WakeUp();
  void Sleep();
  /// Registered with a physics world (object active, world exists).
  bool IsSimulated() const { return m_rec != nullptr; }

  void Reflect(FieldVisitor& v) override;
  void OnActiveChanged(bool activeInHierarchy) override;
  void OnDetach() override;

 private:
  friend class detail::PhysicsWorldImpl;
  friend class PhysicsWorld;
  /// Tells the physics world a cached setting changed.
  void MarkChanged(bool detectChanged);

  detail::BodyRec* m_rec = nullptr;
  float m_mass = 1.0f;
  bool m_useGravity = true;
  bool m_isKinematic = false;
  bool m_detectCollisions = true;
  RigidbodyConstraints m_constraints = RigidbodyConstraints::None;
  // Kept while not simulated, applied when the body enters the world.
  Vector3 m_velocity;
  Vector3 m_angularVelocity;
};

}  // namespace zb

#pragma once
// The rigid-body simulation of a World. Create one after the World (and after
// loading the layer table); it hooks itself onto FramePhase::PhysicsStep and
// runs one step of Time::FixedDeltaTime() per fixed step:
//   1. transforms -> bodies (scripts' moves, kinematic targets, field changes)
//   2. one simulation step
//   3. bodies -> transforms for the dynamic bodies that moved
//   4. contact-begin callbacks (OnCollisionEnter / OnTriggerEnter) to the
//      behaviours of both objects, after the step, never from inside it.
// Casts may be made at any time (FixedUpdate, Update, ...); they see the
// transforms as they are at the moment of the call. The world watches the
// transforms of its colliders and bodies (Transform::Watch): only those that
// moved, or whose parent moved, have their pose synced before a step or cast.

#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core/Math.h"
#include "engine/physics/Layers.h"
#include "engine/physics/RaycastHit.h"

namespace zb {

class World;
class Collider;
class Rigidbody;
namespace detail {
class PhysicsWorldImpl;
struct PhysicsAccess;
}  // namespace detail

class PhysicsWorld {
 public:
  static constexpr float kInfinity = std::numeric_limits<float>::infinity();

  /// Registers every live collider and body already in `world`.
  explicit PhysicsWorld(World& world, int hookOrder = 0);
  ~PhysicsWorld();
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  /// The physics world of the current World (its PhysicsWorld service), or null.
  static PhysicsWorld* Current();

  Vector3 Gravity() const;
  void SetGravity(const Vector3& g);  ///< units/s², default (0, -9.81, 0)

  /// One step of `dt` seconds with the callbacks. The hook calls this; tests
  /// and tools may call it directly.
  void Step(float dt);

  // --- Casts (first hit; colliders the cast starts inside are not hit;
  //     triggers and bodies with DetectCollisions off are never hit) ----------
  std::optional<RaycastHit> Raycast(const Vector3& origin, const Vector3& direction, float maxDistance = kInfinity,
                                    uint32_t layerMask = Layers::DefaultQueryMask());
  /// From `start` to `end`.
  std::optional<RaycastHit> Linecast(const Vector3& start, const Vector3& end,
                                     uint32_t layerMask = Layers::DefaultQueryMask());
  /// A sphere of `radius` swept from `origin` along `direction`.
  std::optional<RaycastHit> SphereCast(const Vector3& origin, float radius, const Vector3& direction,
                                       float maxDistance = kInfinity, uint32_t layerMask = Layers::DefaultQueryMask());
  /// Colliders overlapping a sphere.
  std::vector<Collider*> OverlapSphere(const Vector3& center, float radius,
                                       uint32_t layerMask = Layers::DefaultQueryMask());

  // --- Figures -----------------------------------------------------------------
  size_t BodyCount() const;        ///< simulated objects (bodies, static and trigger colliders)
  size_t ActiveBodyCount() const;  ///< of those, awake and moving this step
  uint64_t StepCount() const;
  /// Every registered rigid body, in registration order.
  std::vector<Rigidbody*> Bodies() const;

 private:
  // Colliders and bodies reach the simulation through detail::PhysicsAccess.
  friend struct detail::PhysicsAccess;
  detail::PhysicsWorldImpl& Impl() { return *m_impl; }

  std::unique_ptr<detail::PhysicsWorldImpl> m_impl;
  World* m_world = nullptr;  ///< null when the world already had a PhysicsWorld
  int m_hookId = 0;
};

}  // namespace zb

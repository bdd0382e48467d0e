#pragma once
// What a behaviour receives in OnCollisionEnter: the other side of a contact
// that began in the last physics step, seen from the receiving object.

#include <vector>

#include "engine/core/Math.h"

namespace zb {

class Collider;
class GameObject;
class Rigidbody;
class Transform;

struct ContactPoint {
  Vector3 point;         ///< world position of the contact, units
  Vector3 normal;        ///< world direction from the other collider towards this one (unit length)
  float separation = 0;  ///< signed distance between the surfaces, negative when penetrating, units
  Collider* thisCollider = nullptr;
  Collider* otherCollider = nullptr;
};

struct Collision {
  Collider* collider = nullptr;      ///< the other collider
  GameObject* gameObject = nullptr;  ///< the other collider's object (tag, layer)
  Transform* transform = nullptr;    ///< the other collider's transform
  Rigidbody* rigidbody = nullptr;    ///< the body the other collider belongs to, null for static colliders
  std::vector<ContactPoint> contacts;
  /// Velocity of the other side minus this side's, at the first contact point,
  /// just before the step in which they met; units per second. A resting
  /// object hit by a moving one gets the mover's velocity.
  Vector3 relativeVelocity;

  /// Normal of the first contact (from the other collider towards this one).
  Vector3 normal() const { return contacts.empty() ? Vector3::Zero() : contacts.front().normal; }
};

}  // namespace zb

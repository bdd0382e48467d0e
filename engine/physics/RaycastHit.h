#pragma once
// The first thing a ray, line or sphere cast met.

#include "engine/core/Math.h"

namespace zb {

class Collider;
class Rigidbody;
class Transform;

struct RaycastHit {
  Collider* collider = nullptr;    ///< the collider hit
  Rigidbody* rigidbody = nullptr;  ///< its body, null for static colliders
  Transform* transform = nullptr;  ///< the collider's transform
  Vector3 point;                   ///< world point of impact, units
  Vector3 normal;                  ///< surface normal at the point (unit length, facing the cast)
  float distance = 0;  ///< from the cast origin along its direction, units (sphere casts: how far the centre travelled)
};

}  // namespace zb

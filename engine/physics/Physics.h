#pragma once
// Casts against the current physics world, for code that holds no pointer to
// it. With no physics world every cast misses.

#include <optional>
#include <vector>

#include "engine/physics/PhysicsWorld.h"

namespace zb {

class Physics {
 public:
  static constexpr float kInfinity = PhysicsWorld::kInfinity;

  static std::optional<RaycastHit> Raycast(const Vector3& origin, const Vector3& direction,
                                           float maxDistance = kInfinity,
                                           uint32_t layerMask = Layers::DefaultQueryMask());
  static std::optional<RaycastHit> Linecast(const Vector3& start, const Vector3& end,
                                            uint32_t layerMask = Layers::DefaultQueryMask());
  static std::optional<RaycastHit> SphereCast(const Vector3& origin, float radius, const Vector3& direction,
                                              float maxDistance = kInfinity,
                                              uint32_t layerMask = Layers::DefaultQueryMask());
  static std::vector<Collider*> OverlapSphere(const Vector3& center, float radius,
                                              uint32_t layerMask = Layers::DefaultQueryMask());
};

}  // namespace zb

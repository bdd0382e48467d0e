/*
 * Forwards each cast to the physics world of the current World, looked up anew on every call so
 * that no stale pointer is kept. Without one, the ray, line and sphere casts return nullopt and
 * the overlap returns an empty list, so callers need no check of their own.
 */
#include "engine/physics/Physics.h"

namespace zb {

std::optional<RaycastHit> Physics::Raycast(const Vector3& origin, const Vector3& direction, float maxDistance,
                                           uint32_t layerMask) {
  PhysicsWorld* w = PhysicsWorld::Current();
  return w ? w->Raycast(origin, direction, maxDistance, layerMask) : std::nullopt;
}

std::optional<RaycastHit> Physics::Linecast(const Vector3& start, const Vector3& end, uint32_t layerMask) {
  PhysicsWorld* w = PhysicsWorld::Current();
  return w ? w->Linecast(start, end, layerMask) : std::nullopt;
}

std::optional<RaycastHit> Physics::SphereCast(const Vector3& origin, float radius, const Vector3& direction,
                                              float maxDistance, uint32_t layerMask) {
  PhysicsWorld* w = PhysicsWorld::Current();
  return w ? w->SphereCast(origin, radius, direction, maxDistance, layerMask) : std::nullopt;
}

std::vector<Collider*> Physics::OverlapSphere(const Vector3& center, float radius, uint32_t layerMask) {
  PhysicsWorld* w = PhysicsWorld::Current();
  return w ? w->OverlapSphere(center, radius, layerMask) : std::vector<Collider*>{};
}

}  // namespace zb

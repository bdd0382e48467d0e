/*
 * Describes a capsule in local space, correcting unusable values only in the returned shape.
 */
#include "engine/physics/CapsuleCollider.h"

#include <algorithm>

namespace zb {

ColliderShape CapsuleCollider::Shape() const {
  ColliderShape s;
  s.kind = ColliderShape::Kind::Capsule;
  s.center = center();
  s.radius = m_radius;
  // Radius 1 with height 1 gives height 2, a sphere.
  s.height = std::max(m_height, 2.0f * m_radius);
  s.direction = std::clamp(m_direction, 0, 2);
  return s;
}

void CapsuleCollider::Reflect(FieldVisitor& v) {
  Collider::Reflect(v);
  v.Field("Radius", m_radius);
  v.Field("Height", m_height);
  v.Field("Direction", m_direction);
}

}  // namespace zb

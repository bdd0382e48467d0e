/*
 * Describes a sphere by its local centre and unscaled radius, and reflects the radius after the
 * base fields.
 */
#include "engine/physics/SphereCollider.h"

namespace zb {

ColliderShape SphereCollider::Shape() const {
  ColliderShape s;
  s.kind = ColliderShape::Kind::Sphere;
  s.center = center();
  s.radius = m_radius;
  return s;
}

void SphereCollider::Reflect(FieldVisitor& v) {
  Collider::Reflect(v);
  v.Field("Radius", m_radius);
}

}  // namespace zb

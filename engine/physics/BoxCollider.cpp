/*
 * Describes the box in local space, before the object's scale, and reflects its full size.
 */
#include "engine/physics/BoxCollider.h"

namespace zb {

ColliderShape BoxCollider::Shape() const {
  ColliderShape s;
  s.kind = ColliderShape::Kind::Box;
  s.center = center();
  s.size = m_size;
  return s;
}

void BoxCollider::Reflect(FieldVisitor& v) {
  Collider::Reflect(v);
  v.Field("Size", m_size);
}

}  // namespace zb

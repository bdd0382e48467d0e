#include "engine/physics/BoxCollider.h"

namespace zb {

ColliderShape BoxCollider::Shape() const {
  ColliderShape s;
  s.kind = ColliderShape::Kind::Box;
  s.center = Center;
  s.size = Size;
  return s;
}

void BoxCollider::Reflect(FieldVisitor& v) {
  Collider::Reflect(v);
  v.Field("Size", Size);
}

}  // namespace zb

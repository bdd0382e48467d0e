#include "engine/physics/CapsuleCollider.h"

#include <algorithm>

namespace zb {

ColliderShape CapsuleCollider::Shape() const {
  ColliderShape s;
  s.kind = ColliderShape::Kind::Capsule;
  s.center = Center;
  s.radius = Radius;
  s.height = std::max(Height, 2.0f * Radius);
  s.direction = std::clamp(Direction, 0, 2);
  return s;
}

void CapsuleCollider::Reflect(FieldVisitor& v) {
  Collider::Reflect(v);
  v.Field("Radius", Radius);
  v.Field("Height", Height);
  v.Field("Direction", Direction);
}

}  // namespace zb

#include "engine/physics/SphereCollider.h"

namespace zb {

ColliderShape SphereCollider::Shape() const {
  ColliderShape s;
  s.kind = ColliderShape::Kind::Sphere;
  s.center = Center;
  s.radius = Radius;
  return s;
}

void SphereCollider::Reflect(FieldVisitor& v) {
  Collider::Reflect(v);
  v.Field("Radius", Radius);
}

}  // namespace zb

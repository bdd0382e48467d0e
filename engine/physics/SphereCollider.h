#pragma once
#include "engine/physics/Collider.h"

namespace zb {

class SphereCollider final : public Collider {
  ZB_COMPONENT(SphereCollider)

 public:
  float Radius = 0.5f;  ///< units, scaled by the largest axis of the object's scale

  ColliderShape Shape() const override;
  void Reflect(FieldVisitor& v) override;
};

}  // namespace zb

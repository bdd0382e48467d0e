#pragma once
#include "engine/physics/Collider.h"

namespace zb {

class CapsuleCollider final : public Collider {
  ZB_COMPONENT(CapsuleCollider)

 public:
  float Radius = 0.5f;  ///< units
  float Height = 2.0f;  ///< end to end including both caps, units; at least 2 x Radius
  int Direction = 1;    ///< axis along the capsule: 0 = x, 1 = y, 2 = z

  ColliderShape Shape() const override;
  void Reflect(FieldVisitor& v) override;
};

}  // namespace zb

#pragma once
#include "engine/physics/Collider.h"

namespace zb {

class BoxCollider final : public Collider {
  ZB_COMPONENT(BoxCollider)

 public:
  Vector3 Size = Vector3::One();  ///< full extents along local x, y, z, units (before the object's scale)

  ColliderShape Shape() const override;
  void Reflect(FieldVisitor& v) override;
};

}  // namespace zb

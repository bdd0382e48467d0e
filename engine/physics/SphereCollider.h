#pragma once
#include "engine/physics/Collider.h"

namespace zb {

class SphereCollider final : public Collider {
  ZB_COMPONENT(SphereCollider)

 public:
  /// Units, scaled by the largest axis of the object's scale.
  float radius() const { return m_radius; }
  void SetRadius(float r) { Change(m_radius, r); }

  ColliderShape Shape() const override;
  void Reflect(FieldVisitor& v) override;

 private:
  float m_radius = 0.5f;
};

}  // namespace zb

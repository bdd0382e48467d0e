#pragma once
#include "engine/physics/Collider.h"

namespace zb {

class BoxCollider final : public Collider {
  ZB_COMPONENT(BoxCollider)

 public:
  /// Full extents along local x, y, z, units (before the object's scale).
  const Vector3& size() const { return m_size; }
  void SetSize(const Vector3& s) { Change(m_size, s); }

  ColliderShape Shape() const override;
  void Reflect(FieldVisitor& v) override;

 private:
  Vector3 m_size = Vector3::One();
};

}  // namespace zb

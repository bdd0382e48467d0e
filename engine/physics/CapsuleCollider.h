#pragma once
#include "engine/physics/Collider.h"

namespace zb {

class CapsuleCollider final : public Collider {
  ZB_COMPONENT(CapsuleCollider)

 public:
  float radius() const { return m_radius; }  ///< units
  void SetRadius(float r) { Change(m_radius, r); }
  /// End to end including both caps, units; taken as at least 2 x radius.
  float height() const { return m_height; }
  void SetHeight(float h) { Change(m_height, h); }
  /// Axis along the capsule: 0 = x, 1 = y, 2 = z.
  int direction() const { return m_direction; }
  void SetDirection(int axis) { Change(m_direction, axis); }

  ColliderShape Shape() const override;
  void Reflect(FieldVisitor& v) override;

 private:
  float m_radius = 0.5f;
  float m_height = 2.0f;
  int m_direction = 1;
};

}  // namespace zb

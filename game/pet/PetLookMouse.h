#pragma once
// Head-look limits kept on the cat template for tools and later use; it has
// no behaviour of its own.

#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"

namespace zb::game {

class PetLookMouse : public Behaviour {
  ZB_COMPONENT(PetLookMouse)

 public:
  Ref<Transform> Head;  ///< the head bone
  float MaxY = 25.0f;   ///< degrees of yaw either side
  float MaxX = 30.0f;   ///< degrees of pitch either side

  void Reflect(FieldVisitor& v) override {
    v.Field("Head", Head);
    v.Field("MaxY", MaxY);
    v.Field("MaxX", MaxX);
  }

 private:
  Quaternion m_desiredRot = Quaternion::Identity();
};

}  // namespace zb::game

#pragma once
// The little stage of the character menu: keeps the preview cat still (no
// input, no camera rig, no falling) and turns it slowly so every side of the
// skin and hat shows.

#include "engine/core/Behaviour.h"

namespace zb::game {

class PetController;

class MenuPreviewStage : public Behaviour {
  ZB_COMPONENT(MenuPreviewStage)

 public:
  Ref<PetController> Pet;    ///< the preview cat (a "cu_cat" copy)
  Ref<Transform> Turntable;  ///< turned about its up axis (this object when unset)
  float TurnSpeed = 25.0f;   ///< degrees per second

  void Awake() override;
  void Update() override;
  void Reflect(FieldVisitor& v) override;

  float Angle() const { return m_angle; }

 private:
  float m_angle = 0;  ///< degrees turned so far
};

}  // namespace zb::game

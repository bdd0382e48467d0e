#pragma once
// The level's set-up of the on-screen controls: place one in a scene to set
// how the touch stick and buttons look. It writes its fields into the input
// system's touch device when enabled and whenever they change.

#include "engine/core/Behaviour.h"

namespace zb {

class TouchControls final : public Behaviour {
  ZB_COMPONENT(TouchControls)

 public:
  float Opacity = 0.5f;            ///< overlay opacity, 0..1
  float StickRadiusMm = 12.0f;     ///< thumb travel for full deflection, millimetres
  float ButtonDiameterMm = 14.0f;  ///< button size, millimetres (never drawn below 8)

  void Reflect(FieldVisitor& v) override;
  void OnEnable() override { Apply(); }
  void Update() override { Apply(); }

 private:
  void Apply();
};

}  // namespace zb

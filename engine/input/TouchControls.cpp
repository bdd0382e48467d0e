/*
 * Copies the component's three settings into the current input system's touch device, limiting
 * their ranges on the way, and does nothing while there is no input system.
 */
#include "engine/input/TouchControls.h"

#include <algorithm>

#include "engine/input/InputSystem.h"

namespace zb {

void TouchControls::Reflect(FieldVisitor& v) {
  v.Field("Opacity", Opacity);
  v.Field("StickRadiusMm", StickRadiusMm);
  v.Field("ButtonDiameterMm", ButtonDiameterMm);
}

void TouchControls::Apply() {
  InputSystem* s = InputSystem::Current();
  if (!s) return;
  TouchDevice& t = s->Touch();
  t.Opacity = std::clamp(Opacity, 0.0f, 1.0f);
  t.StickRadiusMm = std::max(StickRadiusMm, TouchLayout::kMinTargetMm);
  t.ButtonDiameterMm = std::max(ButtonDiameterMm, TouchLayout::kMinTargetMm);
}

}  // namespace zb

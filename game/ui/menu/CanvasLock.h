#pragma once
// The overlay over a locked hat: which level it needs and how far along the
// player is.

#include "engine/core/Behaviour.h"

namespace zb {
class Label;
class Slider;
}  // namespace zb

namespace zb::game {

class CanvasLock : public Behaviour {
  ZB_COMPONENT(CanvasLock)

 public:
  Ref<Label> TxtLevel;        ///< "Level N" (the level the hat needs)
  Ref<Label> TxtSliderLevel;  ///< "Level current/required"
  Ref<zb::Slider> Slider;     ///< current / required, 0..1

  void ShowLock(int level);
  void HideLock();

  void Reflect(FieldVisitor& v) override;
};

}  // namespace zb::game

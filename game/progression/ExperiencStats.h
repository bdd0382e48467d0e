#pragma once
// The experience display: the level number, the points inside the level
// against the points it needs ("17/108") and a bar of the level's progress.
// It refreshes whenever the stored experience changes while it is enabled.

#include "engine/core/Behaviour.h"

namespace zb {
class Label;
class Slider;
}  // namespace zb

namespace zb::game {

class ExperiencStats : public Behaviour {
  ZB_COMPONENT(ExperiencStats)

 public:
  Ref<Label> TxtExperiencePoints;      ///< "points/needed" inside the level
  Ref<Label> TxtLevel;                 ///< the (boosted) level number
  Ref<Slider> SliderExperiencePoints;  ///< progress inside the level: max = points needed

  /// Refreshes the texts and the bar from the store. The handler of
  /// GameSettings::Experience::OnChange.
  void OnChange();

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Reflect(FieldVisitor& v) override;

 private:
  int m_lastLevel = -1;
};

}  // namespace zb::game

#pragma once
// Pours points into the experience store in 25 small steps, with a sound per
// step and a level-up sound at each new level, showing points, progress and
// level as it goes; then closes itself.

#include "engine/core/Behaviour.h"

namespace zb {
class Label;
class Slider;
}  // namespace zb

namespace zb::game {

class MenuCollectPoints : public Behaviour {
  ZB_COMPONENT(MenuCollectPoints)

 public:
  static constexpr int kSteps = 25;
  static constexpr float kStepWait = 0.02f;     ///< between steps, game s
  static constexpr float kLevelUpWait = 0.25f;  ///< after a level-up sound, game s
  static constexpr float kCloseWait = 0.35f;    ///< after the last step, game s

  Ref<Label> TxtPoints;        ///< "points/needed" of the current level
  Ref<Label> TxtLevel;         ///< the earned level
  Ref<Slider> SliderProgress;  ///< progress in the level, 0..1

  /// Shows the screen and collects `points`; `rewarded` changes nothing.
  void Init(float points, bool rewarded);
  void Show();
  void Close();
  bool IsCollecting() const { return static_cast<bool>(m_coCollect) && m_running; }

  void Reflect(FieldVisitor& v) override;

 private:
  Routine Collect(float points);
  void Refresh();
  RoutineHandle m_coCollect;
  bool m_running = false;
};

}  // namespace zb::game

#pragma once
// The in-game score and clock panel, and the way points reach the mode.
// The shown score counts up towards the mode's score at up to 200 points a
// second; every AddScore pulses the score text (grow to 1.35x and back, a
// third of a second each way) while it counts from the old to the new value.

#include "engine/core/Behaviour.h"
#include "engine/core/Routine.h"

namespace zb {
class Label;
}

namespace zb::game {

class GameMode;

class GameStats : public Behaviour {
  ZB_COMPONENT(GameStats)

 public:
  static constexpr float kCountUpRate = 200.0f;  ///< shown points per second of count-up
  static constexpr float kPulseRate = 3.0f;      ///< pulse progress per second (a third of a second per phase)
  static constexpr float kPulseScale = 1.35f;    ///< font size at the top of a pulse, times the start size

  Ref<GameObject> TimeStats;  ///< the clock panel; hidden when the mode keeps no time
  Ref<Label> TxtScore;        ///< the score text
  Ref<Label> TxtTime;         ///< the clock text

  /// Adds `value` to the active game mode's score and starts the pulse.
  void AddScore(int value);

  /// The score the count-up shows now.
  int VisualScore() const { return m_visualScore; }
  /// The score text's font size at start (the pulse's base).
  float StartScoreScale() const { return m_startScoreScale; }
  bool IsPulsing() const { return static_cast<bool>(m_coAnimateScore); }

  /// The count-up rule: from `shown` towards `target` by at most
  /// kCountUpRate x `dt`, cut to an integer towards zero.
  static int CountUp(int shown, int target, float dt);
  /// Half-to-even rounding of the pulse's in-between score.
  static int PulseScore(int oldValue, int newValue, float t);

  void Awake() override;
  void Start() override;
  void Update() override;
  void Reflect(FieldVisitor& v) override;

 private:
  static GameMode* ActiveMode();
  Routine AnimateScore(int oldValue, int newValue);
  void SetScoreText(int value);
  void SetScoreSize(float t);

  int m_visualScore = 0;
  int m_prevVisualScore = -1;
  float m_startScoreScale = 0;
  RoutineHandle m_coAnimateScore;
};

}  // namespace zb::game

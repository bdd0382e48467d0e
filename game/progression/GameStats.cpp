/*
 * Drives the score and clock labels and passes earned points to the active game mode. Two writers
 * share the score label: Update counts it towards the mode's score, while AddScore starts a
 * routine that swells the text and runs it from the old to the new value. Both sizes and pulses
 * build on the font size captured in Awake.
 */
#include "game/progression/GameStats.h"

#include <cmath>
#include <string>

#include "engine/core/Time.h"
#include "engine/ui/Label.h"
#include "game/session/GameManager.h"
#include "game/session/GameMode.h"
#include "game/session/GameModeManager.h"

namespace zb::game {

GameMode* GameStats::ActiveMode() {
  GameManager* gm = GameManager::Instance();
  GameModeManager* mm = gm ? gm->ModeManager.Get() : nullptr;
  return mm ? mm->ActiveGameMode() : nullptr;
}

void GameStats::Reflect(FieldVisitor& v) {
  v.Field("TimeStats", TimeStats);
  v.Field("TxtScore", TxtScore);
  v.Field("TxtTime", TxtTime);
}

void GameStats::Awake() {
  // Read here rather than in Start so a pulse that starts before the first
  // frame (a knock in the first physics step) already has its base size.
  if (Label* l = TxtScore.Get()) m_startScoreScale = l->FontSize;
}

void GameStats::Start() {
  // A pulse that is already running has changed the font size, so reading it here would make the
  // swollen size the base.
  if (Label* l = TxtScore.Get(); l && !IsPulsing()) m_startScoreScale = l->FontSize;
  GameMode* mode = ActiveMode();
  if (mode && !mode->UsesTime())
    if (GameObject* panel = TimeStats.Get()) panel->SetActive(false);
}

int GameStats::CountUp(int shown, int target, float dt) {
  // With 10 shown, a target of 100 and a dt of 0.016 the step is 3.2, giving 13.2 and so 13.
  const float next = math::StepTowards(static_cast<float>(shown), static_cast<float>(target), kCountUpRate * dt);
  return static_cast<int>(next);  // towards zero
}

int GameStats::PulseScore(int oldValue, int newValue, float t) {
  const float v = static_cast<float>(oldValue) + t * static_cast<float>(newValue - oldValue);
  return static_cast<int>(std::nearbyint(v));  // the default rounding mode sends halves to even
}

void GameStats::Update() {
  GameMode* mode = ActiveMode();
  if (!mode) return;
  m_visualScore = CountUp(m_visualScore, mode->GetScore(), Time::DeltaTime());
  // The previous value starts at -1, so even a score of 0 is written on the first pass.
  if (m_visualScore != m_prevVisualScore) SetScoreText(m_visualScore);
  m_prevVisualScore = m_visualScore;
  if (mode->UsesTime())
    if (Label* l = TxtTime.Get()) l->SetText(mode->GetTimeStr());
}

void GameStats::AddScore(int value) {
  GameMode* mode = ActiveMode();
  if (!mode) return;
  // Taken before the mode adds the points, as the pulse counts up from it.
  const int oldValue = mode->GetScore();
  mode->AddScore(value);
  // Two pulses at once would both set the label's size, so the earlier one ends first.
  StopRoutine(m_coAnimateScore);
  m_coAnimateScore = StartRoutine(AnimateScore(oldValue, oldValue + value));
}

void GameStats::SetScoreText(int value) {
  if (Label* l = TxtScore.Get()) l->SetText(std::to_string(value));
}

void GameStats::SetScoreSize(float t) {
  const float s = m_startScoreScale;
  // For a base of 20, t = 0.5 gives 23.5 and t = 1 gives 27.
  if (Label* l = TxtScore.Get()) l->SetFontSize(s + t * (kPulseScale * s - s));
}

Routine GameStats::AnimateScore(int oldValue, int newValue) {
  float lerpVal = 0;
  while (lerpVal < 1) {
    lerpVal += kPulseRate * Time::DeltaTime();
    const float t = math::Saturate(lerpVal);
    SetScoreText(PulseScore(oldValue, newValue, t));
    SetScoreSize(t);
    co_await NextFrame{};
  }
  // lerpVal enters at 1 or just above; Saturate keeps that overshoot out of the size.
  while (lerpVal > 0) {
    lerpVal -= kPulseRate * Time::DeltaTime();
    SetScoreSize(math::Saturate(lerpVal));
    co_await NextFrame{};
  }
  SetScoreSize(0);
  SetScoreText(newValue);
  // IsPulsing tests this handle, so clearing it marks the pulse as over.
  m_coAnimateScore = {};
}

}  // namespace zb::game

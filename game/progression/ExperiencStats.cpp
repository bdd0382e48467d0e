/*
 * Shows the player's experience as text, level number and bar, filled once on Awake and then again
 * on each change event received between OnEnable and OnDisable.
 */
#include "game/progression/ExperiencStats.h"

#include <fmt/format.h>

#include <cstdint>

#include "engine/ui/Label.h"
#include "engine/ui/Slider.h"
#include "game/progression/GameSettings.h"

namespace zb::game {

void ExperiencStats::Reflect(FieldVisitor& v) {
  v.Field("TxtExperiencePoints", TxtExperiencePoints);
  v.Field("TxtLevel", TxtLevel);
  v.Field("SliderExperiencePoints", SliderExperiencePoints);
}

void ExperiencStats::Awake() { OnChange(); }

void ExperiencStats::OnEnable() {
  // The lambda holds a bare `this`, which is also the key OnDisable removes it by, so the two
  // calls must stay paired.
  GameSettings::Experience::OnChange.Add(this, [this] { OnChange(); });
}

void ExperiencStats::OnDisable() { GameSettings::Experience::OnChange.Remove(this); }

void ExperiencStats::OnChange() {
  using Xp = GameSettings::Experience;
  if (Label* points = TxtExperiencePoints.Get(); points && points->gameObject()->activeInHierarchy()) {
    // Both values are whole numbers already (rounded, saturated to 32 bits).
    points->SetText(fmt::format("{}/{}", static_cast<int64_t>(Xp::CurrentPointsRounded()),
                                static_cast<int64_t>(Xp::PointsInThisLevelRounded())));
  }
  const int level = Xp::CurrentLevelBoosted();
  // The level text is rewritten only when the number differs from the last one seen; m_lastLevel
  // starts at -1, so a first level of 0 or more still gets written.
  if (level != m_lastLevel)
    if (Label* l = TxtLevel.Get()) l->SetText(std::to_string(level));
  m_lastLevel = level;
  if (Slider* s = SliderExperiencePoints.Get()) {
    s->SetMaxValue(Xp::PointsInThisLevel());
    s->SetValue(Xp::CurrentPoints());
  }
}

}  // namespace zb::game

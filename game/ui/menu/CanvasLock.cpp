/*
 * Shows how far the player's boosted level has come towards the one a locked hat needs, in two
 * labels and a bar.
 */
#include "game/ui/menu/CanvasLock.h"

#include <fmt/format.h>

#include "engine/ui/Label.h"
#include "engine/ui/Slider.h"
#include "game/localisation/Loc.h"
#include "game/progression/GameSettings.h"

namespace zb::game {

void CanvasLock::ShowLock(int level) {
  gameObject()->SetActive(true);
  const int current = GameSettings::Experience::CurrentLevelBoosted();
  if (Label* l = TxtLevel.Get()) l->SetText(Loc::Format("menu.lock.level", {std::to_string(level)}));
  if (Label* l = TxtSliderLevel.Get())
    l->SetText(Loc::Format("menu.lock.progress", {std::to_string(current), std::to_string(level)}));
  // Level 4 of a needed 10 gives 0.4; the casts keep integer division from making it 0. A needed
  // level of 0 shows a full bar instead of dividing by zero.
  if (zb::Slider* s = Slider.Get())
    s->SetValue(level != 0 ? static_cast<float>(current) / static_cast<float>(level) : 1.0f);
}

void CanvasLock::HideLock() { gameObject()->SetActive(false); }

void CanvasLock::Reflect(FieldVisitor& v) {
  v.Field("TxtLevel", TxtLevel);
  v.Field("TxtSliderLevel", TxtSliderLevel);
  v.Field("Slider", Slider);
  v.Method("HideLock", &CanvasLock::HideLock);
}

}  // namespace zb::game

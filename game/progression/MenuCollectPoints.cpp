/*
 * Plays out a points gain as a short animation in which every step really earns its share through
 * GameSettings::Experience. Init shows the screen and starts the routine, which earns, refreshes
 * the labels, plays sounds and waits, then closes the screen.
 */
#include "game/progression/MenuCollectPoints.h"

#include "engine/audio/AudioToolkit.h"
#include "engine/platform/Culture.h"
#include "engine/ui/Label.h"
#include "engine/ui/Slider.h"
#include "game/progression/GameSettings.h"

namespace zb::game {

void MenuCollectPoints::Init(float points, bool rewarded) {
  (void)rewarded;
  Show();
  // Ends an earlier run so that two never pour points side by side; what it already earned stays
  // stored.
  StopRoutine(m_coCollect);
  m_coCollect = StartRoutine(Collect(points));
}

void MenuCollectPoints::Show() { gameObject()->SetActive(true); }
void MenuCollectPoints::Close() { gameObject()->SetActive(false); }

void MenuCollectPoints::Refresh() {
  using Ex = GameSettings::Experience;
  if (Label* l = TxtPoints.Get())
    l->SetText(Culture::FormatInt(static_cast<int64_t>(Ex::CurrentPointsRounded())) + "/" +
               Culture::FormatInt(static_cast<int64_t>(Ex::PointsInThisLevelRounded())));
  // The bar uses the unrounded points, unlike the text above it.
  if (Slider* s = SliderProgress.Get()) s->SetValue(Ex::Progress());
  if (Label* l = TxtLevel.Get()) l->SetText(Culture::FormatInt(Ex::CurrentLevelRaw()));
}

Routine MenuCollectPoints::Collect(float points) {
  using Ex = GameSettings::Experience;
  m_running = true;
  float pointSubset = points / kSteps;
  float waitTime = kStepWait;
  for (int i = 0; i < kSteps; ++i) {
    // Read anew for each step, since a level-up shows only as a difference around EarnPoints. With
    // 100 points from an empty level 1, each step earns 4 and the 21st reaches 84, past the 83.33
    // needed.
    int levelBefore = Ex::CurrentLevelRaw();
    Ex::EarnPoints(pointSubset);
    Refresh();
    if (Ex::CurrentLevelRaw() > levelBefore) {
      AudioToolkit::Play("UI_Level_Up");
      co_await WaitForSeconds{kLevelUpWait};
    }
    AudioToolkit::Play("UI_Gain_Point");
    co_await WaitForSeconds{waitTime};
  }
  co_await WaitForSeconds{kCloseWait};
  // The handle is not cleared here, so this flag is what turns IsCollecting off.
  m_running = false;
  Close();
}

void MenuCollectPoints::Reflect(FieldVisitor& v) {
  v.Field("TxtPoints", TxtPoints);
  v.Field("TxtLevel", TxtLevel);
  v.Field("SliderProgress", SliderProgress);
  v.Method("Show", &MenuCollectPoints::Show);
  v.Method("Close", &MenuCollectPoints::Close);
}

}  // namespace zb::game

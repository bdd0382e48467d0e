/*
 * Turns the time since the last recorded login into a points offer. Show works out the amount and
 * keeps it in m_idlePoints; either collect method then closes the screen and hands that amount to
 * the collecting screen, doubled on the video path. Closing records a new login time, so the same
 * absence is not offered twice.
 */
#include "game/progression/MenuIdlePoints.h"

#include <fmt/format.h>
#include <algorithm>

#include "engine/audio/AudioToolkit.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "game/ads/TorvoAdsRewardedVideo.h"
#include "game/progression/GameSettings.h"
#include "game/progression/MenuCollectPoints.h"
#include "game/progression/Utility.h"
#include "game/ui/LoadingScreen.h"

namespace zb::game {

float MenuIdlePoints::PointsFor(int64_t offlineTicks) {
  int64_t capped = std::min(offlineTicks, kMaxOfflineTicks);
  // Whole seconds only: 1000 s gives 2.5 points and the one-day cap gives 216. The floor of 1
  // applies below 400 s, including negative times.
  float seconds = static_cast<float>(capped / Utility::kTicksPerSecond);
  return std::max(seconds * kPointsPerSecond, 1.0f);
}

std::string MenuIdlePoints::IdleTimeText(int64_t offlineTicks) {
  std::string text = Utility::FormatTicksAsStr(std::min(offlineTicks, kMaxOfflineTicks));
  if (offlineTicks >= kMaxOfflineTicks) text += " (MAX)";
  return text;
}

std::string MenuIdlePoints::PointsText(float points) { return fmt::format("{:.7g}", points); }

void MenuIdlePoints::Awake() {
  // Stays disabled until Update finds a primary ad that reports itself loaded.
  if (Button* b = BtnCollectRewarded.Get()) b->SetInteractable(false);
}

void MenuIdlePoints::Update() {
  if (TorvoAdsRewardedVideo* ad = TorvoAdsRewardedVideo::PrimaryAd())
    if (Button* b = BtnCollectRewarded.Get()) b->SetInteractable(ad->Loaded());
}

void MenuIdlePoints::Show() {
  if (GameSettings::Session::OfflineSeconds() <= kMinOfflineSeconds) {
    // Close also moves the last login to now, so short absences do not add up: two of nine minutes
    // each earn nothing. Exactly 600 s still counts as short.
    Close();
    return;
  }
  int64_t ticks = GameSettings::Session::OfflineTicks();
  m_idlePoints = PointsFor(ticks);
  if (Label* l = TxtIdleTime.Get()) l->SetText(IdleTimeText(ticks));
  if (Label* l = TxtIdlePoints.Get()) l->SetText(PointsText(m_idlePoints));
  gameObject()->SetActive(true);
}

void MenuIdlePoints::Close() {
  gameObject()->SetActive(false);
  GameSettings::Session::SaveLastLogin();
}

void MenuIdlePoints::CollectNoReward() {
  UIFX::ButtonClick();
  // Close leaves m_idlePoints alone, so the amount is still there for Init.
  Close();
  if (MenuCollectPoints* c = CollectPoints.Get()) c->Init(m_idlePoints, false);
}

void MenuIdlePoints::CollectRewarded() {
  UIFX::ButtonClick();
  // The login is recorded before the video starts, so the absence is used up whatever the ad does.
  Close();
  TorvoAdsRewardedVideo* ad = TorvoAdsRewardedVideo::PrimaryAd();
  if (!ad) return;  // the offer is gone: the last login was recorded
  // The callback runs later, so it holds its own copies instead of reading this screen, whose
  // m_idlePoints another Show may change. The reference is tested again when the reward arrives.
  Ref<MenuCollectPoints> collect = CollectPoints;
  float points = m_idlePoints;
  ad->Show([collect, points](Object*, const Reward&) {
    if (MenuCollectPoints* c = collect.Get()) c->Init(points * 2.0f, false);
    AudioToolkit::Play("UI_Reward");
  });
}

void MenuIdlePoints::Reflect(FieldVisitor& v) {
  v.Field("CollectPoints", CollectPoints);
  v.Field("TxtIdleTime", TxtIdleTime);
  v.Field("TxtIdlePoints", TxtIdlePoints);
  v.Field("BtnCollectRewarded", BtnCollectRewarded);
  v.Method("Show", &MenuIdlePoints::Show);
  v.Method("Close", &MenuIdlePoints::Close);
  v.Method("CollectNoReward", &MenuIdlePoints::CollectNoReward);
  v.Method("CollectRewarded", &MenuIdlePoints::CollectRewarded);
}

}  // namespace zb::game

/*
 * Counts each time the button wakes, stores the first start's date, and hides the button's object
 * until rating may be offered. Counter and date live in the settings store, so they carry over
 * between runs.
 */
#include "game/tools/ReviewButton.h"

#include "engine/platform/Clock.h"
#include "engine/platform/OpenUrl.h"
#include "engine/platform/SettingsStore.h"
#include "game/consent/LocalDate.h"
#include "game/ui/LoadingScreen.h"

namespace zb::game {
namespace {

void StoreTodayAsFirstStart() {
  SettingsStore::Main().SetString(ReviewButton::APP_FIRST_START, LocalDate::Today().InvariantGeneralText());
}

}  // namespace

void ReviewButton::Awake() {
  SettingsStore& store = SettingsStore::Main();
  store.SetInt(APP_STARTUP, store.GetInt(APP_STARTUP, 0) + 1);
  if (!store.Has(APP_FIRST_START)) StoreTodayAsFirstStart();
  // Asked after the count above, so this start is included, and before the save, so a date
  // rewritten by CanRate is saved too.
  bool offer = CanRate();
  // Saved here too, so a start counted is never lost to a crash.
  store.Save();
  if (!offer) gameObject()->SetActive(false);
}

bool ReviewButton::CanRate() {
  SettingsStore& store = SettingsStore::Main();
  std::optional<int64_t> first = LocalDate::ParseDateTime(store.GetString(APP_FIRST_START));
  if (!first) {
    StoreTodayAsFirstStart();  // the day count begins anew
    return false;
  }
  // Integer division drops the part day: 2.9 days gives 2 and fails, 3.0 passes. The seventh
  // counted start is the first to qualify.
  int64_t days = (Clock::NowTicks() - *first) / Clock::kTicksPerDay;
  return store.GetInt(APP_STARTUP, 0) > 6 && days > 2;
}

std::string ReviewButton::ReviewUrl() { return SettingsStore::Main().GetString(InternalReviewUrl, kDefaultReviewUrl); }

void ReviewButton::RateApp() {
  UIFX::ButtonClick();
  OpenUrl::Open(ReviewUrl());
}

void ReviewButton::Reflect(FieldVisitor& v) { v.Method("RateApp", &ReviewButton::RateApp); }

}  // namespace zb::game

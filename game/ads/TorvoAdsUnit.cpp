/*
 * Holds what the ad units share: choosing the id, building the request and switching off. A
 * derived InitAdUnit calls the base version first and goes on only when it returns true; its load
 * then uses AdUnitId and CreateRequest. Scene data sees each id entry as one text, converted by
 * FromText and ToText.
 */
#include "game/ads/TorvoAdsUnit.h"

#include "engine/core/Log.h"
#include "game/ads/TorvoAds.h"
#include "game/ads/TorvoAdsSettings.h"
#include "game/consent/MenuPolicyHelper.h"

namespace zb::game {
namespace {

std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

}  // namespace

TorvoAdsUnit::AdUnitInfo TorvoAdsUnit::AdUnitInfo::FromText(const std::string& text) {
  AdUnitInfo info;
  // For "Android|abc|def" the bars are at 7 and 11, so the live id is the 3 characters from 8 and
  // the test id starts at 12. Without a bar the whole text is the platform; an unknown platform
  // stays None.
  size_t a = text.find('|');
  std::string plat = Trim(text.substr(0, a));
  if (plat == "Android" || plat == "1")
    info.platform = EEPlatform::Android;
  else if (plat == "iOS" || plat == "2")
    info.platform = EEPlatform::iOS;
  if (a == std::string::npos) return info;
  size_t b = text.find('|', a + 1);
  info.AdUnitLiveId = text.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
  if (b != std::string::npos) info.AdUnitTestId = text.substr(b + 1);
  return info;
}

std::string TorvoAdsUnit::AdUnitInfo::ToText() const {
  const char* plat = platform == EEPlatform::Android ? "Android" : platform == EEPlatform::iOS ? "iOS" : "None";
  return std::string(plat) + "|" + AdUnitLiveId + "|" + AdUnitTestId;
}

bool TorvoAdsUnit::InitAdUnit() {
  TorvoAds* ads = TorvoAds::Instance();
  bool live = ads ? ads->Settings().ShowLiveAds : TorvoAdsSettings{}.ShowLiveAds;
  for (const AdUnitInfo& info : AdUnits) {
    // The first entry for the build platform wins. If none matches, AdUnitId keeps the value it
    // had.
    if (info.platform != kBuildPlatform) continue;
    AdUnitId = live ? info.AdUnitLiveId : info.AdUnitTestId;
    break;
  }
  // Ids are trimmed here and not in FromText, so ToText writes them back with their spaces.
  AdUnitId = Trim(AdUnitId);
  if (AdUnitId.empty()) Log::Error("AdUnitId is empty.");
  return !HasBeenDisabled;
}

void TorvoAdsUnit::DisableAdUnit() {
  if (!CanBeDisabled) return;
  HasBeenDisabled = true;
  DestroyAdUnit();
}

AdRequest TorvoAdsUnit::CreateRequest() {
  AdRequest r;
  r.AddKeyword("game");
  int age = MenuPolicyHelper::GetAge();
  r.AddExtra("age", std::to_string(age));
  if (age <= 15) r.AddExtra("npa", "1");
  return r;
}

void TorvoAdsUnit::Reflect(FieldVisitor& v) {
  ListBinding b;
  b.size = [this] { return AdUnits.size(); };
  b.resize = [this](size_t n) { AdUnits.resize(n); };
  b.element = [this](FieldVisitor& fv, size_t i) {
    // The visitor works on a temporary text, which is parsed back afterwards so that a value it
    // wrote reaches the entry.
    std::string text = AdUnits[i].ToText();
    fv.Field("[" + std::to_string(i) + "]", text);
    AdUnits[i] = AdUnitInfo::FromText(text);
  };
  v.ListField("AdUnits", std::move(b));
  v.Method("DisableAdUnit", &TorvoAdsUnit::DisableAdUnit);
}

}  // namespace zb::game

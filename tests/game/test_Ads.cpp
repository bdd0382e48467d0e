// The ads wrapper and its units over the local ads service: the start-up
// pass that switches every unit off, unit ids, requests by age, banners,
// interstitial pacing on a controllable game clock with the sound muted
// while an ad shows, and rewarded videos whose reward arrives a frame later.
#include "test_ConsentFixture.h"

#include "engine/audio/AudioListener.h"
#include "engine/core/Random.h"
#include "engine/data/ComponentRegistry.h"
#include "engine/ui/Button.h"
#include "engine/ui/UiComponents.h"
#include "game/GameComponents.h"
#include "game/ads/LocalAdsSdk.h"
#include "game/ads/TorvoAds.h"
#include "game/ads/TorvoAdsBanner.h"
#include "game/ads/TorvoAdsInterstitial.h"
#include "game/ads/TorvoAdsRewardedVideo.h"
#include "game/ads/TorvoAdsSettings.h"
#include "game/consent/MenuPolicyHelper.h"
#include "game/ui/GameOverMenu.h"
#include "game/ui/GameplayMenu.h"
#include "game/ui/menu/MenuStart.h"

using namespace zb;
using namespace zb::game;
using namespace zb::game::testing;

namespace {

using Info = TorvoAdsUnit::AdUnitInfo;
using P = TorvoAdsUnit::EEPlatform;

// Makes a LocalAdsSdk the current ads service and keeps a raw pointer to it, through which tests
// make loads or shows fail, earn rewards, close ads and read the counters.
class AdsTest : public FrontFixture {
 protected:
  void SetUp() override {
    FrontFixture::SetUp();
    auto sdk = std::make_unique<LocalAdsSdk>();
    // Taken before the move: the service owns the object from then on, and the pointer is good
    // until TearDown swaps the service out.
    local = sdk.get();
    m_old = AdsSdk::SetCurrent(std::move(sdk));
    // The banner's visibility is static and outlives the unit, so a banner left showing by one
    // test would otherwise make the next one's Show do nothing.
    TorvoAdsBanner::ResetStatics();
    TorvoAds::SetDemoMode(TorvoAds::DemoMode::Off);
    // Below full volume on purpose: a restore to 0.8 can be told from a plain reset to 1.
    AudioListener::SetVolume(0.8f);
    Random::Seed(3);
    // The call takes an age, despite its name. 30 is above the limit of 15, so requests do not ask
    // for non-personalised ads by default.
    MenuPolicyHelper::SetBirthyear(30);
  }
  void TearDown() override {
    world.LoadSceneImmediate("Menu");  // ends the units before the service goes
    // The wrapper survives scene loads, so it has to be destroyed by hand. Tests that build none
    // leave the reference empty.
    if (TorvoAds* a = adsRef.Get()) World::Destroy(a->gameObject());
    // Destruction is finished by a frame, which must run while the local service is still current.
    Frames(1);
    // The returned local service is dropped at once, so the pointer to it is dead after this line.
    AdsSdk::SetCurrent(std::move(m_old));
    // Also forgets settings a test supplied under its own path, such as the test-id file in
    // UnitIdResolution.
    TorvoAdsSettings::ClearCache();
    TorvoAdsBanner::ResetStatics();
    AudioListener::SetVolume(1.0f);
    FrontFixture::TearDown();
  }

  // The world owns the units; these pointers end with their objects.
  struct Units {
    TorvoAdsBanner* banner = nullptr;
    TorvoAdsInterstitial* inter = nullptr;
    TorvoAdsRewardedVideo* rewarded = nullptr;
  };
  /// A wrapper with a banner, an interstitial and a rewarded unit. With
  /// `keepOn` the units are made non-switchable first, so the start-up pass
  /// leaves them usable.
  Units Build(bool keepOn, const std::string& settings = "ads/TorvoAdsSettings.json") {
    // Dormant until the end, so that the unit ids and switchable flags are set before the start-up
    // pass reads them.
    GameObject* root = world.CreateDormant(world.ActiveScene(), "TorvoAds");
    ads = root->AddComponent<TorvoAds>();
    adsRef = ads;
    ads->AdsSettings = settings;
    Units u;
    u.banner = world.CreateDormant(world.ActiveScene(), "Banner", root->transform())->AddComponent<TorvoAdsBanner>();
    u.inter =
        world.CreateDormant(world.ActiveScene(), "Inter", root->transform())->AddComponent<TorvoAdsInterstitial>();
    u.rewarded =
        world.CreateDormant(world.ActiveScene(), "Rewarded", root->transform())->AddComponent<TorvoAdsRewardedVideo>();
    // In each entry the first id is the live one and the second the test one; the settings choose
    // between them.
    u.banner->AdUnits = {{P::Android, "live-banner", "test-banner"}};
    u.inter->AdUnits = {{P::Android, "live-inter", "test-inter"}};
    u.rewarded->AdUnits = {{P::Android, "live-rewarded", "test-rewarded"}};
    // The search goes by the base type and includes inactive objects, so it reaches all three
    // units. The rewarded unit turns switchable again during its own initialisation, after the
    // pass has spared it.
    if (keepOn)
      for (TorvoAdsUnit* unit : root->GetComponentsInChildren<TorvoAdsUnit>(true)) unit->SetCanBeDisabled(false);
    world.Awaken(root);
    return u;
  }
  // Counts requests, not successes: a load that failed is in the list too.
  int LoadsOf(const std::string& kind) const {
    int n = 0;
    for (auto& l : local->Loads) n += l.kind == kind;
    return n;
  }

  LocalAdsSdk* local = nullptr;
  TorvoAds* ads = nullptr;
  // Used by TearDown, which cannot rely on the raw pointer once a test may have destroyed the
  // wrapper.
  Ref<TorvoAds> adsRef;

 private:
  std::unique_ptr<AdsSdk> m_old;
};

TEST_F(AdsTest, WithTheDesignerDefaultsEveryUnitIsSwitchedOffAndNoAdShows) {
  Units u = Build(/*keepOn=*/false);
  EXPECT_TRUE(local->Initialized);
  EXPECT_TRUE(log.Contains("Setting test devices"));
  EXPECT_TRUE(local->Configuration.TestDeviceIds.empty());
  for (TorvoAdsUnit* unit : std::vector<TorvoAdsUnit*>{u.banner, u.inter, u.rewarded}) {
    EXPECT_TRUE(unit->GetHasBeenDisabled());
    EXPECT_FALSE(unit->InitAdUnit()) << "runs, and answers false";
    EXPECT_FALSE(unit->GetAdUnitId().empty()) << "the id is still resolved";
  }
  EXPECT_EQ(local->BannersCreated, 0);
  EXPECT_TRUE(local->Loads.empty());
  EXPECT_EQ(TorvoAdsInterstitial::PrimaryAd(), nullptr);
  EXPECT_EQ(TorvoAdsRewardedVideo::PrimaryAd(), nullptr);
  EXPECT_EQ(TorvoAdsBanner::Registered(), u.banner) << "registered even though it is off";
  EXPECT_FALSE(u.inter->Loaded());
  // Asked twice because a usable unit also swallows its first call; only the second refusal shows
  // that the unit is off.
  EXPECT_FALSE(u.inter->Show());
  EXPECT_FALSE(u.inter->Show());
  // The callback fails the test if it is ever run.
  EXPECT_FALSE(u.rewarded->Show([](Object*, const Reward&) { FAIL(); }));
  TorvoAdsBanner::Show();
  EXPECT_EQ(local->BannerShows, 0);
  // Being switched off does not stop the id from being resolved, so no empty-id error may appear.
  EXPECT_FALSE(log.Contains("AdUnitId is empty."));
}

TEST_F(AdsTest, WrapperSurvivesScenesAndALaterCopyGoesWithItsUnits) {
  Units u = Build(true);
  world.LoadSceneImmediate("Menu");
  EXPECT_EQ(TorvoAds::Instance(), ads);
  EXPECT_EQ(TorvoAdsInterstitial::PrimaryAd(), u.inter);
  GameObject* second = world.CreateDormant(world.ActiveScene(), "TorvoAds2");
  second->AddComponent<TorvoAds>();
  auto* inter2 =
      world.CreateDormant(world.ActiveScene(), "Inter2", second->transform())->AddComponent<TorvoAdsInterstitial>();
  // The copy's unit gets a filled-in id, so the absence of a load below cannot be put down to a
  // missing one.
  inter2->AdUnits = {{P::Android, "x", "y"}};
  size_t loadsBefore = local->Loads.size();
  world.Awaken(second);
  // The copy is removed with its children; the frame lets that destruction finish before the
  // lookups.
  Frames(1);
  EXPECT_EQ(world.Find("TorvoAds2"), nullptr);
  EXPECT_EQ(world.Find("Inter2"), nullptr);
  EXPECT_EQ(TorvoAds::Instance(), ads);
  EXPECT_EQ(local->Loads.size(), loadsBefore) << "its units never load";
  EXPECT_EQ(TorvoAdsInterstitial::All().size(), 1u);
}

TEST_F(AdsTest, UnitIdResolution) {
  TorvoAdsSettings testIds;
  testIds.ShowLiveAds = false;
  // Registers the settings under a path of their own, so a wrapper can be pointed at them by name
  // without a file.
  TorvoAdsSettings::Provide("ads/test-ids.json", testIds);
  // Entries are searched in order for the first Android one, and its id is trimmed. With iOS, a1
  // and a2 listed the answer is a1; with only spaces the trimmed id is empty, which counts as
  // missing and is logged.
  struct Case {
    const char* what;
    std::vector<Info> units;
    bool live;
    const char* id;
    bool emptyLogged;
  } cases[] = {
      {"first Android entry",
       {{P::iOS, "ios", "ios-t"}, {P::Android, "a1", "t1"}, {P::Android, "a2", "t2"}},
       true,
       "a1",
       false},
      {"only iOS and None", {{P::iOS, "ios", "ios-t"}, {P::None, "n", "n"}}, true, "", true},
      {"blanks trimmed", {{P::Android, "  live-id \t", "x"}}, true, "live-id", false},
      {"test ids", {{P::Android, "live", " test "}}, false, "test", false},
      {"blank only", {{P::Android, "   ", "x"}}, true, "", true},
  };
  for (const Case& c : cases) {
    // Each case checks for its own error, so one logged by an earlier case must not remain.
    log.Clear();
    GameObject* root = world.CreateDormant(world.ActiveScene(), "W");
    auto* w = root->AddComponent<TorvoAds>();
    w->AdsSettings = c.live ? "ads/TorvoAdsSettings.json" : "ads/test-ids.json";
    auto* unit = world.CreateDormant(world.ActiveScene(), "U", root->transform())->AddComponent<TorvoAdsUnit>();
    unit->AdUnits = c.units;
    world.Awaken(root);
    EXPECT_EQ(unit->GetAdUnitId(), c.id) << c.what;
    EXPECT_EQ(log.Contains("AdUnitId is empty.", LogLevel::Error), c.emptyLogged) << c.what;
    // The wrapper must be gone before the next case, or the next one would be removed as a later
    // copy.
    World::Destroy(root);
    Frames(1);
  }
}

TEST_F(AdsTest, RequestsCarryTheAgeAndAskForNonPersonalisedAdsAt15OrYounger) {
  struct Case {
    int age;  ///< -1: nothing stored
    const char* ageText;
    bool npa;
  } cases[] = {{15, "15", true}, {16, "16", false}, {8, "8", true}, {-1, "26", false}};
  // 15 and 16 pin both sides of the limit. With nothing stored the age falls back to 26, so no
  // "npa" entry is added.
  for (const Case& c : cases) {
    // Clears the age left by SetUp or the previous case; otherwise the -1 case would not reach the
    // default.
    Store().DeleteAll();
    if (c.age >= 0) MenuPolicyHelper::SetBirthyear(c.age);
    AdRequest r = TorvoAdsUnit::CreateRequest();
    EXPECT_EQ(r.Keywords, std::vector<std::string>{"game"});
    // The next line dereferences the result, so a missing entry has to end the test here.
    ASSERT_NE(r.Extra("age"), nullptr);
    EXPECT_EQ(*r.Extra("age"), c.ageText);
    EXPECT_EQ(r.Extra("npa") != nullptr, c.npa) << c.age;
    if (c.npa) {
      EXPECT_EQ(*r.Extra("npa"), "1");
    }
  }
}

TEST_F(AdsTest, BannerShowsOnLoadAndCountsItsVisibility) {
  Units u = Build(true);
  // Waking the unit creates the view and loads it, and the load shows it, all before Build
  // returns.
  EXPECT_EQ(local->BannersCreated, 1);
  EXPECT_EQ(LoadsOf("banner"), 1);
  EXPECT_TRUE(TorvoAdsBanner::IsVisible()) << "a loaded banner shows at once";
  EXPECT_EQ(local->BannerShows, 1);
  TorvoAdsBanner::Show();
  EXPECT_EQ(local->BannerShows, 1) << "already visible";
  // Only changes of state reach the service: two Hide calls count as one, and the two Show calls
  // after them bring the total from 1 to 2.
  TorvoAdsBanner::Hide();
  TorvoAdsBanner::Hide();
  EXPECT_EQ(local->BannerHides, 1);
  TorvoAdsBanner::Show();
  TorvoAdsBanner::Show();
  EXPECT_EQ(local->BannerShows, 2);
  // Destroyed while visible: the wrapper still counts it shown.
  World::Destroy(u.banner->gameObject());
  Frames(1);
  EXPECT_TRUE(TorvoAdsBanner::IsVisible());
  // Visibility is still counted as true, so this Show is taken as a repeat and the total stays at
  // 2.
  TorvoAdsBanner::Show();
  EXPECT_EQ(local->BannerShows, 2);
}

TEST_F(AdsTest, HideBeforeAnyShowDoesNothingAndSizesMap) {
  // Set before Build, because the banner asks for its ad while it wakes.
  local->FailLoads = true;  // a banner without an ad
  Build(true);
  EXPECT_FALSE(TorvoAdsBanner::IsVisible());
  TorvoAdsBanner::Hide();
  EXPECT_EQ(local->BannerHides, 0);
  EXPECT_EQ(TorvoAdsBanner::SizeFor(TorvoAdsBanner::EBannerSize::Leaderboard).Width, 728);
  EXPECT_EQ(TorvoAdsBanner::SizeFor(TorvoAdsBanner::EBannerSize::MediumRectangle).Height, 250);
  EXPECT_TRUE(TorvoAdsBanner::SizeFor(TorvoAdsBanner::EBannerSize::SmartBanner).Smart);
  // 17 lies outside the enumeration and falls back to the ordinary 320-wide banner.
  EXPECT_EQ(TorvoAdsBanner::SizeFor(static_cast<TorvoAdsBanner::EBannerSize>(17)).Width, 320) << "unknown: Banner";
}

// ---- Interstitial ----------------------------------------------------------------------

TEST_F(AdsTest, InterstitialPacing) {
  // Walks one ad through its cycle: a swallowed call, a show, the close, the reload, then a call
  // just below the shortest pause and one at the upper bound.
  Units u = Build(true);
  ASSERT_EQ(TorvoAdsInterstitial::PrimaryAd(), u.inter);
  ASSERT_TRUE(u.inter->Loaded());
  EXPECT_FALSE(u.inter->Show()) << "the first call is swallowed, loaded or not";
  EXPECT_TRUE(log.Contains("Skipping first Show() call"));
  log.Clear();
  EXPECT_TRUE(u.inter->Show()) << "the pause starts at 0: the second call shows at once";
  EXPECT_TRUE(log.Contains("MeetsTime true"));
  // The next pause is drawn when the ad shows, from 180 up to but not including 300 seconds.
  EXPECT_GE(u.inter->WaitTime(), 180);
  EXPECT_LT(u.inter->WaitTime(), 300);
  EXPECT_EQ(AudioListener::GetVolume(), 0.0f) << "muted while the ad shows";
  EXPECT_FALSE(u.inter->Loaded()) << "a shown ad is used up";

  ASSERT_TRUE(local->CloseShownAd());
  EXPECT_EQ(AudioListener::GetVolume(), 0.0f) << "the close is only noted";
  // Taken after the close and before the frame, so the extra load is pinned to the unit's update
  // and not to the close event.
  int loads = LoadsOf("interstitial");
  Frames(1, 1.0f);
  EXPECT_FLOAT_EQ(AudioListener::GetVolume(), 0.8f) << "restored the frame after the close";
  EXPECT_EQ(LoadsOf("interstitial"), loads + 1) << "and the next ad is loading";
  ASSERT_TRUE(u.inter->Loaded());

  // 179 s after the ad: too soon whatever was drawn.
  Frames(178, 1.0f);
  // The frame that handled the close counts too: 1 + 178 = 179 seconds since the show, one short
  // of the smallest possible pause.
  log.Clear();
  EXPECT_FALSE(u.inter->Show());
  EXPECT_TRUE(log.Contains("MeetsTime false: 179, waitTime = "));
  // 300 s after: always due.
  Frames(121, 1.0f);
  // 179 + 121 = 300 seconds, above the largest pause that can be drawn, so the result does not
  // depend on the random value.
  EXPECT_TRUE(u.inter->Show());
  EXPECT_TRUE(log.Contains("MeetsTime true: 300, waitTime = "));
}

TEST_F(AdsTest, InterstitialWithoutTheSkippedFirstCall) {
  Units u = Build(true);
  // The flag is read when Show is called, so setting it after the unit has woken still works. The
  // pause starts at 0, which lets the very first call through.
  u.inter->IgnoreFirstShowCall = false;
  EXPECT_TRUE(u.inter->Show());
  EXPECT_FALSE(log.Contains("Skipping first Show() call"));
}

TEST_F(AdsTest, AShowFailureIsTreatedLikeAClose) {
  Units u = Build(true);
  u.inter->IgnoreFirstShowCall = false;
  local->FailShows = true;
  // True means an ad was handed to the service, not that it appeared. The sound is already muted
  // by then, so the failure must lead to the same restore as a close.
  EXPECT_TRUE(u.inter->Show()) << "the ad was asked to show";
  EXPECT_EQ(AudioListener::GetVolume(), 0.0f);
  Frames(1);
  EXPECT_FLOAT_EQ(AudioListener::GetVolume(), 0.8f);
}

TEST_F(AdsTest, AFailedInterstitialLoadIsNotRetried) {
  local->FailLoads = true;
  Units u = Build(true);
  EXPECT_TRUE(log.Contains("interstitial ad failed to load an ad with error : No fill.", LogLevel::Error));
  EXPECT_EQ(TorvoAdsInterstitial::PrimaryAd(), u.inter) << "listed, without an ad";
  u.inter->IgnoreFirstShowCall = false;
  // Loads would succeed from here on, so a count that stays at 1 over ten seconds shows that the
  // unit does not try again.
  local->FailLoads = false;
  Frames(10, 1.0f);
  EXPECT_EQ(LoadsOf("interstitial"), 1);
  EXPECT_FALSE(u.inter->Show());
  log.Clear();
  EXPECT_FALSE(u.inter->Show());
  // The loaded check comes before the pacing check, so no timing line is logged.
  EXPECT_FALSE(log.Contains("MeetsTime")) << "not loaded: the clock is not asked";
}

TEST_F(AdsTest, DestroyedInterstitialIsUnlisted) {
  Units u = Build(true);
  World::Destroy(u.inter->gameObject());
  // The unit leaves the list when its destruction completes, which takes a frame.
  Frames(1);
  EXPECT_EQ(TorvoAdsInterstitial::PrimaryAd(), nullptr);
}

// ---- Rewarded video ---------------------------------------------------------------------

TEST_F(AdsTest, RewardArrivesExactlyOnceAFrameAfterItWasEarned) {
  Units u = Build(true);
  ASSERT_EQ(TorvoAdsRewardedVideo::PrimaryAd(), u.rewarded);
  ASSERT_TRUE(u.rewarded->Loaded());
  int calls = 0;
  double amount = 0;
  // The callback gets a null sender, so a caller must not dereference it.
  EXPECT_TRUE(u.rewarded->Show([&](Object* sender, const Reward& r) {
    EXPECT_EQ(sender, nullptr);
    ++calls;
    amount = r.Amount;
  }));
  // Only one reward is held until the next frame. 5 is overwritten by 7, giving one call with 7
  // rather than two calls or a sum of 12.
  local->EarnReward(Reward{"points", 5});
  local->EarnReward(Reward{"points", 7});  // a second event before the frame replaces the first
  EXPECT_EQ(calls, 0) << "nothing is called from the service's event";
  // Unlike the interstitial, this unit reloads directly in the close event, so the count rises
  // before any frame runs.
  int loads = LoadsOf("rewarded");
  local->CloseShownAd();
  EXPECT_EQ(LoadsOf("rewarded"), loads + 1) << "the close starts the next load";
  Frames(1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(amount, 7);
  EXPECT_TRUE(log.Contains("Reward!"));
  // The held reward is used up by its call, so later frames must not deliver it again.
  Frames(3);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(u.rewarded->Loaded()) << "the next video is ready";
}

TEST_F(AdsTest, RewardRecordedInsideAFrameWaitsForTheNext) {
  Units u = Build(true);
  int calls = 0;
  int64_t calledIn = -1;
  u.rewarded->Show([&](Object*, const Reward&) {
    ++calls;
    calledIn = Time::FrameCount();
  });
  // The reward arrives during a frame, before the unit's Update.
  struct Earner : Behaviour {
    LocalAdsSdk* sdk = nullptr;
    int64_t earnedIn = -1;
    void Update() override {
      if (earnedIn < 0 && sdk->EarnReward()) earnedIn = Time::FrameCount();
    }
  };
  GameObject* e = world.CreateDormant(world.ActiveScene(), "Earner");
  auto* earner = e->AddComponent<Earner>();
  earner->sdk = local;
  world.Awaken(e);
  Frames(3);
  // Without this check a reward that was not earned would leave -1 in place and blur the
  // comparison below.
  ASSERT_GE(earner->earnedIn, 0);
  EXPECT_EQ(calls, 1);
  // Earned in frame N, the reward is delivered in frame N + 1, even if the unit still updates in
  // frame N.
  EXPECT_EQ(calledIn, earner->earnedIn + 1);
}

TEST_F(AdsTest, ClosedWithoutARewardNeverCalls) {
  Units u = Build(true);
  bool called = false;
  u.rewarded->Show([&](Object*, const Reward&) { called = true; });
  local->CloseShownAd();
  // Leaves several frames in which a wrongly recorded reward would be delivered.
  Frames(3);
  EXPECT_FALSE(called);
  EXPECT_FALSE(log.Contains("Reward!"));
}

TEST_F(AdsTest, RewardedShowWhileNotLoadedKeepsNoCallback) {
  local->FailLoads = true;
  Units u = Build(true);
  EXPECT_TRUE(log.Contains("interstitial ad failed to load an ad with error : No fill."));
  EXPECT_FALSE(u.rewarded->Loaded());
  bool called = false;
  // A refused Show must also drop the callback, or it could be run for a later reward.
  EXPECT_FALSE(u.rewarded->Show([&](Object*, const Reward&) { called = true; }));
  Frames(2);
  EXPECT_FALSE(called);
}

TEST_F(AdsTest, RewardedShowFailureIsLoggedAndNotReloaded) {
  Units u = Build(true);
  local->FailShows = true;
  int loads = LoadsOf("rewarded");
  // As with the interstitial, true only says the ad was asked to show. Here a failure is not
  // handled as a close, so the load count must stay the same.
  EXPECT_TRUE(u.rewarded->Show([](Object*, const Reward&) {}));
  EXPECT_TRUE(
      log.Contains("Rewarded interstitial ad failed to open full screen content with error : ", LogLevel::Error));
  Frames(2);
  EXPECT_EQ(LoadsOf("rewarded"), loads);
}

TEST_F(AdsTest, OnlyOneRewardedUnit) {
  GameObject* root = world.CreateDormant(world.ActiveScene(), "TorvoAds");
  ads = root->AddComponent<TorvoAds>();
  adsRef = ads;
  TorvoAdsRewardedVideo* r[2];
  for (int i = 0; i < 2; ++i) {
    r[i] = world.CreateDormant(world.ActiveScene(), "R" + std::to_string(i), root->transform())
               ->AddComponent<TorvoAdsRewardedVideo>();
    r[i]->AdUnits = {{P::Android, "live", "test"}};
    // Keeps both units on, so the second is turned away for being a duplicate and not by the
    // start-up pass.
    r[i]->SetCanBeDisabled(false);
  }
  world.Awaken(root);
  EXPECT_TRUE(log.Contains("TorvoAdsRewardedVideo: Only one instance allowed.", LogLevel::Error));
  // The units wake in the order they were created, so r[0] registers first and stays the primary
  // one.
  EXPECT_EQ(TorvoAdsRewardedVideo::PrimaryAd(), r[0]);
}

TEST_F(AdsTest, DisableAdUnitsSwitchesOffWhatMayBe) {
  Units u = Build(true);
  // A plain unit that may not be switched off stays on.
  auto* plain = world.CreateDormant(world.PersistentScene(), "Plain", ads->transform())->AddComponent<TorvoAdsUnit>();
  plain->SetCanBeDisabled(false);
  world.Awaken(plain->gameObject());
  // Build made these two non-switchable to get them past start-up; the flag is set back so that
  // the call below may act on them.
  u.banner->SetCanBeDisabled(true);
  u.inter->SetCanBeDisabled(true);
  EXPECT_TRUE(u.rewarded->GetCanBeDisabled()) << "its own initialisation makes it switchable again";
  // The pass reads the flag of each unit under the wrapper, so the plain unit added later is
  // visited too but left on.
  ads->DisableAdUnits();
  EXPECT_TRUE(u.banner->GetHasBeenDisabled());
  EXPECT_FALSE(u.banner->HasView()) << "the banner released its view";
  EXPECT_TRUE(u.inter->GetHasBeenDisabled());
  EXPECT_FALSE(u.inter->Loaded());
  EXPECT_TRUE(u.rewarded->GetHasBeenDisabled());
  EXPECT_FALSE(u.rewarded->Loaded());
  EXPECT_EQ(TorvoAdsRewardedVideo::PrimaryAd(), u.rewarded) << "switching off does not unregister";
  EXPECT_FALSE(plain->GetHasBeenDisabled());
}

TEST_F(AdsTest, TheDemoBannerStaysAcrossSceneChanges) {
  zb::RegisterUiComponents(ComponentRegistry::Global());
  game::RegisterGameComponents(ComponentRegistry::Global());
  // Must be set before Build, because the banner strip is drawn while the banner unit wakes.
  local->DrawPlaceholders = true;
  Units u = Build(true);
  ASSERT_NE(world.Find(LocalAdsSdk::kBannerPrefab), nullptr);
  for (const char* scene : {"Splash", "Menu"}) {
    auto op = world.LoadSceneImmediate(scene);
    // A scene that failed to load would leave the old objects standing and let the checks below
    // pass for the wrong reason.
    ASSERT_FALSE(op->failed) << op->error;
    Frames(2);
    // Looked up afresh after each load instead of relying on a pointer from before it.
    GameObject* strip = world.Find(LocalAdsSdk::kBannerPrefab);
    ASSERT_NE(strip, nullptr) << "the banner the wrapper counts as shown is still drawn in " << scene;
    EXPECT_TRUE(strip->activeInHierarchy());
  }
  GameObject* strip = world.Find(LocalAdsSdk::kBannerPrefab);
  u.banner->Hide();
  EXPECT_FALSE(strip->activeSelf()) << "and the wrapper still hides it";
}

TEST_F(AdsTest, DemoPlaceholdersAreDrawnByTheGameAndAnswerTheirButtons) {
  zb::RegisterUiComponents(ComponentRegistry::Global());
  game::RegisterGameComponents(ComponentRegistry::Global());
  local->DrawPlaceholders = true;
  Units u = Build(true);
  GameObject* strip = world.Find(LocalAdsSdk::kBannerPrefab);
  ASSERT_NE(strip, nullptr) << "the banner strip shows";
  // Searches inactive objects too, since the interstitial card keeps its reward button but hides
  // it.
  auto findButton = [](GameObject* root, const char* name) -> Button* {
    for (Button* b : root->GetComponentsInChildren<Button>(true))
      if (b->gameObject()->name == name) return b;
    return nullptr;
  };
  // Rewarded card: watch to the end, then the reward a frame later.
  int rewards = 0;
  ASSERT_TRUE(u.rewarded->Show([&](Object*, const Reward&) { ++rewards; }));
  GameObject* card = world.Find(LocalAdsSdk::kCardPrefab);
  ASSERT_NE(card, nullptr);
  Button* reward = findButton(card, "BtnReward");
  ASSERT_NE(reward, nullptr);
  EXPECT_TRUE(reward->gameObject()->activeSelf());
  // One press both earns the reward and closes the card; the frames then deliver the reward and
  // finish removing the card.
  reward->Press();
  Frames(2);
  EXPECT_EQ(rewards, 1);
  EXPECT_EQ(world.Find(LocalAdsSdk::kCardPrefab), nullptr) << "the card closed";
  // Interstitial card: no reward button; Close restores the sound next frame.
  u.inter->IgnoreFirstShowCall = false;
  ASSERT_TRUE(u.inter->Show());
  // The rewarded card is gone by now, so the same name finds the one made for the interstitial.
  card = world.Find(LocalAdsSdk::kCardPrefab);
  ASSERT_NE(card, nullptr);
  // The button is expected to exist but be inactive; a lookup of active objects alone would return
  // null here.
  EXPECT_FALSE(findButton(card, "BtnReward")->gameObject()->activeSelf());
  findButton(card, "BtnClose")->Press();
  Frames(1);
  EXPECT_FLOAT_EQ(AudioListener::GetVolume(), 0.8f);
}

// The start buttons, the pause button and the game-over screen ask the
// primary interstitial in turn: its pacing decides, the callers just ask.
TEST_F(AdsTest, StartButtonsPauseAndGameOverAskThePrimaryInterstitial) {
  Units u = Build(/*keepOn=*/true);
  ASSERT_EQ(TorvoAdsInterstitial::PrimaryAd(), u.inter);
  // The dormant parent holds all three screens back so that they wake together.
  GameObject* screens = world.CreateDormant(world.ActiveScene(), "Screens");
  MenuStart* start = world.CreateDormant(world.ActiveScene(), "Start", screens->transform())->AddComponent<MenuStart>();
  GameplayMenu* hud =
      world.CreateDormant(world.ActiveScene(), "Hud", screens->transform())->AddComponent<GameplayMenu>();
  GameOverMenu* over =
      world.CreateDormant(world.ActiveScene(), "Over", screens->transform())->AddComponent<GameOverMenu>();
  world.Awaken(screens);
  Frames(1);

  // Which screen asks does not matter: the swallowed call and the pause belong to the unit, so
  // this ask uses up the first call for the other screens as well.
  start->Singleplayer();
  EXPECT_TRUE(log.Contains("Skipping first Show() call")) << "the first ask is swallowed";
  EXPECT_EQ(local->FullScreenShows, 0);

  hud->ShowPauseMenu();
  EXPECT_EQ(local->FullScreenShows, 1) << "the second ask shows at once";
  EXPECT_FLOAT_EQ(AudioListener::GetVolume(), 0.0f);
  ASSERT_TRUE(local->CloseShownAd());
  // The volume comes back in a frame after the close, and the next interstitial is loaded then
  // too, ready for the later ask.
  Frames(2);
  EXPECT_FLOAT_EQ(AudioListener::GetVolume(), 0.8f);

  over->Show();
  // Only fractions of a second have passed since the ad, far below the 180-second minimum, so the
  // count stays at 1.
  EXPECT_EQ(local->FullScreenShows, 1) << "within the pause after an ad";
  EXPECT_TRUE(log.Contains("MeetsTime false"));
  Frames(300, 1.0f);  // past the longest pause
  // More than 300 seconds have passed since the first ad, so whichever pause was drawn is over.
  over->Show();
  EXPECT_EQ(local->FullScreenShows, 2);
  local->CloseShownAd();
  Frames(2);
}

TEST_F(AdsTest, WithTheShippedSettingsTheCallersShowNothing) {
  // With the units left switchable the start-up pass turns them off, and no primary interstitial
  // is registered for the screens to ask.
  Build(/*keepOn=*/false);
  GameObject* screens = world.CreateDormant(world.ActiveScene(), "Screens");
  MenuStart* start = world.CreateDormant(world.ActiveScene(), "Start", screens->transform())->AddComponent<MenuStart>();
  GameplayMenu* hud =
      world.CreateDormant(world.ActiveScene(), "Hud", screens->transform())->AddComponent<GameplayMenu>();
  world.Awaken(screens);
  start->Singleplayer();
  start->Show();
  // Several asks are made, because a single one could also come to nothing through the swallowed
  // first call.
  start->Singleplayer();
  hud->ShowPauseMenu();
  EXPECT_EQ(local->FullScreenShows, 0);
  EXPECT_FALSE(log.Contains("Skipping first Show() call")) << "no unit was even asked";
  // The sound is muted only when an ad is shown, so it must still be at the level set in SetUp.
  EXPECT_FLOAT_EQ(AudioListener::GetVolume(), 0.8f);
}

}  // namespace

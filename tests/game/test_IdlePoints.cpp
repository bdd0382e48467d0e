// Idle points on return (offers at 600, 601, 700 s, one day and 30 hours),
// the double-with-video path, and the 25-step collection with its sounds
// and level-up.
#include "test_ConsentFixture.h"
#include "test_MenuFixture.h"

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioClipLibrary.h"
#include "engine/audio/AudioDevice.h"
#include "engine/audio/AudioToolkit.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "engine/ui/Slider.h"
#include "game/ads/LocalAdsSdk.h"
#include "game/ads/TorvoAds.h"
#include "game/ads/TorvoAdsRewardedVideo.h"
#include "game/progression/GameSettings.h"
#include "game/progression/MenuCollectPoints.h"
#include "game/progression/MenuIdlePoints.h"
#include "game/progression/Utility.h"

using namespace zb;
using namespace zb::game;
using namespace zb::game::testing;

namespace {

using Ex = GameSettings::Experience;

// Tests the points earned while away: the offer, its doubling through a rewarded video, and the
// stepwise collection that follows. The fixture builds both screens by hand under a dormant
// canvas, wires their fields and wakes the canvas once. A test saves a login, moves the clock on
// and calls Show, then picks one of the two collect paths; either path closes the offer and
// records a new login. Frames then run until the collection screen switches itself off. Later
// classes add an audio device for counting sounds and repeat the flow in the loaded menu.
class IdlePointsTest : public FrontFixture {
 protected:
  void SetUp() override {
    FrontFixture::SetUp();
    Scene& s = world.ActiveScene();
    GameObject* canvas = world.CreateDormant(s, "Canvas");
    GameObject* idleObj = world.CreateDormant(s, "IdlePoints", canvas->transform());
    // Both screens are inactive in their own right, so waking the canvas does not open them; they
    // open only when a test or the code under test activates them.
    idleObj->SetActive(false);
    GameObject* collectObj = world.CreateDormant(s, "CollectPoints", canvas->transform());
    collectObj->SetActive(false);
    idle = idleObj->AddComponent<MenuIdlePoints>();
    collect = collectObj->AddComponent<MenuCollectPoints>();
    idle->CollectPoints = collect;
    idle->TxtIdleTime = world.CreateDormant(s, "Time", idleObj->transform())->AddComponent<Label>();
    idle->TxtIdlePoints = world.CreateDormant(s, "Points", idleObj->transform())->AddComponent<Label>();
    idle->BtnCollectRewarded = world.CreateDormant(s, "Double", idleObj->transform())->AddComponent<Button>();
    collect->TxtPoints = world.CreateDormant(s, "Pts", collectObj->transform())->AddComponent<Label>();
    collect->TxtLevel = world.CreateDormant(s, "Lvl", collectObj->transform())->AddComponent<Label>();
    collect->SliderProgress = world.CreateDormant(s, "Bar", collectObj->transform())->AddComponent<Slider>();
    world.Awaken(canvas);
  }
  // The login is saved before the clock moves; the other way round the time away would be zero.
  void AwaySeconds(int64_t seconds) {
    GameSettings::Session::SaveLastLogin();
    Clock::Advance(seconds * Utility::kTicksPerSecond);
  }
  /// Runs frames until the collection closes (bounded).
  int CollectToTheEnd(float dt = 0.02f) {
    int n = 0;
    // The bound ends the loop even if the screen never closes. A return of 1000 may therefore mean
    // it is still open, so a caller that cares checks activeSelf afterwards.
    while (collect->gameObject()->activeSelf() && n < 1000) {
      world.Frame(dt);
      ++n;
    }
    return n;
  }

  MenuIdlePoints* idle = nullptr;
  MenuCollectPoints* collect = nullptr;
};

TEST_F(IdlePointsTest, OffersByTimeAway) {
  // The points are seconds / 400: 601 / 400 = 1.5025, 700 / 400 = 1.75 and 86400 / 400 = 216.
  // Thirty hours pays the same 216, because time counts only up to one day. Exactly 600 seconds is
  // still too short for an offer.
  struct Case {
    int64_t seconds;
    bool shown;
    const char* time;
    const char* points;
  } cases[] = {
      {600, false, "", ""},
      {601, true, "10m 1s", "1.5025"},
      {700, true, "11m 40s", "1.75"},
      {86'400, true, "1d  (MAX)", "216"},
      {30 * 3600, true, "1d  (MAX)", "216"},
  };
  for (const Case& c : cases) {
    Clock::SetFixed(Clock::TicksFromCivil(2026, 12, 22, 12, 0, 0));
    // Closing first means an active screen after Show was opened by this case and not left over
    // from the one before.
    idle->Close();
    // The one-day and thirty-hour cases expect the same texts, so without blanking them the second
    // could pass on what the first wrote.
    idle->TxtIdleTime->Text = "";
    idle->TxtIdlePoints->Text = "";
    AwaySeconds(c.seconds);
    idle->Show();
    EXPECT_EQ(idle->gameObject()->activeSelf(), c.shown) << c.seconds;
    if (!c.shown) {
      // A refused offer still records a login inside Show; with the clock at the same tick, the
      // time away reads exactly zero.
      EXPECT_EQ(GameSettings::Session::OfflineSeconds(), 0.0f) << "the last login was reset";
      continue;
    }
    EXPECT_EQ(idle->TxtIdleTime->Text, c.time) << c.seconds;
    EXPECT_EQ(idle->TxtIdlePoints->Text, c.points) << c.seconds;
  }
  EXPECT_FLOAT_EQ(MenuIdlePoints::PointsFor(601 * Utility::kTicksPerSecond), 1.5025f);
  // Capped at one day this is 216, and twice that is what the video would pay.
  EXPECT_FLOAT_EQ(MenuIdlePoints::PointsFor(30LL * 3600 * Utility::kTicksPerSecond) * 2, 432.0f);
  // 10 / 400 = 0.025 is raised to 1. The 600-second threshold is not part of PointsFor; it shows
  // only in whether the screen opens.
  EXPECT_FLOAT_EQ(MenuIdlePoints::PointsFor(10 * Utility::kTicksPerSecond), 1.0f) << "at least one point";
}

TEST_F(IdlePointsTest, CollectAsIsEarnsInTwentyFiveStepsAndRecordsTheLogin) {
  AwaySeconds(4000);  // 10 points
  idle->Show();
  ASSERT_TRUE(idle->gameObject()->activeSelf());
  idle->CollectNoReward();
  EXPECT_FALSE(idle->gameObject()->activeSelf());
  EXPECT_EQ(GameSettings::Session::OfflineSeconds(), 0.0f);
  EXPECT_TRUE(collect->gameObject()->activeSelf());
  int frames = CollectToTheEnd();
  // A lower bound only: 25 steps of 0.4 points each are expected to take at least one frame
  // apiece.
  EXPECT_GE(frames, 25);
  EXPECT_FALSE(collect->gameObject()->activeSelf()) << "closes itself";
  EXPECT_NEAR(Ex::CurrentPoints(), 10.0f, 1e-4f);
  // The text shows whole numbers, the level's 83.33 points as 83, while the bar below is compared
  // with the unrounded size.
  EXPECT_EQ(collect->TxtPoints->Text, "10/83");
  EXPECT_EQ(collect->TxtLevel->Text, "1");
  EXPECT_NEAR(collect->SliderProgress->Value, 10.0f / Ex::PointsInThisLevel(), 1e-5f);
}

TEST_F(IdlePointsTest, TheDoubleButtonFollowsTheRewardedVideo) {
  // Activated directly and not through Show, since this part is about the button alone and needs
  // no time away.
  idle->gameObject()->SetActive(true);
  EXPECT_FALSE(idle->BtnCollectRewarded->Interactable) << "not interactable when the screen is created";
  Frames(2);
  EXPECT_FALSE(idle->BtnCollectRewarded->Interactable) << "no rewarded unit: keeps its state";

  // A wrapper whose rewarded unit stays on, over the local service.
  auto sdk = std::make_unique<LocalAdsSdk>();
  // Taken before the ownership moves into SetCurrent. The pointer serves to play the service's
  // side of the video and must not be used once the old service is put back at the end.
  LocalAdsSdk* local = sdk.get();
  auto old = AdsSdk::SetCurrent(std::move(sdk));
  GameObject* root = world.CreateDormant(world.ActiveScene(), "TorvoAds");
  root->AddComponent<TorvoAds>();
  auto* rv =
      world.CreateDormant(world.ActiveScene(), "Rewarded", root->transform())->AddComponent<TorvoAdsRewardedVideo>();
  // The unit is set while the tree is still dormant, so it is in place when the wrapper wakes.
  rv->AdUnits = {{TorvoAdsUnit::EEPlatform::Android, "live", "test"}};
  rv->SetCanBeDisabled(false);
  world.Awaken(root);
  Frames(1);
  EXPECT_TRUE(idle->BtnCollectRewarded->Interactable);

  AwaySeconds(4000);
  idle->Show();
  idle->CollectRewarded();
  EXPECT_FALSE(idle->gameObject()->activeSelf());
  EXPECT_EQ(GameSettings::Session::OfflineSeconds(), 0.0f) << "the offer is gone";
  EXPECT_FALSE(collect->gameObject()->activeSelf()) << "nothing is collected before the reward";
  // The reward is earned first and the ad closed after it. The collection is looked for only after
  // one more frame, so a change that delays it further will show here.
  local->EarnReward();
  local->CloseShownAd();
  Frames(1);
  EXPECT_TRUE(collect->gameObject()->activeSelf());
  CollectToTheEnd();
  EXPECT_NEAR(Ex::CurrentPoints(), 20.0f, 1e-4f) << "doubled";

  world.LoadSceneImmediate("Menu");
  // The wrapper is destroyed and a frame run before the old service returns, so that it is gone
  // before the local service it was using.
  World::Destroy(root);
  Frames(1);
  AdsSdk::SetCurrent(std::move(old));
}

TEST_F(IdlePointsTest, DoubleWithoutAVideoCollectsNothing) {
  AwaySeconds(4000);
  idle->Show();
  idle->CollectRewarded();
  Frames(5);
  EXPECT_FALSE(collect->gameObject()->activeSelf());
  EXPECT_EQ(Ex::CurrentPoints(), 0.0f);
  // The offer is spent even though nothing was paid out: CollectRewarded records the login whether
  // or not a video can be shown.
  EXPECT_EQ(GameSettings::Session::OfflineSeconds(), 0.0f);
}

class CollectSoundsTest : public IdlePointsTest {
 protected:
  void SetUp() override {
    IdlePointsTest::SetUp();
    AudioDeviceConfig cfg;
    cfg.backend = AudioBackend::Loopback;
    audio = std::make_unique<AudioDevice>(world, cfg);
    // Ten seconds long, so every play is still sounding at the end.
    AudioClipLibrary::Add(AudioClip::FromSamples("long", std::vector<int16_t>(441000, 500), 1, 44100));
  }
  void TearDown() override {
    // The device was built on the world and plays the registered clips, so it goes first, before
    // the clips are cleared and the base fixture is torn down.
    audio.reset();
    AudioToolkit::ClearItems();
    AudioClipLibrary::Clear();
    IdlePointsTest::TearDown();
  }
  // With a single item registered, PlayingOneShots counts that sound alone; the other names the
  // collection asks for have no item and add nothing.
  void OnlyItem(const char* name) {
    AudioToolkit::ClearItems();
    AudioItem item;
    item.name = name;
    item.clips = {"long"};
    AudioToolkit::AddItem(item);
  }
  std::unique_ptr<AudioDevice> audio;
};

TEST_F(CollectSoundsTest, OneHundredPointsAtLevelOneLevelUpOnTheTwentyFirstStep) {
  OnlyItem("UI_Level_Up");
  int levelUpStep = -1;
  // 100 points in 25 steps are 4 a step. Twenty steps make 80, the next makes 84 and passes the
  // 83.33 of level one.
  collect->Init(100, false);
  for (int i = 0; i < 1000 && collect->gameObject()->activeSelf(); ++i) {
    world.Frame(0.02f);
    if (levelUpStep < 0 && Ex::CurrentLevelRaw() == 2) levelUpStep = i;
  }
  EXPECT_EQ(audio->PlayingOneShots(), 1) << "one level-up sound";
  EXPECT_EQ(Ex::CurrentLevelRaw(), 2);
  // Points count from the start of the current level, so about 100 - 83.33 = 16.67 remain after
  // the level-up.
  EXPECT_NEAR(Ex::CurrentPoints(), 100.0f - Ex::PointsForLevel(1), 1e-3f);
  EXPECT_EQ(collect->TxtLevel->Text, "2");
  // The index counts frames from zero, so step 21 falls on 20, or on 19 if the first step already
  // ran inside Init.
  EXPECT_GE(levelUpStep, 19) << "the 21st step crosses 83.33";
}

TEST_F(CollectSoundsTest, EveryStepPlaysAPointSound) {
  OnlyItem("UI_Gain_Point");
  // Ten points are 0.4 a step, so a sound is expected even from a step that adds less than a whole
  // point, and no level-up comes into it.
  collect->Init(10, false);
  CollectToTheEnd();
  EXPECT_EQ(audio->PlayingOneShots(), 25);
}

// ---- In the real menu -------------------------------------------------------------

class MenuIdlePointsTest : public MenuFixture {};

TEST_F(MenuIdlePointsTest, EveryMenuLoadAsksAndTheCollectButtonPoursThePointsIn) {
  struct Case {
    int64_t seconds;
    bool shown;
  } cases[] = {{600, false}, {700, true}};
  for (const Case& c : cases) {
    // Wipes the stored points and logins, so the second case starts from zero and 1.75 is its
    // whole total.
    SettingsStore::Main().DeleteAll();
    const int64_t now = Clock::NowTicks();
    // The clock is set back just long enough to save a login in the past, then restored, so the
    // menu loads at the same moment in both cases.
    Clock::SetFixed(now - c.seconds * Utility::kTicksPerSecond);
    GameSettings::Session::SaveLastLogin();
    Clock::SetFixed(now);
    LoadMenu();
    EXPECT_EQ(Active("Menu/Canvas/IdlePoints"), c.shown) << c.seconds;
    EXPECT_TRUE(Active("Menu/Canvas/Start")) << "the start screen is up behind it";
    // After 600 seconds the load itself must have saved a new login, which leaves less than a
    // second. When the offer is shown, this sets only an upper limit.
    EXPECT_LT(GameSettings::Session::OfflineSeconds(), c.shown ? c.seconds + 1.0f : 1.0f) << c.seconds;
    if (!c.shown) continue;
    EXPECT_EQ(Get<Label>("Menu/Canvas/IdlePoints/Card/TxtIdlePoints")->Text, "1.75");
    EXPECT_EQ(Get<Label>("Menu/Canvas/IdlePoints/Card/TxtIdleTime")->Text, "11m 40s");
    EXPECT_FALSE(Get<Button>("Menu/Canvas/IdlePoints/Card/CollectRewarded")->Interactable)
        << "no rewarded video is registered";

    ASSERT_TRUE(ClickPath("Menu/Canvas/IdlePoints/Card/CollectNoReward"));
    EXPECT_FALSE(Active("Menu/Canvas/IdlePoints"));
    EXPECT_TRUE(Active("Menu/Canvas/CollectPoints"));
    EXPECT_LT(GameSettings::Session::OfflineSeconds(), 1.0f) << "the offer is used up";
    RunSeconds(3.0f, 0.02f);
    EXPECT_FALSE(Active("Menu/Canvas/CollectPoints")) << "closes itself";
    EXPECT_NEAR(GameSettings::Experience::CurrentPoints(), 1.75f, 1e-4f);
    // The stored 1.75 is rounded to 2 for display only; the check above shows that the fraction is
    // kept.
    EXPECT_EQ(Get<Label>("Menu/Canvas/CollectPoints/Card/TxtPoints")->Text,
              "2/" + std::to_string(static_cast<int>(GameSettings::Experience::PointsInThisLevelRounded())));
  }
}

}  // namespace

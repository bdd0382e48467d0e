// The score panel's count-up and pulse, its clock, and the experience
// display's refresh rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SessionFixture.h"
#include "engine/ui/Label.h"
#include "engine/ui/Slider.h"
#include "game/progression/ExperiencStats.h"
#include "game/progression/GameSettings.h"
#include "game/progression/GameStats.h"

using namespace zb;
using namespace zb::game;
using zb::game::testing::SessionFixture;

namespace {

constexpr float kFrame60 = 1.0f / 60.0f;
// The size the pulse starts from and has to return to; its peak is 1.35 times this, so 54.
constexpr float kStartFont = 40.0f;

/// A level whose HUD holds a score panel with a clock panel.
class GameStatsTest : public SessionFixture {
 protected:
  // Wires the labels and panels while the objects are still dormant, so the panel already has its
  // fields when Awaken runs. The tests use mode 0 for a game without a clock and mode 1 for one
  // with it. The single frame at the end gives the panel its first update, which writes the score
  // text.
  void Build(int mode) {
    EnterOfflineRoom(mode);
    GameObject* hud = world.CreateDormant(world.ActiveScene(), "Stats");
    GameObject* scoreObj = world.CreateDormant(world.ActiveScene(), "Score", hud->transform());
    score = scoreObj->AddComponent<Label>();
    score->FontSize = kStartFont;
    // A marker no update would write, so a test can tell an untouched label from a written one.
    score->Text = "unset";
    timePanel = world.CreateDormant(world.ActiveScene(), "TimePanel", hud->transform());
    clock = world.CreateDormant(world.ActiveScene(), "Time", timePanel->transform())->AddComponent<Label>();
    clock->Text = "unset";
    stats = hud->AddComponent<GameStats>();
    stats->TxtScore = score;
    stats->TxtTime = clock;
    stats->TimeStats = timePanel;
    world.Awaken(hud);
    BuildLevel();
    Frames(1, kFrame60);
  }
  GameMode* Mode() const { return modeManager->ActiveGameMode(); }

  /// Runs frames at 60 fps until the pulse ends, recording text and size.
  void RecordPulse(std::vector<int>& texts, std::vector<float>& sizes, int maxFrames = 120) {
    // The cap of 120 frames is two seconds, about three times the pulse's length, so a pulse that
    // never ends fails the test instead of hanging it.
    for (int i = 0; i < maxFrames && stats->IsPulsing(); ++i) {
      world.Frame(kFrame60);
      texts.push_back(std::stoi(score->Text));
      sizes.push_back(score->FontSize);
    }
  }

  Label* score = nullptr;
  Label* clock = nullptr;
  GameObject* timePanel = nullptr;
  GameStats* stats = nullptr;
};

}  // namespace

// The shown score moves at 200 points a second, and the result is cut after the step is applied.
// That makes the two directions differ at 60 frames: up from 0 gives 3.33 and shows 3, down from
// 100 gives 96.67 and shows 96, a move of 4.
TEST(GameStatsRule, CountUpStepsAreCutToWholePoints) {
  EXPECT_EQ(GameStats::CountUp(0, 100, kFrame60), 3) << "200/60 = 3.33 cut to 3";
  EXPECT_EQ(GameStats::CountUp(99, 100, kFrame60), 100) << "within one step: lands exactly";
  // 200 * 0.004 is 0.8 of a point, which the cut takes back to 0.
  EXPECT_EQ(GameStats::CountUp(0, 100, 0.004f), 0) << "a step below one point never moves";
  EXPECT_EQ(GameStats::CountUp(50, 50, 0.1f), 50);
  EXPECT_EQ(GameStats::CountUp(100, 0, kFrame60), 96) << "a lower score counts down: 96.67 cut towards zero";
}

// Rounding halves up would give 113 and 103 in the first two cases; the third gives 108 under
// either rule.
TEST(GameStatsRule, PulseScoreRoundsHalvesToEven) {
  EXPECT_EQ(GameStats::PulseScore(100, 125, 0.5f), 112) << "112.5 goes to the even 112";
  EXPECT_EQ(GameStats::PulseScore(100, 125, 0.1f), 102) << "102.5 goes to 102";
  EXPECT_EQ(GameStats::PulseScore(100, 125, 0.3f), 108) << "107.5 goes to 108";
  EXPECT_EQ(GameStats::PulseScore(100, 125, 1.0f), 125);
}

TEST_F(GameStatsTest, TheShownScoreClimbsThreeAFrameAtSixtyFramesThenLandsExactly) {
  Build(0);
  EXPECT_EQ(score->Text, "0") << "the first frame always writes the text";
  Mode()->AddScore(100);  // straight into the mode: no pulse
  std::vector<int> shown;
  for (int i = 0; i < 40; ++i) {
    world.Frame(kFrame60);
    shown.push_back(stats->VisualScore());
  }
  // The lost fraction is not carried over: 33 frames reach 99, where the last point is less than a
  // step and the 34th frame lands on 100. The remaining frames check that it stays there.
  for (int i = 0; i < 33; ++i) EXPECT_EQ(shown[i], 3 * (i + 1)) << "frame " << i;
  EXPECT_EQ(shown[33], 100);
  EXPECT_EQ(shown.back(), 100);
  EXPECT_EQ(score->Text, "100");
}

TEST_F(GameStatsTest, ShortFramesLeaveTheShownScoreWhereItWas) {
  Build(0);
  Mode()->AddScore(50);
  // Ten frames of 0.8 would add up to 8 points if fractions were kept between frames.
  for (int i = 0; i < 10; ++i) world.Frame(0.004f);
  EXPECT_EQ(stats->VisualScore(), 0);
  EXPECT_EQ(score->Text, "0");
}

TEST_F(GameStatsTest, AddScorePulsesTheTextWhileCountingFromOldToNew) {
  Build(1);
  Mode()->AddScore(100);
  // The plain count-up needs 34 frames for 100 points, so 60 let it settle before the pulse
  // starts.
  Frames(60, kFrame60);
  ASSERT_EQ(score->Text, "100");

  stats->AddScore(25);
  // The mode holds the full sum at once; only the label lags behind while the pulse runs.
  EXPECT_EQ(Mode()->GetScore(), 125);
  std::vector<int> texts;
  std::vector<float> sizes;
  RecordPulse(texts, sizes);
  ASSERT_FALSE(stats->IsPulsing()) << "the pulse ends after about two thirds of a second";
  // Two thirds of a second is 40 frames at this rate, with two frames of slack either way.
  EXPECT_GE(texts.size(), 38u);
  EXPECT_LE(texts.size(), 42u);
  EXPECT_TRUE(std::is_sorted(texts.begin(), texts.end())) << "counts up, never down";
  EXPECT_GE(texts.front(), 100);
  EXPECT_EQ(texts.back(), 125);
  const float peak = *std::max_element(sizes.begin(), sizes.end());
  EXPECT_NEAR(peak, 1.35f * kStartFont, 0.01f);
  EXPECT_FLOAT_EQ(score->FontSize, kStartFont) << "back to the start size";
  // The peak sits between the growing and the shrinking halves.
  const auto peakAt = std::max_element(sizes.begin(), sizes.end()) - sizes.begin();
  // The extra 1 puts the end of the range past the peak, so the peak itself is checked too.
  EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.begin() + peakAt + 1));
}

TEST_F(GameStatsTest, ASecondAddScoreRestartsThePulseFromTheNewScore) {
  Build(1);
  stats->AddScore(25);
  // Three frames leave the first pulse under way, with the label still short of 25.
  Frames(3, kFrame60);
  stats->AddScore(25);
  EXPECT_EQ(Mode()->GetScore(), 50);
  std::vector<int> texts;
  std::vector<float> sizes;
  RecordPulse(texts, sizes);
  ASSERT_FALSE(texts.empty());
  EXPECT_GE(texts.front(), 25) << "the second pulse counts from the score after the first call";
  EXPECT_LE(texts.front(), 30) << "and starts near it, not near the first pulse's end";
  EXPECT_EQ(texts.back(), 50);
  EXPECT_LT(sizes.front(), kStartFont * 1.1f) << "restarted from the normal size";
  EXPECT_FLOAT_EQ(score->FontSize, kStartFont);
}

TEST_F(GameStatsTest, AModeWithoutTimeHidesTheClockAndNeverWritesIt) {
  Build(0);
  Frames(10, kFrame60);
  EXPECT_FALSE(timePanel->activeSelf());
  EXPECT_EQ(clock->Text, "unset");
}

TEST_F(GameStatsTest, AModeWithTimeShowsItsClockText) {
  Build(1);
  Frames(30, kFrame60);
  EXPECT_TRUE(timePanel->activeSelf());
  EXPECT_EQ(clock->Text, Mode()->GetTimeStr());
  EXPECT_NE(clock->Text, "unset");
}

TEST_F(GameStatsTest, AddScoreReachesTheActiveModeEvenWithoutLabels) {
  Build(1);
  // Only the score label is taken away; the clock label stays set, and the frames below run the
  // panel's update without a score text.
  stats->TxtScore = nullptr;
  stats->AddScore(25);
  Frames(60, kFrame60);
  EXPECT_EQ(Mode()->GetScore(), 25);
}

// --- Experience display ------------------------------------------------------------------

namespace {

class ExperienceStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A new in-memory store holds no progress, so each test starts at raw level 1 with 0 points.
    // The previous main store is kept to be put back in TearDown.
    m_oldStore = SettingsStore::SetMain(SettingsStore::OpenInMemory());
    root = world.CreateDormant(world.ActiveScene(), "Experience");
    points = world.CreateDormant(world.ActiveScene(), "Points", root->transform())->AddComponent<Label>();
    level = world.CreateDormant(world.ActiveScene(), "Level", root->transform())->AddComponent<Label>();
    bar = world.CreateDormant(world.ActiveScene(), "Bar", root->transform())->AddComponent<Slider>();
    display = root->AddComponent<ExperiencStats>();
    display->TxtExperiencePoints = points;
    display->TxtLevel = level;
    display->SliderExperiencePoints = bar;
  }
  void TearDown() override { SettingsStore::SetMain(std::move(m_oldStore)); }

  World world;
  GameObject* root = nullptr;
  Label* points = nullptr;
  Label* level = nullptr;
  Slider* bar = nullptr;
  ExperiencStats* display = nullptr;

 private:
  std::unique_ptr<SettingsStore> m_oldStore;
};

using Xp = GameSettings::Experience;

}  // namespace

TEST_F(ExperienceStatsTest, RefreshesOnCreationAndOnEveryChangeWhileEnabled) {
  world.Awaken(root);
  // The text shows the rounded threshold, while the slider's maximum below takes the unrounded
  // 83.333336.
  EXPECT_EQ(points->Text, "0/83");
  EXPECT_EQ(level->Text, "176") << "the boosted level";
  Xp::EarnPoints(17);
  EXPECT_EQ(points->Text, "17/83");
  EXPECT_FLOAT_EQ(bar->MaxValue, Xp::PointsInThisLevel());
  EXPECT_FLOAT_EQ(bar->Value, 17.0f);
}

TEST_F(ExperienceStatsTest, TheLevelTextIsWrittenOnlyWhenTheLevelChanges) {
  world.Awaken(root);
  level->Text = "marker";
  Xp::EarnPoints(1);
  EXPECT_EQ(level->Text, "marker") << "same level: left alone";
  // 1 + 90 is 91, which leaves about 7.67 points in raw level 2, shown as 177.
  Xp::EarnPoints(90);  // past the first level's 83.3 points
  EXPECT_EQ(level->Text, "177");
  level->Text = "marker";
  Xp::EarnPoints(1);
  EXPECT_EQ(level->Text, "marker");
}

TEST_F(ExperienceStatsTest, AnInactivePointsTextIsLeftAloneButTheRestRefreshes) {
  world.Awaken(root);
  points->gameObject()->SetActive(false);
  points->Text = "marker";
  Xp::EarnPoints(90);
  EXPECT_EQ(points->Text, "marker");
  EXPECT_EQ(level->Text, "177");
  EXPECT_FLOAT_EQ(bar->MaxValue, Xp::PointsInThisLevel());
  EXPECT_FLOAT_EQ(bar->Value, Xp::CurrentPoints());
}

TEST_F(ExperienceStatsTest, ADisabledDisplayIsNotRefreshed) {
  world.Awaken(root);
  root->SetActive(false);
  // The display's own address is its key in the listener list, and disabling it removes the entry.
  EXPECT_FALSE(Xp::OnChange.Has(reinterpret_cast<uintptr_t>(display)));
  Xp::EarnPoints(10);
  EXPECT_EQ(points->Text, "0/83");
  root->SetActive(true);
  Xp::EarnPoints(10);
  // The 10 points earned while the display was off were still stored, so the next change shows the
  // sum of both.
  EXPECT_EQ(points->Text, "20/83");
  // OnChange is shared by the whole process, so this exact count also relies on no other listener
  // being registered.
  EXPECT_EQ(Xp::OnChange.Count(), 1u) << "subscribed once, however often enabled";
}

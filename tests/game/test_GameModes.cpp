// Game modes: clocks, game over, reset and the escape mode's people.
#include "SessionFixture.h"
#include "game/progression/GameSettings.h"

using namespace zb;
using namespace zb::game;
using zb::game::testing::SessionFixture;

namespace {
class GameModesTest : public SessionFixture {};
// Passes false for both base flags and gives no name of its own, so the name read from it is the
// base class's default, the empty string.
struct PlainMode : GameMode {
  PlainMode() : GameMode(false, false) {}
};
}  // namespace

TEST_F(GameModesTest, TimeModeEndsOnlyStrictlyAfter180Seconds) {
  GameModeTime mode;
  int overs = 0;
  mode.OnGameOver.Add([&] { ++overs; });
  EXPECT_EQ(mode.GetTimeStr(), "3:00");
  mode.OnTick(179.5f);
  // 180 - 179.5 leaves half a second; the clock drops the fraction, so it reads 0:00 while the
  // mode is still running.
  EXPECT_EQ(mode.GetTimeStr(), "0:00");
  mode.OnTick(0.5f);  // exactly 180
  EXPECT_FALSE(mode.IsOver());
  // Floats near 180 are about 0.000015 apart, so this step is large enough to take the sum past
  // the limit.
  mode.OnTick(0.001f);
  EXPECT_TRUE(mode.IsOver());
  EXPECT_EQ(mode.GetTimeStr(), "--:--");
  mode.OnTick(1.0f);
  EXPECT_EQ(overs, 1);
  // The time scale is global, so it is put back to 1 for whatever runs next.
  Time::SetTimeScale(1.0f);
}

TEST_F(GameModesTest, ModeNamesFlagsAndElapsedClock) {
  GameModeFree free;
  EXPECT_EQ(free.GetModeName(), "Free");
  EXPECT_FALSE(free.UsesTime());
  EXPECT_FALSE(free.HasScore());
  free.OnTick(125.7f);
  // 125.7 is two minutes and 5.7 seconds, and the fraction is cut, not rounded up to 6.
  EXPECT_EQ(free.GetTimeStr(), "2:05");
  EXPECT_EQ(PlainMode().GetModeName(), "");
  GameModeTime t;
  EXPECT_TRUE(t.UsesTime());
  EXPECT_TRUE(t.HasScore());
  GameModeEscape e;
  EXPECT_FALSE(e.UsesTime());
  EXPECT_TRUE(e.HasScore());
}

TEST_F(GameModesTest, ResetKeepsTheScore) {
  GameModeTime mode;
  mode.AddScore(50);
  // 200 is past the 180 second limit, so the mode is over before the reset and the checks below
  // have something to undo.
  mode.OnTick(200);
  Time::SetTimeScale(1.0f);
  mode.ResetMode();
  EXPECT_FALSE(mode.IsOver());
  EXPECT_EQ(mode.ElapsedTime(), 0.0f);
  EXPECT_EQ(mode.GetScore(), 50);
}

TEST_F(GameModesTest, DoubleGameOverShowsTheScreenOnceAndFreezesOffline) {
  EnterOfflineRoom(1);
  BuildLevel();
  modeManager->SetGameOver();
  modeManager->SetGameOver();
  EXPECT_EQ(gameOver->ShowCount(), 1);
  EXPECT_TRUE(gameOver->gameObject()->activeSelf());
  EXPECT_EQ(Time::TimeScale(), 0.0f);
}

TEST_F(GameModesTest, TheManagerTicksTheModeInGameTime) {
  EnterOfflineRoom(1);
  BuildLevel();
  // 30 frames of 0.1 s make 3 s; the tolerance absorbs the float error of adding them up.
  Frames(30, 0.1f);
  EXPECT_NEAR(modeManager->ActiveGameMode()->ElapsedTime(), 3.0f, 1e-3f);
  Time::SetTimeScale(0);
  Frames(30, 0.1f);
  EXPECT_NEAR(modeManager->ActiveGameMode()->ElapsedTime(), 3.0f, 1e-3f);
}

TEST_F(GameModesTest, OfflineEscapeActivatesTheChosenNumberOfPeople) {
  // Must be set before the level is built, because the people are counted right after BuildLevel
  // with no frame in between.
  GameSettings::Temp::SetHumanCount(3);
  EnterOfflineRoom(2);
  BuildLevel();
  EXPECT_EQ(ActiveHumans(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(modeManager->Humans[size_t(i)]->gameObject()->activeSelf());
}

TEST_F(GameModesTest, OfflineEscapeWithNoPeopleRunsOn) {
  GameSettings::Temp::SetHumanCount(0);
  EnterOfflineRoom(2);
  BuildLevel();
  EXPECT_EQ(ActiveHumans(), 0);
  Frames(100);
  EXPECT_FALSE(modeManager->ActiveGameMode()->IsOver());
}

TEST_F(GameModesTest, RepeatedCatchesAfterGameOverAnnounceOnce) {
  GameSettings::Temp::SetHumanCount(1);
  EnterOfflineRoom(2);
  BuildLevel();
  world.Frame(0.02f);  // the cat spawns
  ASSERT_TRUE(gm->LocalPet);
  for (int i = 0; i < 10; ++i) {
    modeManager->SetGameOver();  // a person holding the frozen cat
    world.Frame(0.02f);
  }
  EXPECT_EQ(gameOver->ShowCount(), 1);
  int caught = 0;
  // The comparison yields 0 or 1, so this counts the matching chat lines.
  for (auto& e : chat->Entries()) caught += e.Message().find("got caught.") != std::string::npos;
  EXPECT_EQ(caught, 1);
}

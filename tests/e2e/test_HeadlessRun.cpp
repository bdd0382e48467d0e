// The game binary run headless, as operators and bots run it: its dump, its
// persistence across runs and its command line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "E2eProcesses.h"

namespace fs = std::filesystem;
using nlohmann::json;

using namespace zb::e2e;

namespace {

// Each test owns one data directory for its whole life, so several game runs inside a test share
// the same stored settings, while no test sees what another one stored.
class HeadlessRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep test processes running at the same time out
    // of each other's directories. A leftover from an earlier process with the same id is wiped
    // before the directory is made anew.
    dir = fs::temp_directory_path() / ("zembrolt-e2e-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  // The string ends without a space, so whatever a test appends has to begin with one.
  std::string Common() const {
    return "--headless --assets " + std::string(ZEMBROLT_SOURCE_DIR) + "/assets --data-dir " + dir.string() +
           " --dump - --log-level warning";
  }
  fs::path dir;
};

}  // namespace

TEST_F(HeadlessRun, FreeModeEarnsExperienceThatTheNextRunReadsBack) {
  RunResult first = RunGame(Common() + " --scene Smith1 --frames 300 --dt 0.0333");
  ASSERT_EQ(first.exitCode, 0) << first.text;
  const json* end = Last(first, "end");
  ASSERT_NE(end, nullptr) << first.text;
  EXPECT_EQ((*end)["scene"], "Smith1");
  EXPECT_EQ((*end)["mode"], "Free");
  EXPECT_EQ((*end)["frame"], 300);
  EXPECT_EQ((*end)["level"], 1);
  EXPECT_EQ((*end)["boostedLevel"], 176);
  // 300 frames of 0.0333 s make 9.99 s of game time, so the expected 10 points amount to about one
  // a second; the tolerance absorbs the missing hundredth.
  EXPECT_NEAR((*end)["points"].get<double>(), 10.0, 0.1);

  // The same command over the same data directory: its "start" line must show the stored 10
  // points, and its "end" line those plus another 10.
  RunResult second = RunGame(Common() + " --scene Smith1 --frames 300 --dt 0.0333");
  ASSERT_EQ(second.exitCode, 0) << second.text;
  const json* start = Last(second, "start");
  ASSERT_NE(start, nullptr);
  EXPECT_NEAR((*start)["points"].get<double>(), 10.0, 0.1) << "the first run's points were stored";
  EXPECT_NEAR((*Last(second, "end"))["points"].get<double>(), 20.0, 0.2);
}

TEST_F(HeadlessRun, TimeModeClockCountsDown) {
  RunResult r = RunGame(Common() + " --scene Smith1 --mode time --frames 60 --dt 0.05");
  ASSERT_EQ(r.exitCode, 0) << r.text;
  const json* end = Last(r, "end");
  ASSERT_NE(end, nullptr);
  EXPECT_EQ((*end)["mode"], "Time");
  // 60 frames of 0.05 s are 3 s of play, so 2:57 fits a clock that began at 3:00.
  EXPECT_EQ((*end)["clock"], "2:57");
}

TEST_F(HeadlessRun, BadArgumentsAndUnknownScenesFailWithAMessage) {
  RunResult help = RunGame("--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.text.find("--headless"), std::string::npos);
  EXPECT_NE(help.text.find("--data-dir"), std::string::npos);

  RunResult badMode = RunGame(Common() + " --mode sideways");
  EXPECT_NE(badMode.exitCode, 0);

  RunResult unknown = RunGame(Common() + " --scene Atlantis --frames 1");
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_NE(unknown.text.find("Atlantis"), std::string::npos) << unknown.text;
}

TEST_F(HeadlessRun, AGarbageSettingsFileIsKeptAsideAndTheGameRuns) {
  {
    // The garbage has to be in place before the game starts, under the name the game opens in its
    // data directory.
    FILE* f = fopen((dir / "settings.db").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("this is not a database, but somebody's progress might be in here", f);
    fclose(f);
  }
  RunResult r = RunGame(Common() + " --scene Smith1 --frames 30 --dt 0.0333");
  ASSERT_EQ(r.exitCode, 0) << r.text;
  int kept = 0;
  // Only the start of the name is compared, so whatever follows "settings.db.bad" is accepted. A
  // count of exactly one means the old file was set aside once.
  for (auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("settings.db.bad", 0) == 0) ++kept;
  EXPECT_EQ(kept, 1) << r.text;
}

// Collapses repeats of the same scene in a row but keeps a return to an earlier one: Policy,
// Policy, Menu, Policy gives Policy, Menu, Policy. Lines without a scene are skipped, and a run
// with none gives an empty list.
std::vector<std::string> ScenesSeen(const RunResult& r) {
  std::vector<std::string> scenes;
  for (auto& l : r.lines)
    if (l.contains("scene") && (scenes.empty() || scenes.back() != l["scene"])) scenes.push_back(l["scene"]);
  return scenes;
}

TEST_F(HeadlessRun, AFirstStartWaitsAtTheAgeGateAndTheMenusLeadIntoTheLevel) {
  // Untouched, a first start stays at the age gate.
  RunResult waiting = RunGame(Common() + " --frames 120 --dt 0.0333 --dump-every 10");
  ASSERT_EQ(waiting.exitCode, 0) << waiting.text;
  // Comparing the whole list, not just its last entry, proves that no dumped line of these 4 s of
  // game time showed another scene.
  EXPECT_EQ(ScenesSeen(waiting), std::vector<std::string>{"Policy"}) << waiting.text;

  // The player enters an age, then plays alone through the menus.
  fs::path script = dir / "single.txt";
  {
    // The inner block closes the stream, so the script is fully on disk before the game reads it.
    std::ofstream f(script);
    f << "set PolicyCanvas/AgeGate/Card/AgePicker 30\n"
         "click PolicyCanvas/AgeGate/Card/Ok\n"
         "scene Menu\n"
         "click Menu/Canvas/Start/Singleplayer\n"
         "click Menu/Canvas/Character/Card/Select\n"
         "click Menu/Canvas/LocalHost/Card/Modes/Free\n"
         "click Menu/Canvas/LocalHost/Card/Create\n"
         "scene Smith1\n"
         "wait 1\n";
  }
  // The 2000 frames, 66.6 s of game time, are only an upper bound in case the script stalls.
  RunResult played = RunGame(Common() + " --frames 2000 --dt 0.0333 --dump-every 10 --until-script-done --ui-script " +
                             script.string());
  ASSERT_EQ(played.exitCode, 0) << played.text;
  std::vector<std::string> scenes = ScenesSeen(played);
  EXPECT_EQ(scenes.front(), "Policy");
  EXPECT_EQ(scenes.back(), "Smith1") << played.text;
  EXPECT_NE(std::find(scenes.begin(), scenes.end(), "Menu"), scenes.end());
  const json* end = Last(played, "end");
  ASSERT_NE(end, nullptr);
  // The defaults differ from the expected values, so a missing key fails the check instead of
  // throwing.
  EXPECT_EQ(end->value("uiScript", ""), "done");
  EXPECT_EQ(end->value("mode", ""), "Free");
  EXPECT_EQ(end->value("offline", false), true);

  // A later start skips the gate: the splash and then the menu, untouched.
  RunResult later = RunGame(Common() + " --frames 240 --dt 0.0333 --dump-every 10");
  ASSERT_EQ(later.exitCode, 0) << later.text;
  EXPECT_EQ(ScenesSeen(later).back(), "Menu") << later.text;
}

TEST_F(HeadlessRun, AUiScriptThatCannotGoOnEndsTheRunWithItsOwnCode) {
  fs::path script = dir / "lost.txt";
  {
    std::ofstream f(script);
    f << "timeout 1\nclick Nowhere/Button\n";
  }
  RunResult r = RunGame(Common() + " --frames 300 --dt 0.0333 --ui-script " + script.string());
  EXPECT_EQ(r.exitCode, 4) << r.text;
  EXPECT_NE(r.text.find("UiScript: line 2 timed out: click Nowhere/Button"), std::string::npos) << r.text;
  // A script file that does not exist gives 1, the code an unknown scene also gives, which keeps 4
  // distinct for a script that got stuck.
  EXPECT_EQ(RunGame(Common() + " --frames 1 --ui-script " + (dir / "missing.txt").string()).exitCode, 1);
}

// Settings and progression: defaults of a fresh player, stored keys, the
// level curve and its multi-level gains, rounding, the session clock and the
// language code.

#include "game/progression/GameSettings.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <set>
#include <string>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/platform/Clock.h"
#include "engine/platform/DeviceLanguage.h"
#include "engine/platform/SettingsStore.h"

namespace zb::game {
namespace {

using Experience = GameSettings::Experience;
using Session = GameSettings::Session;

// Each test runs on its own settings file as the main store.
class GameSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetStderrEnabled(false);
    std::string tmpl = (std::filesystem::temp_directory_path() / "zb-gs-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    m_dir = tmpl;
    m_file = m_dir / "settings.db";
    Restart();
    Random::Seed(1);
    Clock::SetFixed(Clock::TicksFromCivil(2025, 6, 1, 12, 0, 0));
    Experience::OnChange.Clear();
  }
  void TearDown() override {
    Experience::OnChange.Clear();
    Clock::ClearOverride();
    SetDeviceLanguageOverride(std::nullopt);
    GameSettings::Temp::SetHumanCount(0);
    SettingsStore::SetMain(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
    Log::SetStderrEnabled(true);
  }
  // Drops the main store and opens the file again, as a new run would.
  void Restart() {
    SettingsStore::SetMain(nullptr);
    auto r = SettingsStore::Open(m_file);
    ASSERT_TRUE(r.Ok()) << r.error;
    SettingsStore::SetMain(std::move(r.store));
  }
  SettingsStore& Store() { return SettingsStore::Main(); }
  void SetProgress(int32_t level, float points) {
    Store().SetInt("Level", level);
    Store().SetFloat("ExPoints", points);
    ASSERT_TRUE(Store().Save());
  }

  std::filesystem::path m_dir, m_file;
};

// ---------------------------------------------------------------------------
// Stored settings

TEST_F(GameSettingsTest, FreshPlayerDefaultsAreReadWithoutBeingStored) {
  EXPECT_EQ(GameSettings::SelectedPetSkin(), 0);
  EXPECT_EQ(GameSettings::SelectedPetHat(), 0);
  EXPECT_EQ(GameSettings::MusicVolume(), 1.0f);
  EXPECT_EQ(GameSettings::SoundVolume(), 1.0f);
  EXPECT_FALSE(GameSettings::ChatEnabled());
  EXPECT_EQ(Experience::CurrentLevelRaw(), 1);
  EXPECT_EQ(Experience::CurrentLevelBoosted(), 176);
  EXPECT_EQ(Experience::CurrentPoints(), 0.0f);
  EXPECT_EQ(Experience::PointsInThisLevel(), 83.333336f);
  EXPECT_EQ(Experience::PointsInThisLevelRounded(), 83.0f);
  EXPECT_EQ(Experience::Progress(), 0.0f);
  EXPECT_EQ(Session::OfflineTicks(), 0);
  EXPECT_EQ(Session::OfflineSeconds(), 0.0f);
  EXPECT_EQ(GameSettings::MultiplayerNickname().rfind("Player ", 0), 0u);
  EXPECT_EQ(GameSettings::Temp::HumanCount(), 0);

  EXPECT_EQ(Store().Count(), 0u);
  EXPECT_FALSE(Store().HasUnsavedChanges());
}

TEST_F(GameSettingsTest, EverySetterStoresUnderItsKeyAndSavesAtOnce) {
  GameSettings::SetSelectedPetSkin(3);
  EXPECT_FALSE(Store().HasUnsavedChanges());
  GameSettings::SetSelectedPetHat(-7);  // not bounded here
  EXPECT_FALSE(Store().HasUnsavedChanges());
  GameSettings::SetMultiplayerNickname("Whiskers");
  EXPECT_FALSE(Store().HasUnsavedChanges());
  GameSettings::SetMusicVolume(0.25f);
  EXPECT_FALSE(Store().HasUnsavedChanges());
  GameSettings::SetSoundVolume(1.5f);
  EXPECT_FALSE(Store().HasUnsavedChanges());
  GameSettings::SetChatEnabled(true);
  EXPECT_FALSE(Store().HasUnsavedChanges());

  Restart();
  EXPECT_EQ(Store().GetInt("SelSkin", 99), 3);
  EXPECT_EQ(Store().GetInt("SelHat", 99), -7);
  EXPECT_EQ(Store().GetString("MPNickname"), "Whiskers");
  EXPECT_EQ(Store().GetFloat("MusicVol"), 0.25f);
  EXPECT_EQ(Store().GetFloat("SoundVol"), 1.5f);
  EXPECT_EQ(Store().KindOf("ChatEnabled"), SettingKind::Int);
  EXPECT_EQ(Store().GetInt("ChatEnabled"), 1);

  EXPECT_EQ(GameSettings::SelectedPetSkin(), 3);
  EXPECT_EQ(GameSettings::SelectedPetHat(), -7);
  EXPECT_EQ(GameSettings::MultiplayerNickname(), "Whiskers");
  EXPECT_EQ(GameSettings::MusicVolume(), 0.25f);
  EXPECT_EQ(GameSettings::SoundVolume(), 1.5f);
  EXPECT_TRUE(GameSettings::ChatEnabled());

  GameSettings::SetChatEnabled(false);
  EXPECT_EQ(Store().GetInt("ChatEnabled", 99), 0);
}

TEST_F(GameSettingsTest, ChatIsOnForAnyStoredValueButZero) {
  for (int32_t stored : {1, 2, -1, std::numeric_limits<int32_t>::min()}) {
    Store().SetInt("ChatEnabled", stored);
    EXPECT_TRUE(GameSettings::ChatEnabled()) << stored;
  }
  Store().SetInt("ChatEnabled", 0);
  EXPECT_FALSE(GameSettings::ChatEnabled());
}

TEST_F(GameSettingsTest, NicknameDefaultIsMadeAnewOnEveryReadUntilOneIsStored) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string name = GameSettings::MultiplayerNickname();
    ASSERT_EQ(name.size(), 12u) << name;
    ASSERT_EQ(name.rfind("Player ", 0), 0u) << name;
    const int number = std::stoi(name.substr(7));
    EXPECT_GE(number, 10000);
    EXPECT_LE(number, 99999);
    seen.insert(name);
  }
  EXPECT_GT(seen.size(), 1u);
  EXPECT_FALSE(Store().Has("MPNickname"));

  GameSettings::SetMultiplayerNickname("Mittens");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(GameSettings::MultiplayerNickname(), "Mittens");
}

TEST_F(GameSettingsTest, HumanCountLivesOnlyInMemory) {
  GameSettings::Temp::SetHumanCount(4);
  EXPECT_EQ(GameSettings::Temp::HumanCount(), 4);
  EXPECT_EQ(Store().Count(), 0u);
}

TEST_F(GameSettingsTest, LanguageCodeFromTheDeviceLanguage) {
  struct Case {
    const char* device;
    const char* code;
  } cases[] = {
      {"de-DE", "de"}, {"de", "de"},    {"de-AT", "de"}, {"DE_ch", "de"}, {"ru-RU", "ru"}, {"ru", "ru"},
      {"uk-UA", "en"}, {"fr-FR", "en"}, {"en-US", "en"}, {"", "en"},      {"deu", "en"},   {"rus", "en"},
  };
  for (const Case& c : cases) {
    SetDeviceLanguageOverride(c.device);
    EXPECT_EQ(GameSettings::LanguageCode(), c.code) << c.device;
  }
}

// ---------------------------------------------------------------------------
// Level curve and rounding

TEST_F(GameSettingsTest, LevelCurveValuesInSinglePrecision) {
  struct Case {
    int32_t level;
    float points;
  } cases[] = {
      {1, 83.333336f}, {2, 108.33333f}, {3, 150.0f}, {5, 283.3333f}, {10, 908.3333f}, {0, 75.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(Experience::PointsForLevel(c.level), c.points) << c.level;
  // The divisor is one ulp above the float nearest 0.12, not that float.
  EXPECT_NE(Experience::PointsForLevel(10), float(100) / 0.12f + 75.0f);
  // The square wraps as 32-bit integers: 46341² is past INT32_MAX.
  EXPECT_LT(Experience::PointsForLevel(46341), 0.0f);

  SetProgress(10, 0);
  EXPECT_EQ(Experience::PointsInThisLevel(), 908.3333f);
  EXPECT_EQ(Experience::PointsInThisLevelRounded(), 908.0f);
}

TEST_F(GameSettingsTest, RoundedGettersRoundHalvesToEven) {
  struct Case {
    float stored;
    float rounded;
  } cases[] = {
      {2.5f, 2.0f},  {3.5f, 4.0f},           {-1.5f, -2.0f},      {-2.5f, -2.0f},
      {0.5f, 0.0f},  {16.666664f, 17.0f},    {0.49999997f, 0.0f}, {83.333336f, 83.0f},
      {-0.4f, 0.0f}, {1e10f, 2147483648.0f},  // beyond the integer range: saturates
  };
  for (const Case& c : cases) {
    SetProgress(1, c.stored);
    EXPECT_EQ(Experience::CurrentPointsRounded(), c.rounded) << c.stored;
  }
  EXPECT_EQ(Experience::RoundToWhole(std::nanf("")), 0.0f);
}

TEST_F(GameSettingsTest, ProgressIsPointsOverThresholdUnclamped) {
  SetProgress(1, 41.666668f);
  EXPECT_EQ(Experience::Progress(), 0.5f);
  SetProgress(2, -54.166664f);
  EXPECT_EQ(Experience::Progress(), -0.5f);
}

// ---------------------------------------------------------------------------
// Earning and recalculation

TEST_F(GameSettingsTest, RecalculationTakesTheStartingLevelsThresholdForEveryLevel) {
  struct Case {
    int32_t level;
    float points;
    int32_t wantLevel;
    float wantPoints;
  } cases[] = {
      {1, 0.0f, 1, 0.0f},
      {1, 83.333336f, 2, 0.0f},      // exactly the threshold: a level, nothing left
      {1, 83.33333f, 1, 83.33333f},  // one ulp short
      {1, 100.0f, 2, 16.666664f},
      {1, 190.0f, 3, 23.333328f},                          // two passes of 83.333336, not 83.333336 + 108.33333
      {2, 250.0f, 4, (250.0f - 108.33333f) - 108.33333f},  // level 3 would need 150
      {1, -5.0f, 1, -5.0f},                                // a negative balance takes no level away
  };
  for (const Case& c : cases) {
    const auto s = Experience::Recalculate({c.level, c.points});
    EXPECT_EQ(s.level, c.wantLevel) << c.level << " " << c.points;
    EXPECT_EQ(s.points, c.wantPoints) << c.level << " " << c.points;
  }
}

TEST_F(GameSettingsTest, AbsurdValuesAreClampedToTheCurveAndFinish) {
  const float top = std::nextafter(Experience::PointsForLevel(Experience::kMaxLevel), 0.0f);
  struct Case {
    int32_t level;
    float points;
    int32_t wantLevel;
  } cases[] = {
      {1, 1e10f, Experience::kMaxLevel},  // 1e10 - 83.3 is 1e10 again: a plain loop never ends
      {1, INFINITY, Experience::kMaxLevel},
      {50'000, 10.0f, Experience::kMaxLevel},  // its square would wrap negative
      {std::numeric_limits<int32_t>::max(), 1e9f, Experience::kMaxLevel},
      {-7, 10.0f, 1},
      {1, std::nanf(""), 1},
  };
  for (const Case& c : cases) {
    const auto s = Experience::Recalculate({c.level, c.points});
    EXPECT_EQ(s.level, c.wantLevel) << c.level << " " << c.points;
    EXPECT_TRUE(std::isfinite(s.points)) << c.level << " " << c.points;
    EXPECT_LE(s.points, top);
  }
  EXPECT_GT(Experience::PointsForLevel(Experience::kMaxLevel), 0.0f);
}

// Rows written by hand into the file, as a damaged or foreign store would hold them.
void RawSql(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(db);
}

std::string RawRow(const std::filesystem::path& file, const char* key) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT kind || '/' || typeof(value) || '/' || quote(value) FROM settings WHERE key = ?1", -1,
                     &st, nullptr);
  sqlite3_bind_text(st, 1, key, -1, SQLITE_STATIC);
  std::string out = sqlite3_step(st) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) : "";
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

TEST_F(GameSettingsTest, StoredLevelOrPointsOutsideTheCurveDoNotFreezeProgress) {
  struct Case {
    const char* rows;
    int32_t readLevel;
  } cases[] = {
      {"('Level', 0, 46341), ('ExPoints', 1, 0.0)", Experience::kMaxLevel},
      {"('Level', 0, 2147483647), ('ExPoints', 1, 5.0)", Experience::kMaxLevel},
      {"('Level', 0, -3), ('ExPoints', 1, 5.0)", 1},
      {"('Level', 0, 46340), ('ExPoints', 1, 5.0)", Experience::kMaxLevel},
  };
  for (const Case& c : cases) {
    RawSql(m_file, std::string("DELETE FROM settings; INSERT INTO settings VALUES ") + c.rows);
    Restart();
    EXPECT_EQ(Experience::CurrentLevelRaw(), c.readLevel) << c.rows;
    const float before = Experience::CurrentPoints();
    Experience::EarnPoints(1.0f);
    EXPECT_EQ(Experience::CurrentPoints(), before + 1.0f) << c.rows << ": progress moves";
    EXPECT_GT(Experience::PointsForLevel(Experience::CurrentLevelRaw()), 0.0f);
  }

  // Points beyond any float (1e39 as a stored REAL) become levels, and what
  // is written back is a finite value on the curve.
  LogCapture log;
  RawSql(m_file, "DELETE FROM settings; INSERT INTO settings VALUES ('Level', 0, 1), ('ExPoints', 1, 1e39)");
  Restart();
  Experience::EarnPoints(1.0f);
  Experience::EarnPoints(1.0f);
  EXPECT_EQ(Experience::CurrentLevelRaw(), Experience::kMaxLevel);
  Restart();
  EXPECT_TRUE(std::isfinite(Store().GetFloat("ExPoints")));
  EXPECT_EQ(Store().GetInt("Level"), Experience::kMaxLevel);
  EXPECT_GE(log.Count(LogLevel::Warning), 1u);
}

TEST_F(GameSettingsTest, ProgressRowsOfAnotherKindAreLeftAloneAndLoggedOnce) {
  struct Case {
    const char* key;
    const char* row;  // kind, value
  } cases[] = {
      {"Level", "2, 'seven'"},     // a text row: reads as level 1
      {"Level", "0, 'seven'"},     // kind and value disagree: skipped at load
      {"ExPoints", "2, 'lots'"},   // a text row: reads as 0 points
      {"ExPoints", "1, x'0102'"},  // a blob under the float kind
  };
  for (const Case& c : cases) {
    RawSql(m_file, std::string("DELETE FROM settings; INSERT INTO settings VALUES ('") + c.key + "', " + c.row + ")");
    const std::string before = RawRow(m_file, c.key);
    ASSERT_FALSE(before.empty());
    Restart();
    LogCapture log;
    for (int frame = 0; frame < 30; ++frame) Experience::EarnPoints(1.0f);
    EXPECT_EQ(RawRow(m_file, c.key), before) << c.key << " " << c.row << " was overwritten";
    size_t lines = 0;
    for (const auto& line : log.Lines())
      if (line.text.find("left as it is") != std::string::npos) ++lines;
    EXPECT_LE(lines, 1u) << "logged once, not per frame";
  }
}

TEST_F(GameSettingsTest, TwoCopiesOnOneDataFolderBothCountTheirPoints) {
  // Two stores on one file, as two running copies of the game hold it; each
  // read the file before the other earned anything.
  auto other = SettingsStore::Open(m_file);
  ASSERT_TRUE(other.Ok());
  std::unique_ptr<SettingsStore> parked = std::move(other.store);
  auto play = [&](float seconds) {  // swap the other copy in as the main store and play
    parked = SettingsStore::SetMain(std::move(parked));
    for (int frame = 0; frame < int(seconds * 30); ++frame) Experience::EarnPoints(1.0f / 30.0f);
  };
  play(5.0f);  // the other copy
  GameSettings::SetSelectedPetSkin(2);
  play(5.0f);  // this copy, which still holds the old skin in memory
  EXPECT_NEAR(Experience::CurrentPoints(), 10.0f, 0.01f);
  parked.reset();
  Restart();
  EXPECT_NEAR(Experience::CurrentPoints(), 10.0f, 0.01f) << "both runs count";
  EXPECT_EQ(GameSettings::SelectedPetSkin(), 2) << "a progress save does not write choices back";
}

TEST_F(GameSettingsTest, TwoProcessesEarningAtOnceBothCount) {
  SettingsStore::SetMain(nullptr);
  pid_t pids[2];
  for (pid_t& pid : pids) {
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto r = SettingsStore::Open(m_file);
      if (!r.Ok()) _exit(2);
      SettingsStore::SetMain(std::move(r.store));
      for (int frame = 0; frame < 150; ++frame) Experience::EarnPoints(1.0f / 30.0f);
      SettingsStore::SetMain(nullptr);
      _exit(0);
    }
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  Restart();
  EXPECT_NEAR(Experience::CurrentPoints(), 10.0f, 0.01f);
}

// Points a frame could not store (the file was locked by another process for
// longer than a save waits) are stored before the main store goes, whether
// it is replaced or closed at exit, not lost with the process.
TEST_F(GameSettingsTest, PointsAFrameCouldNotStoreAreStoredBeforeTheStoreGoes) {
  // One frame's points while another process holds the file's write lock for
  // longer than a save waits; true when the frame stored nothing.
  auto earnWhileLocked = [&] {
    sqlite3* holder = nullptr;
    if (sqlite3_open(m_file.string().c_str(), &holder) != SQLITE_OK ||
        sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
      return false;
    Experience::EarnPoints(5.0f);
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    return Experience::CurrentPoints() == 0.0f;
  };
  enum class Goes { Replaced, AtExit };
  for (Goes goes : {Goes::Replaced, Goes::AtExit}) {
    SetProgress(1, 0.0f);
    if (goes == Goes::Replaced) {
      ASSERT_TRUE(earnWhileLocked());
    } else {
      SettingsStore::SetMain(nullptr);  // the child opens the file itself
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        if (SettingsStore::OpenMain(m_file) != SettingsOpenStatus::Opened) _exit(2);
        if (!earnWhileLocked()) _exit(3);
        std::exit(0);  // exit hooks run, as when the game quits
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status));
      ASSERT_EQ(WEXITSTATUS(status), 0);
    }
    Restart();
    EXPECT_NEAR(Experience::CurrentPoints(), 5.0f, 0.001f) << (goes == Goes::AtExit ? "at exit" : "replaced");
  }
}

TEST_F(GameSettingsTest, EarnPointsStoresSavesAndRaisesOnChangeOncePerCall) {
  int raised = 0;
  int levelSeen = 0;
  float pointsSeen = -1;
  Experience::OnChange.Add([&] {
    ++raised;
    levelSeen = Experience::CurrentLevelRaw();  // the new values are stored before the event
    pointsSeen = Experience::CurrentPoints();
  });

  Experience::EarnPoints(100);
  EXPECT_EQ(raised, 1);
  EXPECT_EQ(levelSeen, 2);
  EXPECT_EQ(pointsSeen, 16.666664f);
  EXPECT_EQ(Experience::CurrentPointsRounded(), 17.0f);
  EXPECT_EQ(Experience::CurrentLevelBoosted(), 177);
  EXPECT_FALSE(Store().HasUnsavedChanges());

  Experience::EarnPoints(0);  // unchanged values, still stored and still raised
  EXPECT_EQ(raised, 2);
  EXPECT_EQ(Experience::CurrentLevelRaw(), 2);
  EXPECT_EQ(Experience::CurrentPoints(), 16.666664f);

  Experience::EarnPoints(-20);
  EXPECT_EQ(raised, 3);
  EXPECT_EQ(Experience::CurrentLevelRaw(), 2);
  EXPECT_EQ(Experience::CurrentPoints(), 16.666664f - 20.0f);

  Restart();
  EXPECT_EQ(Experience::CurrentLevelRaw(), 2);
  EXPECT_EQ(Experience::CurrentPoints(), 16.666664f - 20.0f);
}

TEST_F(GameSettingsTest, EarnPointsMultiLevelGainFromAFreshPlayer) {
  int raised = 0;
  Experience::OnChange.Add([&] { ++raised; });
  Experience::EarnPoints(190);
  EXPECT_EQ(Experience::CurrentLevelRaw(), 3);
  EXPECT_EQ(Experience::CurrentPoints(), 23.333328f);
  EXPECT_EQ(raised, 1);
}

TEST_F(GameSettingsTest, OneSecondOfPlayPerFrameAddsUpToALevel) {
  // About 30 frames a second for 100 s of play, as the game manager earns it.
  for (int frame = 0; frame < 3000; ++frame) Experience::EarnPoints(1.0f / 30.0f);
  EXPECT_EQ(Experience::CurrentLevelRaw(), 2);
  EXPECT_NEAR(Experience::CurrentPoints(), 100.0f - 83.333336f, 0.01f);
}

TEST_F(GameSettingsTest, RecalculateLevelWithoutListenersIsHarmless) {
  Store().SetFloat("ExPoints", 90.0f);
  Experience::RecalculateLevel();
  EXPECT_EQ(Experience::CurrentLevelRaw(), 2);
  EXPECT_FALSE(Store().HasUnsavedChanges());
}

// ---------------------------------------------------------------------------
// Session clock

TEST_F(GameSettingsTest, OfflineTimeIsMeasuredFromTheStoredLastLogin) {
  const int64_t start = Session::NowTicks();
  EXPECT_EQ(start, Clock::NowTicks());
  Session::SaveLastLogin();
  EXPECT_EQ(Store().GetString("LastLogin"), std::to_string(start));
  EXPECT_FALSE(Store().HasUnsavedChanges());

  Clock::Advance(90 * Clock::kTicksPerSecond + 9'999'999);
  Restart();
  EXPECT_EQ(Session::OfflineTicks(), 90 * Clock::kTicksPerSecond + 9'999'999);
  EXPECT_EQ(Session::OfflineSeconds(), 90.0f);  // whole seconds, cut

  Session::SaveLastLogin();
  EXPECT_EQ(Session::OfflineTicks(), 0);
}

TEST_F(GameSettingsTest, LastLoginInTheFutureGivesNegativeOfflineTime) {
  Store().SetString("LastLogin", std::to_string(Clock::NowTicks() + 15'000'000));
  EXPECT_EQ(Session::OfflineTicks(), -15'000'000);
  EXPECT_EQ(Session::OfflineSeconds(), -1.0f);
}

TEST_F(GameSettingsTest, LastLoginThatIsNotATickCountCountsAsAbsent) {
  LogCapture log;
  for (const char* text : {"abc", "", "12x", " 5", "99999999999999999999"}) {
    Store().SetString("LastLogin", text);
    EXPECT_EQ(Session::OfflineTicks(), 0) << text;
  }
  EXPECT_LE(log.Count(LogLevel::Warning), 1u);  // said once, not on every read
}

TEST_F(GameSettingsTest, OfflineTimeOnTheRealClockWithNoRecordIsZeroOrJustBelow) {
  Clock::ClearOverride();
  const int64_t offline = Session::OfflineTicks();
  EXPECT_LE(offline, 0);
  EXPECT_GT(offline, -Clock::kTicksPerSecond);
}

}  // namespace
}  // namespace zb::game

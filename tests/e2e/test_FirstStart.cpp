// The game binary's first start and the long-run edges, clicked through its
// real screens: the consent form inside the EEA and the withdrawal from the
// start menu posted to a real loopback HTTP server, the labels in the
// device's language, and volumes set on the settings screen that a restart
// reads back. Settings the menus cannot set (the consent geography and
// endpoint) are written into the run's settings store before it starts.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../game/test_ConsentHttpServer.h"
#include "E2eProcesses.h"
#include "engine/platform/SettingsStore.h"

namespace fs = std::filesystem;
using nlohmann::json;
using zb::game::testing::LoopbackHttpServer;
using zb::game::testing::ParseForm;

using namespace zb::e2e;

namespace {

/// Index of the first dump line at or after `from` that `pred` accepts; -1 if none.
template <typename Pred>
int Find(const RunResult& r, int from, Pred pred) {
  for (int i = std::max(from, 0); i < static_cast<int>(r.lines.size()); ++i)
    if (pred(r.lines[i])) return i;
  return -1;
}

/// "M/d/yyyy" with no leading zeros, as the en-US short date reads.
bool IsShortDate(const std::string& s) {
  std::vector<std::string> parts{""};
  for (char c : s) {
    if (c == '/')
      parts.emplace_back();
    else if (c >= '0' && c <= '9')
      parts.back() += c;
    else
      return false;
  }
  auto plain = [](const std::string& p, size_t most) { return !p.empty() && p.size() <= most && p[0] != '0'; };
  return parts.size() == 3 && plain(parts[0], 2) && plain(parts[1], 2) && parts[2].size() == 4;
}

bool IsLog(const json& j, const std::string& text) {
  return j["type"] == "log" && j["text"].get<std::string>().find(text) != std::string::npos;
}
bool InScene(const json& j, const std::string& scene) {
  return (j["type"] == "state" || j["type"] == "end") && j["scene"] == scene;
}

class FirstStart : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("zembrolt-e2e-first-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  /// A headless run from the first scene of the build, clicking through
  /// `script` (each step waits up to 20 s), dumping every frame.
  RunResult Run(const std::string& script, const std::string& env = "") {
    std::ofstream(dir / "script.ui") << "timeout 20\n" << script;
    return RunGameWith("env -u LANGUAGE -u LC_ALL -u LC_MESSAGES " + (env.empty() ? "LANG=C" : env),
                       "--headless --dt 0.0333 --frames 6000 --assets " + std::string(ZEMBROLT_SOURCE_DIR) +
                           "/assets --data-dir " + dir.string() + " --ui-script " + (dir / "script.ui").string() +
                           " --until-script-done --dump - --dump-every 1 --log-level info");
  }
  /// Writes settings into the run's store (no game runs at the time).
  void Seed(const std::vector<std::pair<std::string, std::string>>& texts,
            const std::vector<std::pair<std::string, int>>& ints) {
    auto opened = zb::SettingsStore::Open(dir / "settings.db");
    ASSERT_TRUE(opened.Ok()) << opened.error;
    for (auto& [k, v] : texts) opened.store->SetString(k, v);
    for (auto& [k, v] : ints) opened.store->SetInt(k, v);
    opened.store->Save();
  }
  std::unique_ptr<zb::SettingsStore> Stored() {
    auto opened = zb::SettingsStore::Open(dir / "settings.db");
    EXPECT_TRUE(opened.Ok()) << opened.error;
    return std::move(opened.store);
  }

  fs::path dir;
};

}  // namespace

TEST_F(FirstStart, InTheEeaTheFormAgreesAndAWithdrawalFromTheStartMenuIsPostedBeforePolicyReturns) {
  LoopbackHttpServer server;
  Seed({{"ConsentGeography", "EEA"}, {"ConsentEndpointUrl", server.Url()}}, {});

  RunResult run =
      Run("set PolicyCanvas/AgeGate/Card/AgePicker 30\n"
          "click PolicyCanvas/AgeGate/Card/Ok\n"
          "click UI_PolicyConsentForm/Card/BtnAgree\n"
          "scene Menu\n"
          "click Menu/Canvas/Start/WithdrawButton\n"
          "waitgone Menu/Canvas/Start\n"
          "click Menu/Canvas/Withdraw/Dialog/Card/Yes\n"
          "waitfor PolicyCanvas/Waiting\n"
          "scene Menu\n"
          "waitfor Menu/Canvas/Start\n");
  ASSERT_EQ(run.exitCode, 0) << run.text;
  const json* end = Last(run, "end");
  ASSERT_NE(end, nullptr) << run.text;
  EXPECT_EQ((*end)["uiScript"], "done");

  // The withdrawal was reported once, as a form post with its fields in order.
  std::vector<zb::game::testing::HttpRequestRecord> posts = server.Requests();
  ASSERT_EQ(posts.size(), 1u) << "only the withdrawal is reported";
  EXPECT_EQ(posts[0].method, "POST");
  EXPECT_EQ(posts[0].path, "/consent/i.php");
  EXPECT_EQ(posts[0].headers["content-type"], "application/x-www-form-urlencoded");
  auto form = ParseForm(posts[0].body);
  ASSERT_EQ(form.size(), 4u) << posts[0].body;
  EXPECT_EQ(form[0], (std::pair<std::string, std::string>{"p", "Zembrolt"}));
  EXPECT_EQ(form[1], (std::pair<std::string, std::string>{"did", ""}));
  EXPECT_EQ(form[2].first, "wd");
  EXPECT_TRUE(IsShortDate(form[2].second)) << form[2].second;
  EXPECT_EQ(form[3], (std::pair<std::string, std::string>{"a", "0"}));

  // The order of things: the post went out, then "Policy" came back (the
  // birth year known, so straight on), then the menu again.
  int send = Find(run, 0, [](const json& j) { return IsLog(j, "Send"); });
  ASSERT_GE(send, 0) << run.text;
  int policyAgain = Find(run, send, [](const json& j) { return InScene(j, "Policy"); });
  ASSERT_GE(policyAgain, 0) << "the withdrawal returns to Policy";
  EXPECT_GE(Find(run, policyAgain, [](const json& j) { return InScene(j, "Menu"); }), 0);

  // The record: agreed, then withdrawn with the date the report carried; the
  // birth year stays.
  auto store = Stored();
  EXPECT_EQ(store->GetInt("policy", -1), 0);
  EXPECT_FALSE(store->GetString("policy_date_accepted").empty());
  EXPECT_EQ(store->GetString("policy_date_revoked"), form[2].second);
  EXPECT_TRUE(store->Has("policy_year"));

  // A later start asks nothing and offers no withdrawal any more.
  store.reset();
  RunResult later =
      Run("scene Menu\nwaitfor Menu/Canvas/Start\ntimeout 2\nwaitgone Menu/Canvas/Start/WithdrawButton\n");
  EXPECT_EQ(later.exitCode, 0) << later.text;
  EXPECT_EQ(Find(later, 0, [](const json& j) { return IsLog(j, "Send"); }), -1) << "nothing more is reported";
  EXPECT_EQ(server.RequestCount(), 1u);
}

TEST_F(FirstStart, LabelsFollowTheDevicesLanguage) {
  struct Case {
    const char* lang;
    const char* ageTitle;  ///< the age gate of a first start
    const char* playAlone;
    const char* settings;
  } cases[] = {
      {"LANG=de_DE.UTF-8", "Wie alt bist du?", "Allein spielen", "Einstellungen"},
      {"LANG=ru_RU.UTF-8", "Сколько тебе лет?", "Играть одному", "Настройки"},
      {"LANG=en_GB.UTF-8", "How old are you?", "Play alone", "Settings"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    RunResult run =
        Run(std::string("expect PolicyCanvas/AgeGate/Card/Title \"") + c.ageTitle + "\"\n" +
                "set PolicyCanvas/AgeGate/Card/AgePicker 12\n"
                "click PolicyCanvas/AgeGate/Card/Ok\n"
                "scene Menu\n"
                "expect Menu/Canvas/Start/Singleplayer/Caption \"" +
                c.playAlone + "\"\n" + "expect Menu/Canvas/Start/SettingsButton/Caption \"" + c.settings + "\"\n" +
                "click Menu/Canvas/Start/SettingsButton\n"
                "expect Menu/Canvas/Settings/Card/Title \"" +
                c.settings + "\"\n",
            c.lang);
    EXPECT_EQ(run.exitCode, 0) << c.lang << "\n" << run.text;
    const json* end = Last(run, "end");
    ASSERT_NE(end, nullptr) << run.text;
    EXPECT_EQ((*end)["uiScript"], "done") << c.lang;
  }
}

TEST_F(FirstStart, VolumesSetOnTheSettingsScreenSurviveARestart) {
  Seed({}, {{"policy_year", 1990}});
  const std::string open =
      "scene Menu\n"
      "click Menu/Canvas/Start/SettingsButton\n"
      "waitfor Menu/Canvas/Settings\n";
  RunResult first = Run(open +
                        "set Menu/Canvas/Settings/Card/Music/Slider 0.25\n"
                        "set Menu/Canvas/Settings/Card/Sound/Slider 0.6\n"
                        "expect Menu/Canvas/Settings/Card/Music/TxtValue 25%\n"
                        "expect Menu/Canvas/Settings/Card/Sound/TxtValue 60%\n"
                        "click Menu/Canvas/Settings/Card/Close\n"
                        "waitgone Menu/Canvas/Settings\n");
  ASSERT_EQ(first.exitCode, 0) << first.text;
  {
    auto store = Stored();
    EXPECT_FLOAT_EQ(store->GetFloat("MusicVol", -1), 0.25f);
    EXPECT_FLOAT_EQ(store->GetFloat("SoundVol", -1), 0.6f);
  }
  RunResult second = Run(open +
                         "expect Menu/Canvas/Settings/Card/Music/TxtValue 25%\n"
                         "expect Menu/Canvas/Settings/Card/Sound/TxtValue 60%\n");
  ASSERT_EQ(second.exitCode, 0) << second.text;
  const json* end = Last(second, "end");
  ASSERT_NE(end, nullptr) << second.text;
  EXPECT_EQ((*end)["uiScript"], "done");
}

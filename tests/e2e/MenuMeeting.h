#pragma once
// The menus played by scripted clicks in real game processes, for the
// end-to-end tests and the bad-network soak: a fixture that starts games
// with their own data folders and scripts, and the two-player meeting
// (host a locked room, join with a wrong then the right password, chat both
// ways, kick, find the room again and come back) with everything it checks.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "E2eProcesses.h"

namespace zb::e2e {

inline std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  for (std::string w; in >> w;) v.push_back(w);
  return v;
}

/// The scenes a dump went through, in order, repeats folded.
inline std::vector<std::string> ScenesSeen(const std::vector<json>& lines) {
  std::vector<std::string> scenes;
  for (auto& l : lines)
    if (l.contains("scene") && l["scene"].is_string() && (scenes.empty() || scenes.back() != l["scene"]))
      scenes.push_back(l["scene"]);
  return scenes;
}

// Every run starts at the age gate of a fresh data folder.
inline const char* kAgeGate =
    "set PolicyCanvas/AgeGate/Card/AgePicker 30\n"
    "click PolicyCanvas/AgeGate/Card/Ok\n"
    "scene Menu\n";

class MenuGames : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("zembrolt-menu2p-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    StopServer();
    if (!HasFailure()) fs::remove_all(dir);
  }
  void StopServer() {
    if (server > 0) {
      kill(server, SIGTERM);
      WaitFor(server, 10);
      server = -1;
    }
  }
  /// The first line of every player's script: how long one command may wait.
  std::string Timeout() const { return "timeout " + std::to_string(commandTimeout) + "\n"; }

  /// A game process for `who`: its own data folder, script and dump.
  pid_t StartGame(const std::string& who, const std::string& script, const std::string& extra) {
    fs::create_directories(dir / who);
    {
      std::ofstream f(dir / (who + ".txt"));
      f << kAgeGate << script;
    }
    std::vector<std::string> args{ZEMBROLT_GAME_BIN};
    for (const std::string& w : Words("--headless --dt 0.02 --frames " + std::to_string(frames) +
                                      " --dump-every 10 --log-level info --until-script-done "
                                      "--no-embedded-server " +
                                      extra))
      args.push_back(w);
    for (const std::string& w :
         {std::string("--assets"), std::string(ZEMBROLT_SOURCE_DIR) + "/assets", std::string("--data-dir"),
          (dir / who).string(), std::string("--ui-script"), (dir / (who + ".txt")).string(), std::string("--dump"),
          (dir / (who + ".jsonl")).string()})
      args.push_back(w);
    return Spawn(args, dir / (who + ".log"), gameEnv);
  }

  /// Anna and Ben meet through the menus (see the top of this file).
  void MeetChatKickAndReturn();

  fs::path dir;
  pid_t server = -1;
  std::vector<std::string> gameEnv;  ///< added to every game's environment
  int frames = 2500;                 ///< the most frames a game runs (at 50 per second)
  int commandTimeout = 15;           ///< seconds one script command may wait
  double waitSeconds = 40;           ///< how long the test waits for the joiner's game to end
};

// Anna hosts a locked room through the menus; Ben tries every back button on
// the way, fails with a wrong password, joins with the right one; they chat;
// Anna kicks Ben, who lands on the start screen, finds the room again and
// comes back in.
inline void MenuGames::MeetChatKickAndReturn() {
  uint16_t port = FreeUdpPort();
  server = Spawn({ZEMBROLT_SERVER_BIN, "--bind", "127.0.0.1", "--port", std::to_string(port), "--admin-port", "0",
                  "--ws-port", "0"},
                 dir / "server.log");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string net = "--realtime --server 127.0.0.1:" + std::to_string(port);
  const std::string log = "Level/HUD/Chat/Log/Text";

  const std::string anna = Timeout() +
                           "setint ChatEnabled 1\n"
                           "click Menu/Canvas/Start/Multiplayer\n"
                           "click Menu/Canvas/Character/Card/Select\n"
                           "type Menu/Canvas/Nickname/Card/Input Anna\n"
                           "click Menu/Canvas/Nickname/Card/Okay\n"
                           "click Menu/Canvas/Browser/Card/Host\n"
                           "type Menu/Canvas/HostGame/Card/RoomName Den of Anna\n"
                           "click Menu/Canvas/HostGame/Card/Modes/Free\n"
                           "set Menu/Canvas/HostGame/Card/Password/Toggle 1\n"
                           "type Menu/Canvas/HostGame/Card/Password/Input secret\n"
                           "click Menu/Canvas/HostGame/Card/Create\n"
                           "scene Smith1\n"
                           // Ben arrives. (Name tags hide right next to a cat, and both cats
                           // may start on one spawn point, so the scripts keep step by chat.)
                           "expect " +
                           log +
                           " Ben</color> joined.\n"
                           // Ben's line, in the log and in the bubble over his cat.
                           "expect " +
                           log +
                           " <color=yellow>Ben:</color> hello Anna\n"
                           "expect3d hello Anna\n"
                           // Her own line comes back as typed, offending word and all.
                           "click Level/HUD/Chat/ChatButton\n"
                           "keyboard hi you bastard\n"
                           "expect " +
                           log +
                           " <color=lime>Anna:</color> hi you bastard\n"
                           "expect " +
                           log +
                           " <color=yellow>Ben:</color> ok\n"
                           // The master's list has a kick button on Ben's row only.
                           "click Level/HUD/Players/Toggle\n"
                           "clickin Level/HUD/Players/Panel/List Ben Kick\n"
                           "expect " +
                           log +
                           " Ben</color> disconnected.\n"
                           // He finds the room again and comes back.
                           "expect " +
                           log +
                           " <color=yellow>Ben:</color> back again\n"
                           "click Level/HUD/Chat/ChatButton\n"
                           "keyboard welcome back\n"
                           "expect " +
                           log + " <color=lime>Anna:</color> welcome back\n";

  const std::string ben = Timeout() +
                          "setint ChatEnabled 1\n"
                          // Every back button on the way.
                          "click Menu/Canvas/Start/Multiplayer\n"
                          "click Menu/Canvas/Character/Card/Back\n"
                          "waitfor Menu/Canvas/Start\n"
                          "click Menu/Canvas/Start/Multiplayer\n"
                          "click Menu/Canvas/Character/Card/Select\n"
                          "click Menu/Canvas/Nickname/Card/Close\n"
                          "waitgone Menu/Canvas/Nickname\n"
                          "click Menu/Canvas/Character/Card/Select\n"
                          "type Menu/Canvas/Nickname/Card/Input Ben\n"
                          "click Menu/Canvas/Nickname/Card/Okay\n"
                          "click Menu/Canvas/Browser/Card/Back\n"
                          "waitgone Menu/Canvas/Browser\n"
                          "click Menu/Canvas/Character/Card/Select\n"
                          "fieldis Menu/Canvas/Nickname/Card/Input Ben\n"
                          "click Menu/Canvas/Nickname/Card/Okay\n"
                          "click Menu/Canvas/Browser/Card/Host\n"
                          "click Menu/Canvas/HostGame/Card/Close\n"
                          "waitgone Menu/Canvas/HostGame\n"
                          // Anna's room, locked: a wrong password first.
                          "clickin Menu/Canvas/Browser/Card/List \"Den of Anna\" Join\n"
                          "click Menu/Canvas/JoinPassword/Card/Close\n"
                          "waitgone Menu/Canvas/JoinPassword\n"
                          "clickin Menu/Canvas/Browser/Card/List \"Den of Anna\" Join\n"
                          "type Menu/Canvas/JoinPassword/Card/Input Secret\n"
                          "click Menu/Canvas/JoinPassword/Card/Join\n"
                          "fieldis Menu/Canvas/JoinPassword/Card/Input\n"
                          "waitfor Menu/Canvas/JoinPassword/Card\n"
                          "absent MessageBox\n"
                          "wait 0.3\n"
                          "absent MessageBox\n"
                          "type Menu/Canvas/JoinPassword/Card/Input secret\n"
                          "click Menu/Canvas/JoinPassword/Card/Join\n"
                          "scene Smith1\n"
                          "waitfor Level/HUD/Chat/Log\n"
                          "click Level/HUD/Chat/ChatButton\n"
                          "keyboard hello Anna\n"
                          "expect " +
                          log +
                          " <color=lime>Ben:</color> hello Anna\n"
                          // Anna's line reaches him filtered, in the log and in her bubble.
                          "expect " +
                          log +
                          " <color=yellow>Anna:</color> hi you *******\n"
                          "expect3d hi you *******\n"
                          "click Level/HUD/Chat/ChatButton\n"
                          "keyboard ok\n"
                          // Kicked: back on the start screen, with no message.
                          "scene Menu\n"
                          "waitfor Menu/Canvas/Start\n"
                          "absent Menu/Canvas/Character\n"
                          "absent MessageBox\n"
                          // The way in still works: the room is listed, and he is let in again.
                          "click Menu/Canvas/Start/Multiplayer\n"
                          "click Menu/Canvas/Character/Card/Select\n"
                          "click Menu/Canvas/Nickname/Card/Okay\n"
                          "expect Menu/Canvas/Browser/Card/TxtServerCount 1 room(s)\n"
                          "absent Menu/Canvas/Browser/Card/Empty\n"
                          "clickin Menu/Canvas/Browser/Card/List \"Den of Anna\" Join\n"
                          "type Menu/Canvas/JoinPassword/Card/Input secret\n"
                          "click Menu/Canvas/JoinPassword/Card/Join\n"
                          "scene Smith1\n"
                          "waitfor Level/HUD/Chat/Log\n"
                          "click Level/HUD/Chat/ChatButton\n"
                          "keyboard back again\n"
                          "expect " +
                          log + " <color=yellow>Anna:</color> welcome back\n";

  pid_t a = StartGame("anna", anna, net + " --seed 1");
  pid_t b = StartGame("ben", ben, net + " --seed 2");
  int codeB = WaitFor(b, waitSeconds);
  int codeA = WaitFor(a, waitSeconds / 2);
  EXPECT_EQ(codeB, 0) << ReadText(dir / "ben.log");
  EXPECT_EQ(codeA, 0) << ReadText(dir / "anna.log");

  auto la = ReadLines(dir / "anna.jsonl");
  auto lb = ReadLines(dir / "ben.jsonl");
  const json* endA = Last(la, "end");
  const json* endB = Last(lb, "end");
  ASSERT_NE(endA, nullptr);
  ASSERT_NE(endB, nullptr);
  EXPECT_EQ(endA->value("uiScript", ""), "done");
  EXPECT_EQ(endB->value("uiScript", ""), "done");

  // Anna stayed in her room the whole time: two players, one after the
  // kick, two again.
  std::vector<std::string> scenesA = ScenesSeen(la);
  EXPECT_EQ(std::count(scenesA.begin(), scenesA.end(), "Smith1"), 1);
  EXPECT_EQ(scenesA.back(), "Smith1");
  EXPECT_EQ(endA->value("mode", ""), "Free");
  std::vector<int> counts;
  for (auto& l : la)
    if (l.value("type", "") == "state" && l.contains("players") && (counts.empty() || counts.back() != l["players"]))
      counts.push_back(l["players"]);
  // Ben's run may end a moment before Anna's: a last 1 is his leaving.
  if (counts.size() == 5 && counts.back() == 1) counts.pop_back();
  EXPECT_EQ(counts, (std::vector<int>{1, 2, 1, 2}));

  // In the level each sees the other's cat.
  auto seesOtherCat = [](const std::vector<json>& lines) {
    for (auto& l : lines)
      if (l.value("scene", "") == "Smith1" && l.contains("catList"))
        for (auto& c : l["catList"])
          if (!c.value("mine", true) && c.value("owner", 0) != 0) return true;
    return false;
  };
  EXPECT_TRUE(seesOtherCat(la)) << "Anna never saw Ben's cat";
  EXPECT_TRUE(seesOtherCat(lb)) << "Ben never saw Anna's cat";

  // Ben: the menu, the level, the menu after the kick, the level again.
  std::vector<std::string> scenesB = ScenesSeen(lb);
  ASSERT_GE(scenesB.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(scenesB.end() - 4, scenesB.end()),
            (std::vector<std::string>{"Menu", "Smith1", "Menu", "Smith1"}));
  EXPECT_EQ(endB->value("inRoom", false), true);
  EXPECT_EQ(endB->value("offline", true), false);

  // The server kept the hash to itself and heard one kick.
  std::string serverLog = ReadText(dir / "server.log");
  EXPECT_NE(serverLog.find("kicked actor"), std::string::npos) << serverLog;
  EXPECT_EQ(ReadText(dir / "anna.log").find("5EBE2294ECD0E0F08EAB7690D2A6EE69"), std::string::npos)
      << "the password hash is never logged";
}

}  // namespace zb::e2e

// The menus played end to end by scripted clicks, as a newcomer plays them:
// from the age gate through the start screen, the character menu and the
// dialogs into the level, alone and with a second player on the same machine
// (a zembrolt-server process on a free loopback port). The two players'
// scripts keep step with each other only through what reaches them over the
// network: name tags, chat lines, the room list.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MenuMeeting.h"

namespace fs = std::filesystem;
using nlohmann::json;

using namespace zb::e2e;

namespace {

class MenuTwoPlayers : public MenuGames {};

}  // namespace

TEST_F(MenuTwoPlayers, MeetThroughTheMenusChatAndTheMasterKicks) { MeetChatKickAndReturn(); }

// Alone: every back button of the single-player way, then into the level
// offline; the level has no chat, no player list and no name tags.
TEST_F(MenuTwoPlayers, SinglePlayerThroughTheMenusWithEveryBackButton) {
  const std::string script =
      "timeout 15\n"
      "setint ChatEnabled 1\n"
      "click Menu/Canvas/Start/Singleplayer\n"
      "click Menu/Canvas/Character/Card/Back\n"
      "waitgone Menu/Canvas/Character\n"
      "click Menu/Canvas/Start/Singleplayer\n"
      "click Menu/Canvas/Character/Card/Skins/Next\n"
      "click Menu/Canvas/Character/Card/Select\n"
      "click Menu/Canvas/LocalHost/Card/Close\n"
      "waitgone Menu/Canvas/LocalHost\n"
      "click Menu/Canvas/Character/Card/Select\n"
      "click Menu/Canvas/LocalHost/Card/Modes/Time\n"
      "click Menu/Canvas/LocalHost/Card/Create\n"
      "scene Smith1\n"
      "wait 0.5\n"
      "absent Level/HUD/Chat\n"
      "absent Level/HUD/Players\n";
  pid_t p = StartGame("solo", script, "--server 127.0.0.1:9");
  int code = WaitFor(p, 40);
  ASSERT_EQ(code, 0) << ReadText(dir / "solo.log");
  auto lines = ReadLines(dir / "solo.jsonl");
  const json* end = Last(lines, "end");
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->value("uiScript", ""), "done");
  EXPECT_EQ(end->value("scene", ""), "Smith1");
  EXPECT_EQ(end->value("mode", ""), "Time");
  EXPECT_EQ(end->value("offline", false), true);
  EXPECT_EQ(end->value("inRoom", false), true);
  EXPECT_EQ(end->value("cats", 0), 1);
}

// A newcomer who looks at multiplayer, plays alone first, leaves the level
// through the pause menu and then hosts an open room: the way back from
// offline play leads online again.
TEST_F(MenuTwoPlayers, AloneFirstThenOnlineThroughThePauseMenu) {
  uint16_t port = FreeUdpPort();
  server = Spawn({ZEMBROLT_SERVER_BIN, "--bind", "127.0.0.1", "--port", std::to_string(port), "--admin-port", "0",
                  "--ws-port", "0", "--log-level", "debug"},
                 dir / "server.log");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string script =
      "timeout 15\n"
      "click Menu/Canvas/Start/Multiplayer\n"
      "click Menu/Canvas/Character/Card/Back\n"
      "click Menu/Canvas/Start/Singleplayer\n"
      "click Menu/Canvas/Character/Card/Select\n"
      "click Menu/Canvas/LocalHost/Card/Modes/Free\n"
      "click Menu/Canvas/LocalHost/Card/Create\n"
      "scene Smith1\n"
      "wait 0.5\n"
      "click Level/Screens/GameplayMenu/PauseButton\n"
      "click Level/Screens/Pause/Panel/Menu\n"
      "scene Menu\n"
      "waitfor Menu/Canvas/Start\n"
      "click Menu/Canvas/Start/Multiplayer\n"
      "waitlog Joined lobby!\n"
      "click Menu/Canvas/Character/Card/Select\n"
      "type Menu/Canvas/Nickname/Card/Input Cleo\n"
      "click Menu/Canvas/Nickname/Card/Okay\n"
      "expect Menu/Canvas/Browser/Card/TxtServerCount 0 room(s)\n"
      "waitfor Menu/Canvas/Browser/Card/Empty\n"
      "click Menu/Canvas/Browser/Card/Host\n"
      "click Menu/Canvas/HostGame/Card/Create\n"
      "scene Smith1\n"
      "waitfor Level/HUD/Players/Toggle\n"
      "expect Level/HUD/Players/Panel/TxtRoomName Room \n"
      "absent Level/HUD/Chat\n";  // the chat switch starts off
  pid_t p = StartGame("cleo", script, "--realtime --server 127.0.0.1:" + std::to_string(port));
  int code = WaitFor(p, 40);
  ASSERT_EQ(code, 0) << ReadText(dir / "cleo.log");
  auto lines = ReadLines(dir / "cleo.jsonl");
  std::vector<std::string> scenes = ScenesSeen(lines);
  ASSERT_GE(scenes.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(scenes.end() - 4, scenes.end()),
            (std::vector<std::string>{"Menu", "Smith1", "Menu", "Smith1"}));
  const json* end = Last(lines, "end");
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->value("uiScript", ""), "done");
  EXPECT_EQ(end->value("offline", true), false);
  EXPECT_EQ(end->value("inRoom", false), true);
  EXPECT_EQ(end->value("mode", ""), "Escape") << "the host dialog starts on escape";
  std::string serverLog = ReadText(dir / "server.log");
  EXPECT_NE(serverLog.find("(max 8, open)"), std::string::npos) << "no password asked, none set: " << serverLog;
}

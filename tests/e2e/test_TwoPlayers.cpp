// Two headless games meet in a room of a real room server (a zembrolt-server
// process on a free loopback port): each sees the other's cat move, with the
// interpolated stream, and each sees the other's jump and meow. Once with
// both on ENet, once with the joiner on the server's WebSocket port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "E2eProcesses.h"

namespace fs = std::filesystem;
using nlohmann::json;

using namespace zb::e2e;

namespace {

/// The remote cat (owned by `actor`) in a state line, or null.
const json* RemoteCat(const json& line, int actor) {
  if (!line.contains("catList")) return nullptr;
  for (auto& c : line["catList"])
    if (!c["mine"].get<bool>() && c["owner"] == actor) return &c;
  return nullptr;
}

class TwoPlayers : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("zembrolt-2p-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
  }
  void TearDown() override {
    if (server > 0) {
      kill(server, SIGTERM);
      WaitFor(server, 10);
    }
  }
  /// joinerOverWebSocket: the second game connects with --server ws://...
  void Play(bool joinerOverWebSocket);
  fs::path dir;
  pid_t server = -1;
};

}  // namespace

TEST_F(TwoPlayers, SeeEachOthersCatsMoveJumpAndMeow) { Play(false); }
TEST_F(TwoPlayers, JoinerOverWebSocketSeesAndIsSeen) { Play(true); }

void TwoPlayers::Play(bool joinerOverWebSocket) {
  uint16_t port = FreeUdpPort();
  uint16_t wsPort = FreeTcpPort();
  server = Spawn({ZEMBROLT_SERVER_BIN, "--bind", "127.0.0.1", "--port", std::to_string(port), "--admin-port", "0",
                  "--ws-port", std::to_string(wsPort)},
                 dir / "server.log");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  // A walks forward and turns, jumps and meows; B jumps and meows too.
  {
    std::ofstream a(dir / "a.input");
    a << "60 stick 0.4 1\n150 press Action1\n200 press Action2\n260 stick 0 0\n";
    std::ofstream b(dir / "b.input");
    b << "120 press Action1\n170 press Action2\n";
  }
  std::string common = std::string("--headless --realtime --dt 0.02 --log-level warning --no-embedded-server ") +
                       "--assets " + ZEMBROLT_SOURCE_DIR + "/assets";
  const std::string udp = " --server 127.0.0.1:" + std::to_string(port);
  const std::string joinerServer = joinerOverWebSocket ? " --server ws://127.0.0.1:" + std::to_string(wsPort) : udp;
  auto args = [&](const std::string& extra) {
    std::vector<std::string> v{ZEMBROLT_GAME_BIN};
    std::string all = common + " " + extra;
    size_t pos = 0;
    while (pos < all.size()) {
      size_t sp = all.find(' ', pos);
      if (sp == std::string::npos) sp = all.size();
      if (sp > pos) v.push_back(all.substr(pos, sp - pos));
      pos = sp + 1;
    }
    return v;
  };
  pid_t a =
      Spawn(args(udp + " --host free --nickname Anna --frames 450 --dump-every 5 --data-dir " + (dir / "a").string() +
                 " --input " + (dir / "a.input").string() + " --dump " + (dir / "a.jsonl").string()),
            dir / "a.log");
  std::string room;
  for (int i = 0; i < 100 && room.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (auto& l : ReadLines(dir / "a.jsonl"))
      if (l.contains("room") && l["room"].is_string()) room = l["room"];
  }
  ASSERT_FALSE(room.empty()) << "the host never got a room; see " << (dir / "a.log");
  pid_t b = Spawn(
      args(joinerServer + " --join " + room + " --nickname Ben --frames 350 --dump-every 5 --data-dir " +
           (dir / "b").string() + " --input " + (dir / "b.input").string() + " --dump " + (dir / "b.jsonl").string()),
      dir / "b.log");
  EXPECT_EQ(WaitFor(b, 60), 0) << "see " << (dir / "b.log");
  EXPECT_EQ(WaitFor(a, 60), 0) << "see " << (dir / "a.log");

  auto la = ReadLines(dir / "a.jsonl");
  auto lb = ReadLines(dir / "b.jsonl");
  // Actor numbers: the host is 1, the joiner 2.
  int aActor = 0, bActor = 0;
  for (auto& l : la)
    if (l.contains("actor")) aActor = l["actor"];
  for (auto& l : lb)
    if (l.contains("actor")) bActor = l["actor"];
  ASSERT_NE(aActor, 0);
  ASSERT_NE(bActor, 0);

  // B sees A's cat move (A drives from frame 60 to 260).
  std::vector<std::vector<double>> seen;
  int jumpsSeenByB = 0, meowsSeenByB = 0;
  for (auto& l : lb)
    if (const json* c = RemoteCat(l, aActor)) {
      seen.push_back(c->at("pos").get<std::vector<double>>());
      if (c->contains("rpcs")) {
        jumpsSeenByB = std::max(jumpsSeenByB, c->at("rpcs").value("Jump_RPC", 0));
        meowsSeenByB = std::max(meowsSeenByB, c->at("rpcs").value("Meow_RPC", 0));
      }
    }
  ASSERT_GE(seen.size(), 10u) << "B never saw A's cat; see " << (dir / "b.log");
  double travelled = std::hypot(seen.back()[0] - seen.front()[0], seen.back()[2] - seen.front()[2]);
  EXPECT_GT(travelled, 0.5) << "A's cat did not move on B's screen";
  EXPECT_GE(jumpsSeenByB, 1);
  EXPECT_GE(meowsSeenByB, 1);

  // A sees B's jump and meow.
  int jumpsSeenByA = 0, meowsSeenByA = 0;
  bool aSawB = false;
  for (auto& l : la)
    if (const json* c = RemoteCat(l, bActor)) {
      aSawB = true;
      if (c->contains("rpcs")) {
        jumpsSeenByA = std::max(jumpsSeenByA, c->at("rpcs").value("Jump_RPC", 0));
        meowsSeenByA = std::max(meowsSeenByA, c->at("rpcs").value("Meow_RPC", 0));
      }
    }
  EXPECT_TRUE(aSawB) << "A never saw B's cat";
  EXPECT_GE(jumpsSeenByA, 1);
  EXPECT_GE(meowsSeenByA, 1);
}

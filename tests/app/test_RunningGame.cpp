// The running game in-process: every way out of a run leaves the process as
// a new run needs it (network facade, session hooks, the world), so a second
// game in the same process starts and plays.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/game/GameApp.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "net/Network.h"
#include "server/Server.h"
#include "tests/server/LoopbackServer.h"

namespace fs = std::filesystem;
using namespace zb;
using zb::app::GameOptions;
using zb::app::RunningGame;

namespace {

/// A room server on a loopback port, serviced on its own thread, that
/// refuses every new room.
class RefusingServer {
 public:
  RefusingServer() {
    server::ServerConfig cfg = zb::test::LoopbackServerConfig();
    cfg.Limits.MaxRooms = 0;
    m_server = std::make_unique<server::Server>(cfg);
    m_ok = m_server->Start();
    if (m_ok)
      m_thread = std::thread([this] {
        while (!m_stop) m_server->Service(5);
      });
  }
  ~RefusingServer() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  bool Ok() const { return m_ok; }
  uint16_t Port() const { return m_server->Port(); }

 private:
  std::unique_ptr<server::Server> m_server;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  bool m_ok = false;
};

class RunningGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("zb-running-game-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  GameOptions Headless() const {
    GameOptions o;
    o.headless = true;
    o.dt = 0.02;
    o.dataDir = (dir / "data").string();
    o.age = 30;
    o.embedded = false;
    o.logLevel = "error";
    return o;
  }
  fs::path Write(const std::string& name, const std::string& text) const {
    fs::path p = dir / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
    return p;
  }
  /// What must hold after any run ends, whichever way it ended.
  static void ExpectTornDown() {
    EXPECT_EQ(World::Current(), nullptr);
    EXPECT_FALSE(net::Network::OfflineMode()) << "the network was not reset";
    EXPECT_FALSE(net::Network::InRoom());
    EXPECT_EQ(net::Network::State(), net::ClientState::Disconnected);
  }
  /// A short single-player run in the level, which must start and end well.
  void ExpectANormalRun() {
    GameOptions o = Headless();
    o.scene = "Smith1";
    o.frames = 5;
    RunningGame game(o);
    ASSERT_TRUE(game.Start());
    ASSERT_NE(World::Current(), nullptr);
    EXPECT_TRUE(net::Network::InRoom()) << "a single-player room of one";
    int frames = 0;
    while (game.Frame()) ++frames;
    EXPECT_EQ(frames, 5);
    EXPECT_EQ(game.ExitCode(), 0);
  }

  fs::path dir;
};

TEST_F(RunningGameTest, EveryWayOutTearsDownSoTheNextRunPlays) {
  RefusingServer server;
  ASSERT_TRUE(server.Ok());
  // A level that cannot be built: the run has already gone offline and
  // hosted its room of one when the load fails.
  Write("assets/build.json", R"({"scenes": ["Smith1"]})");
  Write("assets/scenes/Smith1.json", "{ not a scene");
  const fs::path failingScript = Write("fail.uiscript", "timeout 0.2\nwaitfor Nowhere/Button\n");

  struct Case {
    const char* name;
    std::function<void(GameOptions&)> set;
    bool starts;
    int exitCode;
  };
  const Case cases[] = {
      {"unknown first scene", [](GameOptions& o) { o.scene = "Atlantis"; }, false, 1},
      {"first scene does not build",
       [&](GameOptions& o) {
         o.assetsDir = (dir / "assets").string();
         o.scene = "Smith1";
       },
       false, 1},
      {"bad --server", [](GameOptions& o) { o.server = "nohost:0"; }, false, 2},
      {"--input is a directory", [&](GameOptions& o) { o.inputScript = dir.string(); }, false, 2},
      {"--host refused",
       [&](GameOptions& o) {
         o.host = "free";
         o.server = "127.0.0.1:" + std::to_string(server.Port());
         o.frames = 1500;  // 30 s of frames: the refusal comes long before
       },
       true, 3},
      {"UI script fails",
       [&](GameOptions& o) {
         o.scene = "Smith1";
         o.uiScript = failingScript.string();
         o.frames = 500;
       },
       true, 4},
      {"normal end",
       [](GameOptions& o) {
         o.scene = "Smith1";
         o.frames = 3;
       },
       true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameOptions o = Headless();
    c.set(o);
    {
      RunningGame game(o);
      ASSERT_EQ(game.Start(), c.starts);
      while (game.Frame()) {}
      EXPECT_EQ(game.ExitCode(), c.exitCode);
      EXPECT_FALSE(game.Frame()) << "an ended run stays ended";
    }
    ExpectTornDown();
    ExpectANormalRun();
    ExpectTornDown();
  }
}

}  // namespace

#include "app/game/GameApp.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/data/AssetPaths.h"
#include "engine/data/ComponentRegistry.h"
#include "engine/data/Prefabs.h"
#include "engine/data/SceneFileProvider.h"
#include "engine/platform/DataDir.h"
#include "engine/platform/SettingsStore.h"
#include "game/GameComponents.h"
#include "game/progression/GameSettings.h"
#include "game/session/GameManager.h"
#include "game/session/GameModeManager.h"
#include "net/Network.h"

namespace zb::app {
namespace {

using nlohmann::json;

LogLevel ParseLevel(const std::string& s) {
  if (s == "debug") return LogLevel::Debug;
  if (s == "warning") return LogLevel::Warning;
  if (s == "error") return LogLevel::Error;
  return LogLevel::Info;
}

int ModeNumber(const std::string& m) {
  if (m == "time") return static_cast<int>(game::GameManager::EMode::Time);
  if (m == "escape") return static_cast<int>(game::GameManager::EMode::Escape);
  return static_cast<int>(game::GameManager::EMode::Free);
}

/// The machine-readable account of a run: one JSON object per line.
class Dump {
 public:
  explicit Dump(const std::string& path) {
    if (path.empty()) return;
    if (path == "-") {
      m_out = &std::cout;
    } else {
      m_file.open(path, std::ios::out | std::ios::trunc);
      if (!m_file) {
        Log::Error("Cannot write the dump file {}", path);
        return;
      }
      m_out = &m_file;
    }
    m_sink = Log::AddSink([this](const LogLine& l) {
      Write({{"type", "log"}, {"frame", Time::FrameCount()}, {"level", LogLevelName(l.level)},
             {"context", l.context}, {"text", l.text}});
    });
  }
  ~Dump() {
    if (m_sink) Log::RemoveSink(m_sink);
  }
  bool Enabled() const { return m_out != nullptr; }
  void Write(const json& j) {
    if (!m_out) return;
    (*m_out) << j.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
    m_out->flush();
  }

 private:
  std::ofstream m_file;
  std::ostream* m_out = nullptr;
  int m_sink = 0;
};

json StateLine(World& world, const char* type) {
  using game::GameSettings;
  json j{{"type", type},
         {"frame", Time::FrameCount()},
         {"time", Time::GameTime()},
         {"timeScale", Time::TimeScale()},
         {"scene", world.ActiveScene().Name()},
         {"level", GameSettings::Experience::CurrentLevelRaw()},
         {"boostedLevel", GameSettings::Experience::CurrentLevelBoosted()},
         {"points", GameSettings::Experience::CurrentPoints()},
         {"pointsInLevel", GameSettings::Experience::PointsInThisLevel()}};
  game::GameManager* gm = game::GameManager::Instance();
  game::GameModeManager* mm = gm ? gm->ModeManager.Get() : nullptr;
  if (game::GameMode* mode = mm ? mm->ActiveGameMode() : nullptr) {
    j["mode"] = mode->GetModeName();
    j["clock"] = mode->GetTimeStr();
    j["score"] = mode->GetScore();
    j["over"] = mode->IsOver();
  }
  j["inRoom"] = net::Network::InRoom();
  j["offline"] = net::Network::OfflineMode();
  return j;
}

}  // namespace

int RunGame(const GameOptions& o) {
  Log::SetMinLevel(ParseLevel(o.logLevel));
  Dump dump(o.dumpPath);
  if (dump.Enabled() && o.dumpPath == "-") Log::SetStderrEnabled(true);

  // --- Persistence -----------------------------------------------------------
  std::filesystem::path dataDir = ResolveDataDir(o.dataDir);
  SettingsStore::OpenMain(dataDir / "settings.db");

  // --- Assets and content ------------------------------------------------------
  if (!o.assetsDir.empty()) AssetPaths::SetOverride(o.assetsDir);
  Random::Seed(o.seedSet ? o.seed : (o.headless ? 1 : static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())));

  World world;
  game::RegisterGameComponents(ComponentRegistry::Global());
  SceneFileProvider provider;
  std::string buildError;
  if (!provider.LoadBuildOrder(&buildError)) {
    Log::Error("Cannot read the build order: {}", buildError);
    return 1;
  }
  world.SetSceneProvider(&provider);

  net::Network::Install(world);
  net::Network::SetPrefabFactory(
      [](const std::string& name, const Vector3& pos, const Quaternion& rot, const net::Network::BeforeAwake& before) {
        return Prefabs::Instantiate(name, pos, rot, nullptr, before);
      });
  net::Network::SetNickName(game::GameSettings::MultiplayerNickname());

  // --- First scene -----------------------------------------------------------------
  std::string first = o.scene.empty() ? provider.SceneName(0) : o.scene;
  if (first == "Smith1" && !net::Network::InRoom()) {
    // Straight into the level: play alone, as the single-player dialog would.
    net::Network::SetOfflineMode(true);
    net::RoomOptions room;
    room.CustomRoomProperties.Set(std::string("name"), net::Value(""));
    room.CustomRoomProperties.Set(std::string("map"), net::Value(int32_t(0)));
    room.CustomRoomProperties.Set(std::string("mode"), net::Value(int32_t(ModeNumber(o.mode))));
    room.CustomRoomProperties.Set(std::string("pw"), net::Value(""));
    room.CustomRoomPropertiesForLobby = {"name", "map", "mode", "pw"};
    room.MaxPlayers = 1;
    net::Network::CreateRoom("", room);
  }
  auto op = world.LoadSceneImmediate(first);
  if (op->failed) {
    Log::Error("Cannot start: {}", op->error);
    return 1;
  }
  dump.Write(StateLine(world, "start"));

  // --- Frames --------------------------------------------------------------------------
  using Clock = std::chrono::steady_clock;
  auto last = Clock::now();
  for (int64_t frame = 1; o.frames == 0 || frame <= o.frames; ++frame) {
    float dt;
    if (o.dt > 0) {
      dt = static_cast<float>(o.dt);
    } else {
      auto now = Clock::now();
      dt = std::chrono::duration<float>(now - last).count();
      last = now;
    }
    world.Frame(dt);
    if (dump.Enabled() && frame % o.dumpEvery == 0) dump.Write(StateLine(world, "state"));
    if (o.headless && o.frames == 0 && o.dt > 0) {
      // An endless headless run with a fixed step would spin a core at 100%.
      std::this_thread::sleep_for(std::chrono::duration<double>(o.dt));
    }
  }
  dump.Write(StateLine(world, "end"));
  SettingsStore::Main().Save();
  net::Network::Reset();
  return 0;
}

}  // namespace zb::app

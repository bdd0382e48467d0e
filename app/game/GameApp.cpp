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
#include "engine/audio/AudioDevice.h"
#include "engine/audio/AudioToolkit.h"
#include "engine/audio/RegisterAudioComponents.h"
#include "engine/data/SceneLoader.h"
#include "engine/input/InputScript.h"
#include "engine/input/InputSystem.h"
#include "engine/physics/Layers.h"
#include "engine/physics/PhysicsComponents.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/platform/DataDir.h"
#include "engine/platform/EventPump.h"
#include "engine/platform/Window.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderComponents.h"
#include "engine/render/Renderer.h"
#include "engine/platform/SettingsStore.h"
#include "game/GameComponents.h"
#include "game/progression/GameSettings.h"
#include "game/session/GameManager.h"
#include "game/session/GameModeManager.h"
#include "game/session/SessionHooks.h"
#include "game/progression/Utility.h"
#include "game/ui/LoadingScreen.h"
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
  ComponentRegistry& registry = ComponentRegistry::Global();
  RegisterPhysicsComponents(registry);
  RegisterRenderComponents(registry);
  RegisterAudioComponents(registry);
  game::RegisterGameComponents(registry);

  // Layers and their collision matrix; scene files name layers.
  std::filesystem::path assets = AssetPaths::Root();
  if (!Layers::Load((assets / "physics.json").string())) Log::Warning("Using the default physics layers.");
  SceneLoader::Global().SetLayerResolver([](std::string_view name) { return Layers::NameToIndex(name); });

  // --- Platform: window, renderer, input, audio --------------------------------
  PhysicsWorld physics(world);
  Window window;
  if (!o.headless) {
    WindowOptions wo;
    if (!window.Open(wo)) Log::Warning("No window could be opened; running without one.");
  }
  Renderer renderer(world, window.IsOpen() ? &window : nullptr);
  // Platform events first, then input latches what they brought.
  world.AddHook(FramePhase::Events, [] { Window::PumpEvents(); }, -100);
  InputConfig ic;
  ic.assetsDir = assets;
  ic.dataDir = dataDir;
  ic.openControllers = !o.headless;
  InputSystem input(ic);
  input.AttachTo(world);
  if (!o.inputScript.empty()) {
    auto script = InputScript::Load(o.inputScript);
    if (!script) {
      Log::Error("Cannot read the input script {}", o.inputScript);
      return 1;
    }
    input.InstallScript(std::move(script));
  }
  AudioDeviceConfig ac;
  ac.backend = o.headless ? AudioBackend::Silent : AudioBackend::Auto;
  AudioDevice audio(ac);
  audio.AttachTo(world);
  if (!AudioToolkit::LoadItems(assets / "audio" / "items.json")) Log::Warning("No audio items loaded.");
  game::SessionHooks::SetGlobalVolumeHandler([](float v) { AudioToolkit::SetGlobalVolume(v); });
  game::SessionHooks::SetCameraFinder([](GameObject* root) -> Component* {
    return root->GetComponentInChildren<Camera>(true);
  });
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
    game::Utility::HostGame("", 0, ModeNumber(o.mode), 1, false, "");
  }
  // Scene changes go through the loading screen once the splash made it.
  game::SessionHooks::SetLoadScene([](const std::string& name) {
    if (game::LoadingScreen* ls = game::LoadingScreen::Instance()) ls->LoadScene(name);
    else World::Current()->LoadSceneAsync(name);
  });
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
    bool last = o.frames != 0 && frame == o.frames;
    if (last && !o.screenshot.empty()) {
      renderer.RequestScreenshot(o.screenshot, [path = o.screenshot](bool ok) {
        if (ok) Log::Info("Screenshot written to {}", path);
        else Log::Error("Screenshot could not be written to {}", path);
      });
    }
    world.Frame(dt);
    if (EventPump::QuitRequested()) break;
    if (dump.Enabled() && frame % o.dumpEvery == 0) dump.Write(StateLine(world, "state"));
    if (o.headless && o.frames == 0 && o.dt > 0) {
      // An endless headless run with a fixed step would spin a core at 100%.
      std::this_thread::sleep_for(std::chrono::duration<double>(o.dt));
    }
  }
  dump.Write(StateLine(world, "end"));
  SettingsStore::Main().Save();
  net::Network::Reset();
  game::SessionHooks::SetGlobalVolumeHandler(nullptr);
  game::SessionHooks::SetCameraFinder(nullptr);
  game::SessionHooks::SetLoadScene(nullptr);
  return 0;
}

}  // namespace zb::app

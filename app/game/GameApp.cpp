#include "app/game/GameApp.h"

#include "app/game/EmbeddedServer.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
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
#include "engine/anim/RegisterAnimComponents.h"
#include "engine/audio/AudioClipLibrary.h"
#include "engine/audio/AudioDevice.h"
#include "engine/audio/AudioToolkit.h"
#include "engine/audio/RegisterAudioComponents.h"
#include "engine/data/SceneLoader.h"
#include "engine/input/InputScript.h"
#include "engine/input/InputSystem.h"
#include "engine/input/RegisterInputComponents.h"
#include "engine/nav/NavComponents.h"
#include "engine/nav/NavMesh.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/physics/Layers.h"
#include "engine/physics/PhysicsComponents.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/RenderInterpolation.h"
#include "engine/platform/DataDir.h"
#include "engine/platform/EventPump.h"
#include "engine/platform/Window.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderComponents.h"
#include "engine/render/Renderer.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/UiSystem.h"
#include "engine/platform/SettingsStore.h"
#include "game/GameComponents.h"
#include "game/audio/QualitySettings.h"
#include "game/ads/TorvoAds.h"
#include "game/consent/MenuPolicyHelper.h"
#include "game/ui/menu/UiScript.h"
#include "game/progression/GameSettings.h"
#include "game/session/GameManager.h"
#include "game/session/GameModeManager.h"
#include "game/session/SessionHooks.h"
#include "game/progression/Utility.h"
#include "engine/physics/Rigidbody.h"
#include "game/pet/PetController.h"
#include "game/pet/VehicleController.h"
#include "game/ui/LoadingScreen.h"
#include "game/world/EnemyHuman.h"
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
  if (const net::Room* room = net::Network::CurrentRoom()) {
    j["room"] = room->Name;
    j["players"] = room->PlayerCount();
    j["actor"] = net::Network::LocalPlayer()->ActorNumber;
  }
  j["cats"] = game::PetController::AllPets.size();
  json cats = json::array();
  for (game::PetController* pet : game::PetController::AllPets) {
    net::NetworkView* v = pet->View();
    Vector3 p = pet->transform()->position();
    json c{{"owner", v ? v->OwnerActorNr() : 0}, {"mine", pet->IsMine()}, {"pos", {p.x, p.y, p.z}},
           {"view", v ? v->ViewID : 0}, {"seated", nullptr}};
    if (game::PetVehicle* vc = pet->ConnectedVehicle())
      if (Component* comp = vc->VehicleComponent()) c["seated"] = comp->gameObject()->name;
    if (v)
      for (auto& [method, n] : v->RpcCounts()) c["rpcs"][method] = n;
    cats.push_back(std::move(c));
  }
  j["catList"] = std::move(cats);
  auto ownerOf = [](const game::PetController* pet) {
    const net::NetworkView* v = pet ? pet->View() : nullptr;
    return v ? v->OwnerActorNr() : 0;
  };
  json people = json::array();
  for (game::EnemyHuman* h : game::EnemyHuman::AllHumans) {
    Transform* t = h->transform();
    Vector3 p = t->position();
    const NavMeshAgent* agent = h->Agent();
    Vector3 d = agent ? agent->destination() : p;
    const net::NetworkView* v = h->GetComponent<net::NetworkView>();
    game::PetController* chased = h->ChasedPet();
    people.push_back({{"name", h->gameObject()->name},
                      {"view", v ? v->ViewID : 0},
                      {"pos", {p.x, p.y, p.z}},
                      {"heading", t->rotation().EulerAngles().y},
                      {"dest", {d.x, d.y, d.z}},
                      {"speed", agent ? agent->Speed : 0.0f},
                      {"state", h->IsChasing() ? "chasing" : "walking"},
                      {"target", chased ? json(ownerOf(chased)) : json(nullptr)},
                      {"runsChase", h->RunsChase()},
                      {"updates", h->StreamUpdates()}});
  }
  j["people"] = std::move(people);
  json vehicles = json::array();
  for (game::VehicleController* vc : world.FindObjectsOfType<game::VehicleController>()) {
    Vector3 p = vc->transform()->position();
    net::NetworkView* v = vc->View();
    game::PetController* driver = vc->SeatedPet();
    json e{{"name", vc->gameObject()->name},
           {"view", v ? v->ViewID : 0},
           {"pos", {p.x, p.y, p.z}},
           {"owner", v ? v->OwnerActorNr() : 0},
           {"seats", vc->OccupiedSeats()},
           {"driver", driver ? json(ownerOf(driver)) : json(nullptr)},
           {"inVehicle", vc->IsInVehicle()},
           {"entering", vc->IsInVehicle() && (!driver || !driver->IsMine())}};
    if (v)
      for (auto& [method, n] : v->RpcCounts()) e["rpcs"][method] = n;
    vehicles.push_back(std::move(e));
  }
  j["vehicles"] = std::move(vehicles);
  j["wall"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  j["offline"] = net::Network::OfflineMode();
  return j;
}

/// --spawn / --spawn-near: moves the local cat, once, from the spawn point
/// the game manager chose to the place the command line asks for.
class SpawnPlacer {
 public:
  /// Seconds a --spawn-near placement may wait for its object: a person that
  /// follows the room's stream to be in step with it, anything to have the
  /// way to the point clear. Then the cat goes as near as it can.
  static constexpr double kMaxWait = 5.0;
  static constexpr float kInStepDegrees = 20.0f;  ///< a follower's facing this close to the owner's is in step

  explicit SpawnPlacer(const GameOptions& o) : m_o(o) {}
  bool Wanted() const { return m_o.spawnSet || !m_o.spawnNear.empty(); }

  /// Once per frame, after the network delivered its messages.
  void Step(World& world) {
    if (m_done) return;
    game::GameManager* gm = game::GameManager::Instance();
    game::PetController* pet = gm ? gm->LocalPet.Get() : nullptr;
    if (!pet) return;
    if (m_waitSince < 0) m_waitSince = Time::GameTime();
    const bool mayWait = Time::GameTime() - m_waitSince < kMaxWait;
    Vector3 pos;
    Quaternion rot = pet->transform()->rotation();
    if (m_o.spawnSet) {
      pos = {m_o.spawn[0], m_o.spawn[1], m_o.spawn[2]};
    } else {
      GameObject* near = world.ActiveScene().Find(m_o.spawnNear);
      if (!near) near = world.Find(m_o.spawnNear);
      if (!near) {
        Log::Warning("--spawn-near: no object \"{}\" in the level; the cat stays at its spawn point.", m_o.spawnNear);
        m_done = true;
        return;
      }
      // A person that follows the room's stream stands where the scene put
      // it until the owner's first update, and turns to the owner's way a
      // moment after.
      if (auto* h = near->GetComponent<game::EnemyHuman>(); h && !h->RunsChase() && mayWait) {
        if (h->StreamUpdates() == 0) return;
        const float yaw = near->transform()->rotation().EulerAngles().y;
        if (std::fabs(math::DeltaAngle(yaw, h->StreamHeading())) > kInStepDegrees) return;
      }
      bool blocked = false;
      pos = NextTo(*near, rot, blocked);
      if (blocked && mayWait) return;  // it may turn or move; the cat may also just fit nearer
      if (blocked) Log::Warning("--spawn-near: the way to the point is blocked; the cat starts short of it.");
    }
    Transform* t = pet->transform();
    t->SetPositionAndRotation(pos, rot);
    if (Rigidbody* rb = pet->GetComponent<Rigidbody>()) {
      rb->SetVelocity(Vector3::Zero());
      rb->SetAngularVelocity(Vector3::Zero());
    }
    Log::Info("The local cat starts at ({:.2f}, {:.2f}, {:.2f}).", pos.x, pos.y, pos.z);
    m_done = true;
  }

 private:
  /// The offset point in `obj`'s frame; when a wall or piece of furniture
  /// stands between the object and it (`blocked`), the point 0.3 short of
  /// it. The cat faces the object.
  Vector3 NextTo(GameObject& obj, Quaternion& rot, bool& blocked) const {
    Transform* o = obj.transform();
    const Vector3 base = o->position();
    Vector3 target = base + o->right() * m_o.spawnOffset[0] + Vector3::Up() * m_o.spawnOffset[1] +
                     o->forward() * m_o.spawnOffset[2];
    blocked = false;
    if (PhysicsWorld* physics = PhysicsWorld::Current()) {
      const Vector3 lift = Vector3::Up() * 0.3f;
      uint32_t mask = Layers::DefaultQueryMask() & ~(1u << obj.layer);
      int player = Layers::NameToIndex("Player");
      if (player >= 0) mask &= ~(1u << player);
      if (auto hit = physics->Linecast(base + lift, target + lift, mask)) {
        blocked = true;
        Vector3 flat = target - base;
        const float len = flat.Magnitude();
        const float keep = std::max(0.0f, hit->distance - 0.3f);
        if (len > 1e-4f) target = base + flat * (std::min(keep, len) / len);
      }
    }
    Vector3 look = base - target;
    look.y = 0;
    if (look.SqrMagnitude() > 1e-6f) rot = Quaternion::LookRotation(look.Normalized(), Vector3::Up());
    return target;
  }

  const GameOptions& m_o;
  bool m_done = false;
  double m_waitSince = -1;
};

/// The command line's way into a room (--host / --join), doing what the
/// menu's connection flow does: connect, create or join, publish the level,
/// load the level with the queue held.
class CliMatchmaker : public net::ConnectionCallbacks, public net::MatchmakingCallbacks {
 public:
  CliMatchmaker(const GameOptions& o) : m_o(o) { net::Network::AddCallbackTarget(this); }
  ~CliMatchmaker() override { net::Network::RemoveCallbackTarget(this); }
  bool Failed() const { return m_failed; }

  void OnConnectedToMaster() override {
    if (!m_o.host.empty()) game::Utility::HostGame("zembrolt", 0, ModeNumber(m_o.host), 8, true, m_o.password);
    else net::Network::JoinRoom(m_o.join, game::Utility::GetMD5Hash(m_o.password));
  }
  void OnDisconnected(net::DisconnectCause cause) override {
    if (!m_joined) {
      Log::Error("Failed to connect. ({})", net::DisconnectCauseName(cause));
      m_failed = true;
    }
  }
  void OnCreateRoomFailed(int, const std::string& msg) override {
    Log::Error("Failed to create room: {}", msg);
    m_failed = true;
  }
  void OnJoinRoomFailed(int, const std::string& msg) override {
    Log::Error("Failed to join room: {}", msg);
    m_failed = true;
  }
  void OnJoinedRoom() override {
    m_joined = true;
    Log::Info("Joined room {}", net::Network::CurrentRoom()->Name);
    net::Hashtable lvl;
    lvl.Set(std::string("lvl"), net::Value(int32_t(game::GameSettings::Experience::CurrentLevelBoosted())));
    net::Network::SetPlayerCustomProperties(lvl);
    game::SessionHooks::LoadScene("Smith1");
    net::Network::SetIsMessageQueueRunning(false);
  }

 private:
  const GameOptions& m_o;
  bool m_failed = false;
  bool m_joined = false;
};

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
  // A scene load is a moment nobody watches: fold the settings log into the file then.
  world.OnSceneLoaded.Add([](Scene&) { SettingsStore::Main().RequestCheckpoint(); });
  ComponentRegistry& registry = ComponentRegistry::Global();
  game::RegisterEveryComponent(registry);

  // Layers and their collision matrix; scene files name layers.
  std::filesystem::path assets = AssetPaths::Root();
  if (!Layers::Load((assets / "physics.json").string())) Log::Warning("Using the default physics layers.");
  SceneLoader::Global().SetLayerResolver([](std::string_view name) { return Layers::NameToIndex(name); });

  // --- Platform: window, renderer, input, audio --------------------------------
  PhysicsWorld physics(world);
  // Bodies are drawn between their last two steps; gameplay sees the steps.
  RenderInterpolation smoothMotion(world, physics);
  Window window;
  if (!o.headless) {
    WindowOptions wo;
    wo.Fullscreen = game::QualitySettings::Fullscreen();
    if (!window.Open(wo)) Log::Warning("No window could be opened; running without one.");
  }
  Renderer renderer(world, window.IsOpen() ? &window : nullptr);
  // The stored quality choices hold from the first scene on, whichever it is.
  game::QualitySettings::ApplyOnSceneLoads(world);
  UiSystem ui(world, &renderer);
  NavMesh nav(world);
  {
    // Sized for the people of the house.
    NavMeshBuildSettings ns;
    ns.AgentRadius = 0.3f;
    ns.AgentHeight = 1.75f;
    ns.MaxClimb = 0.25f;
    ns.LayerMask = Layers::DefaultQueryMask();
    nav.BakeOnSceneLoad(ns);
  }
  // Platform events first, then input latches what they brought.
  world.AddHook(FramePhase::Events, [] { Window::PumpEvents(); }, -100);
  InputConfig ic;
  ic.assetsDir = assets;
  ic.dataDir = dataDir;
  ic.openControllers = !o.headless;
  InputSystem input(ic);
  input.AttachTo(world);
  std::unique_ptr<InputScript> laterScript;  // --input-at: installed when its time comes
  if (!o.inputScript.empty()) {
    auto script = InputScript::Load(o.inputScript);
    if (!script) {
      Log::Error("Cannot read the input script {}", o.inputScript);
      return 1;
    }
    if (o.inputAtMs > 0 || !o.inputAtFile.empty()) laterScript = std::move(script);
    else input.InstallScript(std::move(script));
  }
  AudioDeviceConfig ac;
  // Headless renders sound into memory (deterministic, no device needed).
  ac.backend = o.headless ? AudioBackend::Loopback : AudioBackend::Auto;
  AudioDevice audio(ac);
  audio.AttachTo(world);
  AudioClipLibrary::SetRoot(assets / "audio");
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
  net::Network::SetNickName(o.nickname.empty() ? game::GameSettings::MultiplayerNickname() : o.nickname);
  if (!o.server.empty()) {
    net::ServerEndpoint e;
    if (!net::ParseServerEndpoint(o.server, net::Network::kDefaultPort, net::Network::kDefaultWebSocketPort, e)) {
      Log::Error("--server wants HOST:PORT, ws://HOST:PORT or wss://HOST:PORT, got \"{}\"", o.server);
      return 2;
    }
    net::Network::SetServerAddress(e.Host, e.Port, e.Kind);
  }
  EmbeddedServer embedded(world);
  if (o.embedded)
    net::Network::SetBeforeConnect([&embedded](const std::string& host, uint16_t port) { embedded.EnsureFor(host, port); });

  // --- First scene -----------------------------------------------------------------
  // Scene changes go through the loading screen once the splash made it.
  game::SessionHooks::SetLoadScene([](const std::string& name) {
    if (game::LoadingScreen* ls = game::LoadingScreen::Instance()) ls->LoadScene(name);
    else World::Current()->LoadSceneAsync(name);
  });
  if (o.humans >= 0) game::GameSettings::Temp::SetHumanCount(o.humans);
  SpawnPlacer placer(o);
  if (placer.Wanted()) world.AddHook(FramePhase::NetworkReceive, [&placer, &world] { placer.Step(world); }, 1000);
  if (o.age > 0) game::MenuPolicyHelper::SetBirthyear(o.age);
  if (!o.language.empty()) game::GameSettings::SetPickedLanguage(o.language);
  // Before the first scene: the ads wrapper reads it when it starts.
  game::TorvoAds::SetDemoMode(o.adsDemo == "load"   ? game::TorvoAds::DemoMode::Load
                              : o.adsDemo == "fail" ? game::TorvoAds::DemoMode::Fail
                                                    : game::TorvoAds::DemoMode::Off);
  std::unique_ptr<CliMatchmaker> matchmaker;
  if (!o.host.empty() || !o.join.empty()) {
    // Into a room from the command line; the level loads once it is joined.
    matchmaker = std::make_unique<CliMatchmaker>(o);
    net::Network::ConnectUsingSettings();
  } else {
    std::string first = o.scene.empty() ? provider.SceneName(0) : o.scene;
    if (first == "Smith1" && !net::Network::InRoom()) {
      // Straight into the level: play alone, as the single-player dialog would.
      net::Network::SetOfflineMode(true);
      game::Utility::HostGame("", 0, ModeNumber(o.mode), 1, false, "");
    }
    auto op = world.LoadSceneImmediate(first);
    if (op->failed) {
      Log::Error("Cannot start: {}", op->error);
      return 1;
    }
  }
  game::UiScript* uiScript = nullptr;
  if (!o.uiScript.empty()) {
    uiScript = game::UiScript::Install(world, o.uiScript);
    if (!uiScript) return 1;
  }
  auto scriptState = [&]() -> std::string {
    if (!uiScript) return "";
    if (uiScript->Failed()) return "failed";
    return uiScript->Finished() ? "done" : "running";
  };
  auto stateLine = [&](const char* type) {
    json j = StateLine(world, type);
    if (uiScript) j["uiScript"] = scriptState();
    return j;
  };
  dump.Write(stateLine("start"));

  // --- Frames --------------------------------------------------------------------------
  using Clock = std::chrono::steady_clock;
  using std::chrono::system_clock;
  auto last = Clock::now();
  const auto frameLength = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.dt));
  if (o.dt > 0 && o.realtime && frameLength.count() > 0) {
    // Frames start on the wall clock's grid of whole frame lengths, so every
    // real-time copy on this machine with the same --dt steps together.
    const auto sinceEpoch = std::chrono::duration_cast<Clock::duration>(system_clock::now().time_since_epoch());
    last -= sinceEpoch % frameLength;
  }
  std::optional<system_clock::time_point> inputAt;
  if (o.inputAtMs > 0) inputAt = system_clock::time_point(std::chrono::milliseconds(o.inputAtMs));
  bool scriptEnding = false;
  for (int64_t frame = 1; o.frames == 0 || frame <= o.frames; ++frame) {
    if (laterScript && !inputAt && !o.inputAtFile.empty() && std::filesystem::exists(o.inputAtFile)) {
      std::ifstream in(o.inputAtFile);
      int64_t ms = 0;
      if (in >> ms && ms > 0) {
        inputAt = system_clock::time_point(std::chrono::milliseconds(ms));
      } else {
        Log::Error("--input-at-file {} holds no time in milliseconds; the input script does not play.", o.inputAtFile);
        laterScript.reset();
      }
    }
    // Half a frame early counts: the grid's frame that starts at the instant
    // may wake a little late or a little early.
    if (laterScript && inputAt && system_clock::now() + frameLength / 2 >= *inputAt) {
      Log::Info("Input script starts at frame {}.", frame);
      input.InstallScript(std::move(laterScript));
    }
    float dt;
    if (o.dt > 0) {
      dt = static_cast<float>(o.dt);
    } else {
      auto now = Clock::now();
      dt = std::chrono::duration<float>(now - last).count();
      last = now;
    }
    bool isLast = (o.frames != 0 && frame == o.frames) || scriptEnding;
    if (isLast && !o.screenshot.empty()) {
      renderer.RequestScreenshot(o.screenshot, [path = o.screenshot](bool ok) {
        if (ok) Log::Info("Screenshot written to {}", path);
        else Log::Error("Screenshot could not be written to {}", path);
      });
    }
    world.Frame(dt);
    if (EventPump::QuitRequested()) break;
    if (matchmaker && matchmaker->Failed()) {
      dump.Write(stateLine("end"));
      net::Network::Reset();
      return 3;
    }
    if (uiScript && uiScript->Failed()) {
      dump.Write(stateLine("end"));
      SettingsStore::Main().Save();
      net::Network::Reset();
      return 4;
    }
    if (dump.Enabled() && frame % o.dumpEvery == 0) dump.Write(stateLine("state"));
    if (scriptEnding) break;
    // The frame after the script's end is the last: it takes the screenshot.
    if (uiScript && o.untilScriptDone && uiScript->Finished()) scriptEnding = true;
    if (o.dt > 0 && (o.realtime || (o.headless && o.frames == 0))) {
      // Keep pace with the wall clock (an endless headless run would
      // otherwise spin a core at 100%).
      auto due = last + frameLength;
      std::this_thread::sleep_until(due);
      last = due;
    }
  }
  dump.Write(stateLine("end"));
  SettingsStore::Main().Save();
  net::Network::Reset();
  game::SessionHooks::SetGlobalVolumeHandler(nullptr);
  game::SessionHooks::SetCameraFinder(nullptr);
  game::SessionHooks::SetLoadScene(nullptr);
  return 0;
}

}  // namespace zb::app

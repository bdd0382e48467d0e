#include "app/game/GameApp.h"

#include "app/game/EmbeddedServer.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "engine/anim/RegisterAnimComponents.h"
#include "engine/audio/AudioClipLibrary.h"
#include "engine/audio/AudioDevice.h"
#include "engine/audio/AudioToolkit.h"
#include "engine/audio/RegisterAudioComponents.h"
#include "engine/core/FrameProfile.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/data/AssetPaths.h"
#include "engine/data/ComponentRegistry.h"
#include "engine/data/Prefabs.h"
#include "engine/data/SceneFileProvider.h"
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
#include "engine/physics/Rigidbody.h"
#include "engine/platform/AssetPackages.h"
#include "engine/platform/DataDir.h"
#include "engine/platform/Display.h"
#include "engine/platform/EventPump.h"
#include "engine/platform/FrameLoop.h"
#include "engine/platform/SettingsStore.h"
#include "engine/platform/Window.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderComponents.h"
#include "engine/render/Renderer.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/UiSystem.h"
#include "game/GameComponents.h"
#include "game/ads/TorvoAds.h"
#include "game/audio/QualitySettings.h"
#include "game/consent/MenuPolicyHelper.h"
#include "game/multiplayer/ReconnectingNotice.h"
#include "game/pet/PetController.h"
#include "game/pet/VehicleController.h"
#include "game/progression/GameSettings.h"
#include "game/progression/Utility.h"
#include "game/session/GameManager.h"
#include "game/session/GameModeManager.h"
#include "game/session/SessionHooks.h"
#include "game/ui/LoadingScreen.h"
#include "game/ui/menu/UiScript.h"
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
      Write({{"type", "log"},
             {"frame", Time::FrameCount()},
             {"level", LogLevelName(l.level)},
             {"context", l.context},
             {"text", l.text}});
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
         {"language", GameSettings::LanguageCode()},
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
    // Players whose connection dropped and whose places the room keeps.
    json inactive = json::array();
    for (const net::Player& pl : room->Players)
      if (pl.IsInactive) inactive.push_back(pl.ActorNumber);
    j["inactive"] = std::move(inactive);
  }
  j["reconnecting"] = net::Network::IsReconnecting();
  bool noticeShown = false;
  for (game::ReconnectingNotice* n : world.FindObjectsOfType<game::ReconnectingNotice>())
    if (GameObject* go = n->Notice.Get()) noticeShown = noticeShown || go->activeInHierarchy();
  j["reconnectingNotice"] = noticeShown;
  j["cats"] = game::PetController::AllPets.size();
  json cats = json::array();
  for (game::PetController* pet : game::PetController::AllPets) {
    net::NetworkView* v = pet->View();
    Vector3 p = pet->transform()->position();
    json c{{"owner", v ? v->OwnerActorNr() : 0},
           {"mine", pet->IsMine()},
           {"pos", {p.x, p.y, p.z}},
           {"view", v ? v->ViewID : 0},
           {"seated", nullptr}};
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
    json e{{"name", vc->gameObject()->name}, {"view", v ? v->ViewID : 0},
           {"pos", {p.x, p.y, p.z}},         {"owner", v ? v->OwnerActorNr() : 0},
           {"seats", vc->OccupiedSeats()},   {"driver", driver ? json(ownerOf(driver)) : json(nullptr)},
           {"inVehicle", vc->IsInVehicle()}, {"entering", vc->IsInVehicle() && (!driver || !driver->IsMine())}};
    if (v)
      for (auto& [method, n] : v->RpcCounts()) e["rpcs"][method] = n;
    vehicles.push_back(std::move(e));
  }
  j["vehicles"] = std::move(vehicles);
  j["wall"] = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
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
    game::PetController* pet = game::GameManager::LocalCat();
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
    Vector3 target =
        base + o->right() * m_o.spawnOffset[0] + Vector3::Up() * m_o.spawnOffset[1] + o->forward() * m_o.spawnOffset[2];
    blocked = false;
    if (PhysicsWorld* physics = PhysicsWorld::Current()) {
      const Vector3 lift = Vector3::Up() * 0.3f;
      uint32_t mask = Layers::DefaultQueryMask() & ~(1u << obj.layer());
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
    if (!m_o.host.empty())
      game::Utility::HostGame("zembrolt", 0, ModeNumber(m_o.host), 8, true, m_o.password);
    else
      net::Network::JoinRoom(m_o.join, game::Utility::GetMD5Hash(m_o.password));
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

// =============================================================================
// The running game
// =============================================================================

struct RunningGame::Parts {
  using Clock = std::chrono::steady_clock;

  // In the order they are made; ~RunningGame takes them down in reverse.
  std::unique_ptr<Dump> dump;
  std::filesystem::path dataDir;
  std::filesystem::path assets;
  std::unique_ptr<World> world;
  std::unique_ptr<SceneLoader> loader;
  std::unique_ptr<EventPump> events;
  std::unique_ptr<PhysicsWorld> physics;
  std::unique_ptr<RenderInterpolation> smoothMotion;
  std::unique_ptr<Window> window;
  std::unique_ptr<Renderer> renderer;
  std::unique_ptr<UiSystem> ui;
  std::unique_ptr<NavMesh> nav;
  std::unique_ptr<InputSystem> input;
  std::unique_ptr<AudioDevice> audio;
  std::unique_ptr<SceneFileProvider> provider;
  std::unique_ptr<EmbeddedServer> embedded;
  std::unique_ptr<SpawnPlacer> placer;
  std::unique_ptr<CliMatchmaker> matchmaker;

  std::unique_ptr<InputScript> laterScript;  ///< --input-at: installed when its time comes
  game::UiScript* uiScript = nullptr;        ///< owned by the scene it runs in

  // The frame loop and the bot clock.
  int64_t frame = 1;
  bool scriptEnding = false;
  Clock::time_point last;
  Clock::duration frameLength{};
  std::optional<std::chrono::system_clock::time_point> inputAt;

  int sceneLoads = 0;  ///< scenes that became active in this run (a rejoin must not add one)

  bool started = false;
  bool ended = false;
  int exitCode = 0;

  std::string ScriptState() const {
    if (!uiScript) return "";
    if (uiScript->Failed()) return "failed";
    return uiScript->Finished() ? "done" : "running";
  }
  json StateLineOf(const char* type) const {
    json j = StateLine(*world, type);
    j["sceneLoads"] = sceneLoads;
    if (uiScript) j["uiScript"] = ScriptState();
    return j;
  }
};

RunningGame::RunningGame(const GameOptions& options) : m_o(options), m_p(std::make_unique<Parts>()) {}

RunningGame::~RunningGame() {
  Parts& p = *m_p;
  // 1. Network: nothing may point at the world or call into this run's
  //    objects (the embedded server, the prefab factory) any more.
  net::Network::Reset();
  p.matchmaker.reset();
  // 2. Session hooks: they outlive the run otherwise.
  game::SessionHooks::SetGlobalVolumeHandler(nullptr);
  game::SessionHooks::SetCameraFinder(nullptr);
  game::SessionHooks::SetLoadScene(nullptr);
  // 3. Scenes, while the services their objects unregister from still exist.
  if (p.world) p.world->UnloadAll();
  // 4. Services, in reverse order of creation; the dump's log sink goes last.
  p.placer.reset();
  p.embedded.reset();
  p.provider.reset();
  p.audio.reset();
  p.input.reset();
  p.nav.reset();
  p.ui.reset();
  p.renderer.reset();
  p.window.reset();
  p.smoothMotion.reset();
  p.physics.reset();
  p.events.reset();
  p.loader.reset();
  p.world.reset();
  p.dump.reset();
}

int RunningGame::ExitCode() const { return m_p->exitCode; }

bool RunningGame::Start() {
  m_p->started = StartUp() && FirstScene();
  if (!m_p->started) m_p->ended = true;
  return m_p->started;
}

// --- Start-up from the options ------------------------------------------------------

bool RunningGame::StartUp() {
  const GameOptions& o = m_o;
  Parts& p = *m_p;
  Log::SetMinLevel(ParseLevel(o.logLevel));
  p.dump = std::make_unique<Dump>(o.dumpPath);
  if (p.dump->Enabled() && o.dumpPath == "-") Log::SetStderrEnabled(true);

  // Persistence.
  p.dataDir = ResolveDataDir(o.dataDir);
  SettingsStore::OpenMain(p.dataDir / "settings.db");

  // Assets and content.
  // Set each run (empty: the usual search), so one run's folder does not leak into the next.
  AssetPaths::SetOverride(o.assetsDir);
  Random::Seed(
      o.seedSet
          ? o.seed
          : (o.headless ? 1 : static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())));

  p.world = std::make_unique<World>();
  World& world = *p.world;
  // A scene load is a moment nobody watches: fold the settings log into the file then.
  world.OnSceneLoaded.Add([&p](Scene&) {
    ++p.sceneLoads;
    SettingsStore::Main().RequestCheckpoint();
  });
  game::RegisterEveryComponent(ComponentRegistry::Global());

  // Layers and their collision matrix; scene files name layers.
  p.assets = AssetPaths::Root();
  if (!Layers::Load((p.assets / "physics.json").string())) Log::Warning("Using the default physics layers.");
  p.loader = std::make_unique<SceneLoader>(world);
  p.loader->SetLayerResolver([](std::string_view name) { return Layers::NameToIndex(name); });

  // Platform: events, window, renderer, input, audio. Platform events come
  // first in every frame, then input latches what they brought.
  p.events = std::make_unique<EventPump>(world);
  p.physics = std::make_unique<PhysicsWorld>(world);
  // Bodies are drawn between their last two steps; gameplay sees the steps.
  p.smoothMotion = std::make_unique<RenderInterpolation>(world, *p.physics);
  p.window = std::make_unique<Window>();
  if (o.windowWidth > 0 && o.windowHeight > 0) Display::SetHeadlessSize(o.windowWidth, o.windowHeight);
  if (!o.headless) {
    WindowOptions wo;
    wo.Fullscreen = game::QualitySettings::Fullscreen();
    if (o.windowWidth > 0 && o.windowHeight > 0) {
      // Asked for on the command line: that size exactly, and a window.
      wo.Width = o.windowWidth;
      wo.Height = o.windowHeight;
      wo.KeepOnDesktop = false;
      wo.Fullscreen = false;
    } else {
      game::QualitySettings::WindowSize(wo.Width, wo.Height);  // else 0 x 0: fit the desktop
    }
    p.window->OnResized = [](int w, int h) { game::QualitySettings::SetWindowSize(w, h); };
    if (!p.window->Open(wo))
      Log::Warning("No window could be opened; running without one.");
    else
      p.window->JoinWorld(world);
    if (o.windowWidth <= 0) game::QualitySettings::SettleFullscreen();
  }
  p.renderer = std::make_unique<Renderer>(world, p.window->IsOpen() ? p.window.get() : nullptr);
  // The stored quality choices hold from the first scene on, whichever it is.
  game::QualitySettings::ApplyOnSceneLoads(world);
  p.ui = std::make_unique<UiSystem>(world, p.renderer.get());
  p.nav = std::make_unique<NavMesh>(world);
  {
    // Sized for the people of the house.
    NavMeshBuildSettings ns;
    ns.AgentRadius = 0.3f;
    ns.AgentHeight = 1.75f;
    ns.MaxClimb = 0.25f;
    ns.LayerMask = Layers::DefaultQueryMask();
    p.nav->BakeOnSceneLoad(ns);
  }
  InputConfig ic;
  ic.assetsDir = p.assets;
  ic.dataDir = p.dataDir;
  ic.openControllers = !o.headless;
  p.input = std::make_unique<InputSystem>(world, ic);
  if (!o.inputScript.empty()) {
    auto script = InputScript::Load(o.inputScript);
    if (!script) {
      Log::Error("--input {}: the input script cannot be used (see the line above)", o.inputScript);
      return End(2);
    }
    if (o.inputAtMs > 0 || !o.inputAtFile.empty())
      p.laterScript = std::move(script);
    else
      p.input->InstallScript(std::move(script));
  }
  AudioDeviceConfig ac;
  // Headless renders sound into memory (deterministic, no device needed).
  ac.backend = o.headless ? AudioBackend::Loopback : AudioBackend::Auto;
  p.audio = std::make_unique<AudioDevice>(world, ac);
  AudioClipLibrary::SetRoot(p.assets / "audio");
  if (!AudioToolkit::LoadItems(p.assets / "audio" / "items.json")) Log::Warning("No audio items loaded.");
  game::SessionHooks::SetGlobalVolumeHandler([](float v) { AudioToolkit::SetGlobalVolume(v); });
  game::SessionHooks::SetCameraFinder(
      [](GameObject* root) -> Component* { return root->GetComponentInChildren<Camera>(true); });
  p.provider = std::make_unique<SceneFileProvider>(*p.loader);
  std::string buildError;
  if (!p.provider->LoadBuildOrder(&buildError)) {
    Log::Error("Cannot read the build order: {}", buildError);
    return End(1);
  }
  // In a browser page the level's files arrive after the start; its load
  // waits for them behind the loading screen.
  p.provider->SetFileCheck([](const std::filesystem::path& file, std::string* error) {
    switch (AssetPackages::FileState(file, error)) {
      case AssetPackages::State::Loading: return SceneFileProvider::FileState::Pending;
      case AssetPackages::State::Failed: return SceneFileProvider::FileState::Failed;
      case AssetPackages::State::Ready: break;
    }
    return SceneFileProvider::FileState::Ready;
  });
  world.SetSceneProvider(p.provider.get());

  // Network.
  net::Network::Install(world);
  net::Network::SetPrefabFactory(
      [](const std::string& name, const Vector3& pos, const Quaternion& rot, const BeforeAwake& before) {
        return Prefabs::Instantiate(name, pos, rot, nullptr, before);
      });
  net::Network::SetNickName(o.nickname.empty() ? game::GameSettings::MultiplayerNickname() : o.nickname);
  if (!o.server.empty()) {
    net::ServerEndpoint e;
    if (!net::ParseServerEndpoint(o.server, net::Network::kDefaultPort, net::Network::kDefaultWebSocketPort, e)) {
      Log::Error("--server wants HOST:PORT, ws://HOST:PORT or wss://HOST:PORT, got \"{}\"", o.server);
      return End(2);
    }
    net::Network::SetServerAddress(e.Host, e.Port, e.Kind);
  }
  p.embedded = std::make_unique<EmbeddedServer>(world);
  if (o.embedded)
    net::Network::SetBeforeConnect(
        [embedded = p.embedded.get()](const std::string& host, uint16_t port) { embedded->EnsureFor(host, port); });
  return true;
}

// --- First scene ------------------------------------------------------------------------

bool RunningGame::FirstScene() {
  const GameOptions& o = m_o;
  Parts& p = *m_p;
  World& world = *p.world;
  // Scene changes go through the loading screen once the splash made it.
  game::SessionHooks::SetLoadScene([](const std::string& name) {
    if (game::LoadingScreen* ls = game::LoadingScreen::Instance())
      ls->LoadScene(name);
    else
      World::Current()->LoadSceneAsync(name);
  });
  if (o.humans >= 0) game::GameSettings::Temp::SetHumanCount(o.humans);
  p.placer = std::make_unique<SpawnPlacer>(o);
  if (p.placer->Wanted())
    world.AddHook(
        FramePhase::NetworkReceive, [placer = p.placer.get(), &world] { placer->Step(world); }, 1000);
  if (o.age > 0) game::MenuPolicyHelper::SetBirthyear(o.age);
  if (!o.language.empty()) game::GameSettings::SetPickedLanguage(o.language);
  // Before the first scene: the ads wrapper reads it when it starts.
  game::TorvoAds::SetDemoMode(o.adsDemo == "load"   ? game::TorvoAds::DemoMode::Load
                              : o.adsDemo == "fail" ? game::TorvoAds::DemoMode::Fail
                                                    : game::TorvoAds::DemoMode::Off);
  if (!o.host.empty() || !o.join.empty()) {
    // Into a room from the command line; the level loads once it is joined.
    p.matchmaker = std::make_unique<CliMatchmaker>(o);
    net::Network::ConnectUsingSettings();
  } else {
    std::string first = o.scene.empty() ? p.provider->SceneName(0) : o.scene;
    if (first == "Smith1" && !net::Network::InRoom()) {
      // Straight into the level: play alone, as the single-player dialog would.
      net::Network::SetOfflineMode(true);
      game::Utility::HostGame("", 0, ModeNumber(o.mode), 1, false, "");
    }
    auto op = world.LoadSceneImmediate(first);
    if (op->failed) {
      Log::Error("Cannot start: {}", op->error);
      return End(1);
    }
  }
  if (!o.uiScript.empty()) {
    p.uiScript = game::UiScript::Install(world, o.uiScript);
    if (!p.uiScript) return End(1);
  }
  p.dump->Write(p.StateLineOf("start"));

  // The frame clock.
  using Clock = Parts::Clock;
  using std::chrono::system_clock;
  p.last = Clock::now();
  p.frameLength = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.dt));
  if (o.dt > 0 && o.realtime && p.frameLength.count() > 0) {
    // Frames start on the wall clock's grid of whole frame lengths, so every
    // real-time copy on this machine with the same --dt steps together.
    const auto sinceEpoch = std::chrono::duration_cast<Clock::duration>(system_clock::now().time_since_epoch());
    p.last -= sinceEpoch % p.frameLength;
  }
  if (o.inputAtMs > 0) p.inputAt = system_clock::time_point(std::chrono::milliseconds(o.inputAtMs));
  if (o.profileEvery > 0) FrameProfile::SetEnabled(true);
  return true;
}

// --- Frames ------------------------------------------------------------------------------

// One "profile" line: mean milliseconds per frame of each engine section
// over the frames since the last line, and each one's share of the frame.
static void WriteProfileLine(Dump& dump, int64_t frame) {
  const FrameProfile::Totals t = FrameProfile::Take();
  if (t.frames == 0) return;
  const double perFrame = 1000.0 / double(t.frames);
  json ms = json::object(), share = json::object();
  for (size_t i = 0; i < FrameProfile::kSections; ++i) {
    const char* name = FrameProfile::Name(static_cast<ProfileSection>(i));
    ms[name] = t.seconds[i] * perFrame;
    share[name] = t.frameSeconds > 0 ? t.seconds[i] / t.frameSeconds : 0.0;
  }
  json line = {{"type", "profile"}, {"frame", frame}, {"frames", t.frames}, {"frameMs", t.frameSeconds * perFrame},
               {"ms", ms},          {"share", share}};
  if (dump.Enabled())
    dump.Write(line);
  else
    std::printf("%s\n", line.dump().c_str());
}

void RunningGame::StartInputScriptWhenDue() {
  const GameOptions& o = m_o;
  Parts& p = *m_p;
  using std::chrono::system_clock;
  if (!p.laterScript) return;
  if (!p.inputAt && !o.inputAtFile.empty() && std::filesystem::exists(o.inputAtFile)) {
    std::ifstream in(o.inputAtFile);
    int64_t ms = 0;
    if (in >> ms && ms > 0) {
      p.inputAt = system_clock::time_point(std::chrono::milliseconds(ms));
    } else {
      Log::Error("--input-at-file {} holds no time in milliseconds; the input script does not play.", o.inputAtFile);
      p.laterScript.reset();
      return;
    }
  }
  // Half a frame early counts: the grid's frame that starts at the instant
  // may wake a little late or a little early.
  if (p.inputAt && system_clock::now() + p.frameLength / 2 >= *p.inputAt) {
    Log::Info("Input script starts at frame {}.", p.frame);
    p.input->InstallScript(std::move(p.laterScript));
  }
}

bool RunningGame::Frame() {
  const GameOptions& o = m_o;
  Parts& p = *m_p;
  if (!p.started || p.ended) return false;
  if (o.frames != 0 && p.frame > o.frames) return End(0);
  StartInputScriptWhenDue();
  float dt;
  if (o.dt > 0) {
    dt = static_cast<float>(o.dt);
  } else {
    auto now = Parts::Clock::now();
    dt = std::chrono::duration<float>(now - p.last).count();
    p.last = now;
  }
  const bool isLast = (o.frames != 0 && p.frame == o.frames) || p.scriptEnding;
  if (isLast && !o.screenshot.empty()) {
    p.renderer->RequestScreenshot(o.screenshot, [path = o.screenshot](bool ok) {
      if (ok)
        Log::Info("Screenshot written to {}", path);
      else
        Log::Error("Screenshot could not be written to {}", path);
    });
  }
  p.world->Frame(dt);
  if (o.profileEvery > 0) {
    FrameProfile::EndFrame();
    if (p.frame % o.profileEvery == 0) WriteProfileLine(*p.dump, p.frame);
  }
  if (p.events->QuitRequested()) return End(0);
  if (p.matchmaker && p.matchmaker->Failed()) return End(3);
  if (p.uiScript && p.uiScript->Failed()) return End(4);
  if (p.dump->Enabled() && p.frame % o.dumpEvery == 0) p.dump->Write(p.StateLineOf("state"));
  if (p.scriptEnding) return End(0);
  // The frame after the script's end is the last: it takes the screenshot.
  if (p.uiScript && o.untilScriptDone && p.uiScript->Finished()) p.scriptEnding = true;
  ++p.frame;
  return true;
}

void RunningGame::Pace() {
  const GameOptions& o = m_o;
  Parts& p = *m_p;
  if (p.ended || !(o.dt > 0 && (o.realtime || (o.headless && o.frames == 0)))) return;
  // Keep pace with the wall clock (an endless headless run would otherwise
  // spin a core at 100%).
  auto due = p.last + p.frameLength;
  std::this_thread::sleep_until(due);
  p.last = due;
}

bool RunningGame::End(int code) {
  Parts& p = *m_p;
  p.ended = true;
  p.exitCode = code;
  if (p.started) {
    p.dump->Write(p.StateLineOf("end"));
    // A refused room ends before the run played (and saved nothing before either).
    if (code != 3) SettingsStore::Main().Save();
  }
  return false;
}

int RunGame(const GameOptions& o) {
  // A browser page's main() returns before the first frame, so the run owns
  // a copy of the options and lives as long as the frame loop holds it.
  struct Run {
    GameOptions options;
    RunningGame game;
    explicit Run(const GameOptions& o) : options(o), game(options) {}
  };
  auto run = std::make_shared<Run>(o);
  if (!run->game.Start()) return run->game.ExitCode();
  // A desktop loops here until the run ends; the browser calls the step from
  // its animation-frame callback and paces the frames itself.
  FrameLoop::Run([run] {
    if (!run->game.Frame()) return false;
    if (!FrameLoop::PacedByHost()) run->game.Pace();
    return true;
  });
  return run->game.ExitCode();
}

}  // namespace zb::app

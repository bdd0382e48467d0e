// The real "Smith1" level: it loads without an error, holds what the game
// relies on (session objects, spawns, one destructible manager, at least 40
// knock-over objects set up to be knocked over, "NoDraw" cores in the
// walls), a cat running into one of its vases scores, and it renders as a
// sunny, non-blank picture from inside the house and from the garden.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>

#include "engine/anim/RegisterAnimComponents.h"
#include "engine/audio/AudioClipLibrary.h"
#include "engine/audio/AudioDevice.h"
#include "engine/audio/AudioToolkit.h"
#include "engine/audio/RegisterAudioComponents.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/data/AssetPaths.h"
#include "engine/data/ComponentRegistry.h"
#include "engine/data/SceneFileProvider.h"
#include "engine/data/SceneLoader.h"
#include "engine/input/RegisterInputComponents.h"
#include "engine/nav/NavComponents.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Layers.h"
#include "engine/physics/PhysicsComponents.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "engine/platform/Clock.h"
#include "engine/platform/Display.h"
#include "engine/platform/SettingsStore.h"
#include "engine/platform/Window.h"
#include "engine/render/Camera.h"
#include "engine/render/Environment.h"
#include "engine/render/Light.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Picture.h"
#include "engine/render/RenderComponents.h"
#include "engine/render/Renderer.h"
#include "engine/ui/UiComponents.h"
#include "game/GameComponents.h"
#include "game/multiplayer/ChatMenu.h"
#include "game/pet/PetCameraController.h"
#include "game/pet/PetController.h"
#include "game/pet/PetInput.h"
#include "game/pet/VehicleController.h"
#include "game/progression/ExperiencStats.h"
#include "game/progression/GameSettings.h"
#include "game/progression/GameStats.h"
#include "game/session/GameManager.h"
#include "game/session/GameModeManager.h"
#include "game/ui/GameOverMenu.h"
#include "game/ui/GameplayMenu.h"
#include "game/world/Destructible.h"
#include "game/world/DestructibleManager.h"
#include "game/world/EnemyHuman.h"
#include "game/world/LocationRadar.h"
#include "net/Network.h"
#include "net/NetworkView.h"

using namespace zb;
using namespace zb::game;

namespace {

// Runs the real game scenes headless in one process and checks the result by querying the world,
// casting into physics, stepping frames and measuring captured pictures. The fixture first puts
// process-wide services (settings, clock, layers, network) into a known state and opens an offline
// room. Each test then creates physics, plus a renderer or audio device where it needs one, before
// loading a scene, and drives time by hand through fixed-length frames. Camera, vehicle-exit and
// knock tests run once per entry of a table, sharing one fixture that loads, poses and settles the
// cat. Teardown puts the process-wide services back for the next test.
std::filesystem::path Assets() { return std::filesystem::path(ZEMBROLT_SOURCE_DIR) / "assets"; }

/// Every layer's components, as the game registers them.
ComponentRegistry& FullRegistry() {
  // The global registry, as in the game: prefabs the level builds at run
  // time (name tags) go through it.
  static ComponentRegistry* r = [] {
    // The function-local static makes this run once per process, on first use. Later tests get the
    // same global registry back and do not register the components a second time.
    game::RegisterEveryComponent(ComponentRegistry::Global());
    return &ComponentRegistry::Global();
  }();
  return *r;
}

/// Loads "Smith1" from the source tree's assets in single-player free mode.
class Smith1Test : public ::testing::Test {
 protected:
  // Order matters here: layers are loaded before the loader can resolve their names, the loader
  // exists before the provider and the prefab factory use it, and offline mode is on before the
  // room is created.
  void SetUp() override {
    // An in-memory store keeps the test away from settings saved on the machine. The previous
    // store is held so that TearDown can put it back.
    m_oldStore = SettingsStore::SetMain(SettingsStore::OpenInMemory());
    // A fixed summer afternoon makes the outcome independent of when the test runs; the picture
    // tests below rely on it for their brightness limit.
    Clock::SetFixed(Clock::TicksFromCivil(2026, 6, 21, 16, 0, 0));
    ASSERT_TRUE(Layers::Load((Assets() / "physics.json").string()));
    loader = std::make_unique<SceneLoader>(world, FullRegistry());
    loader->SetAssetRoot(Assets());
    // Layer names in scene files become indices through the table loaded above, so the lookup
    // happens when an object is loaded, not when this resolver is set.
    loader->SetLayerResolver([](std::string_view n) { return Layers::NameToIndex(n); });
    provider = std::make_unique<SceneFileProvider>(*loader);
    std::string error;
    ASSERT_TRUE(provider->LoadBuildOrder(&error)) << error;
    world.SetSceneProvider(provider.get());
    // Network state is static and may still hold something from an earlier test, so it is cleared
    // before this world is installed.
    net::Network::Reset();
    net::Network::Install(world);
    // Networked spawns are built by the same loader as the level. The lambda captures the fixture,
    // so it may only be called while the fixture and its loader are alive.
    net::Network::SetPrefabFactory(
        [this](const std::string& name, const Vector3& p, const Quaternion& r, const BeforeAwake& before) {
          return loader->Instantiate(world, name, p, r, nullptr, before);
        });
    net::Network::SetOfflineMode(true);
    net::RoomOptions o;
    // Mode 0 is the free mode named in the fixture's description. It is a room property, so it has
    // to be in the options before the room is created.
    o.CustomRoomProperties.Set(std::string("mode"), net::Value(int32_t(0)));
    net::Network::CreateRoom("", o);
  }
  // Everything undone here is process-wide and would otherwise leak into the next test. The world
  // and its helpers are members and go away later, with the fixture itself.
  void TearDown() override {
    net::Network::Reset();
    Clock::ClearOverride();
    Layers::ResetToDefault();
    SettingsStore::SetMain(std::move(m_oldStore));
  }

  /// Loads the level; physics (and a renderer, if asked) exist before it wakes.
  void Load() {
    // The capture starts before the load so that it sees all that loading logs. A single line at
    // warning level or above fails the test, even when the load itself succeeds.
    LogCapture log;
    auto op = world.LoadSceneImmediate("Smith1");
    ASSERT_FALSE(op->failed) << op->error;
    for (const LogLine& l : log.Lines())
      EXPECT_LT(l.level, LogLevel::Warning) << "loading logged: " << l.context << ": " << l.text;
  }

  template <typename T>
  std::vector<T*> All() const {
    return world.FindObjectsOfType<T>(true);
  }

  // Members are destroyed in reverse order of declaration, so the world, which physics and the
  // loader were built on, goes last. Keep it first.
  World world;
  // Left empty by SetUp: each test creates it before loading, so that the level's objects find
  // physics there when they wake.
  std::unique_ptr<PhysicsWorld> physics;
  std::unique_ptr<SceneLoader> loader;
  std::unique_ptr<SceneFileProvider> provider;

 private:
  std::unique_ptr<SettingsStore> m_oldStore;
};

}  // namespace

TEST_F(Smith1Test, LoadsWithTheSessionObjectsTheGameRelieson) {
  physics = std::make_unique<PhysicsWorld>(world);
  Load();
  EXPECT_EQ(All<GameManager>().size(), 1u);
  EXPECT_EQ(All<GameModeManager>().size(), 1u);
  EXPECT_EQ(All<DestructibleManager>().size(), 1u);
  EXPECT_EQ(All<GameStats>().size(), 1u);
  EXPECT_EQ(All<ExperiencStats>().size(), 1u);
  EXPECT_EQ(All<LocationRadar>().size(), 1u);
  EXPECT_EQ(All<ChatMenu>().size(), 1u);
  EXPECT_EQ(All<GameplayMenu>().size(), 1u);
  EXPECT_EQ(All<GameOverMenu>().size(), 1u);
  EXPECT_EQ(All<Light>().size(), 1u);
  EXPECT_EQ(All<Environment>().size(), 1u);
  ASSERT_NE(Light::Sun(), nullptr);
  EXPECT_TRUE(Light::Sun()->Shadows);

  GameManager* gm = GameManager::Instance();
  ASSERT_NE(gm, nullptr);
  EXPECT_GE(gm->Spawns.size(), 6u);
  // Collecting the targets in a set exposes duplicates: if two of six references named the same
  // transform, the set would hold five and the size comparison below would fail.
  std::set<Transform*> distinct;
  for (auto& s : gm->Spawns) {
    ASSERT_TRUE(s) << "every spawn reference resolves";
    distinct.insert(s.Get());
  }
  EXPECT_EQ(distinct.size(), gm->Spawns.size());
  // A cat-sized space above every spawn point is free of furniture and walls.
  const uint32_t solid =
      ~(Layers::MaskOf(Layers::NameToIndex("Ground")) | Layers::MaskOf(Layers::NameToIndex("Human")));
  for (auto& s : gm->Spawns) {
    // The sphere's centre is 0.3 up with radius 0.25, so it spans 0.05 to 0.55 above the spawn
    // point. Its underside stays clear of the surface the point lies on.
    const auto blocking = physics->OverlapSphere(s->position() + Vector3{0, 0.3f, 0}, 0.25f, solid);
    EXPECT_TRUE(blocking.empty()) << s->gameObject()->name << " overlaps " << blocking.front()->gameObject()->Path();
  }
  EXPECT_TRUE(gm->Stats) << "the session found the score panel";
  EXPECT_TRUE(gm->Radar);

  GameModeManager* mm = All<GameModeManager>().front();
  // The exact count is asserted before the loop, because a loop over an empty list would pass
  // without checking anything.
  ASSERT_EQ(mm->Humans.size(), 6u);
  for (auto& h : mm->Humans) {
    ASSERT_TRUE(h);
    EXPECT_FALSE(h->gameObject()->activeSelf()) << "people wait inactive for a mode";
  }
  EXPECT_TRUE(mm->GameOver);
}

TEST_F(Smith1Test, EverySceneOfTheBuildOrderLoadsWithoutAComplaint) {
  physics = std::make_unique<PhysicsWorld>(world);
  ASSERT_GE(provider->SceneCount(), 4);
  for (int i = 0; i < provider->SceneCount(); ++i) {
    const std::string name = provider->SceneName(i);
    // Checked on every pass, since a scene may have left the room the fixture opened. Without a
    // room the next level would load in a state the game never puts it in.
    if (!net::Network::InRoom()) {
      // The start menu leaves the room; the level is entered as the
      // single-player dialog enters it.
      net::Network::SetOfflineMode(true);
      net::RoomOptions o;
      o.CustomRoomProperties.Set(std::string("mode"), net::Value(int32_t(0)));
      net::Network::CreateRoom("", o);
    }
    // A fresh capture for each scene ties a complaint to the scene that caused it. It stays open
    // over the frame below, so messages from the first update count as well as those from loading.
    LogCapture log;
    auto op = world.LoadSceneImmediate(name);
    ASSERT_FALSE(op->failed) << name << ": " << op->error;
    world.Frame(1.0f / 30);
    for (const LogLine& l : log.Lines())
      EXPECT_LT(l.level, LogLevel::Warning) << name << " logged: " << l.context << ": " << l.text;
  }
}

TEST_F(Smith1Test, HoldsAtLeastFortyKnockOverObjectsReadyToBeKnocked) {
  physics = std::make_unique<PhysicsWorld>(world);
  Load();
  world.Frame(0.02f);
  const auto destructibles = All<Destructible>();
  EXPECT_GE(destructibles.size(), 40u);
  DestructibleManager* manager = DestructibleManager::Instance();
  ASSERT_NE(manager, nullptr);
  // Comparing the manager's list with a search of the whole world catches an object that exists in
  // the level but was not registered, which the minimum of 40 would miss.
  EXPECT_EQ(manager->Destructibles().size(), destructibles.size()) << "every one registered";
  for (Destructible* d : destructibles) {
    const std::string path = d->gameObject()->Path();
    auto* rb = d->GetComponent<Rigidbody>();
    ASSERT_NE(rb, nullptr) << path;
    // At rest the body is kinematic, so physics neither drops it nor lets it be pushed; it has to
    // wait in place until it is knocked.
    EXPECT_TRUE(rb->isKinematic()) << path;
    EXPECT_NE(d->GetComponent<Collider>(), nullptr) << path;
    EXPECT_FALSE(d->Renderers().empty()) << path;
    EXPECT_EQ(d->gameObject()->layer(), Layers::NameToIndex("Destructible")) << path;
  }
}

TEST_F(Smith1Test, KnockOverObjectsRestWithoutTouchingAnythingAndStayPut) {
  physics = std::make_unique<PhysicsWorld>(world);
  Load();
  // 30 frames of 0.0333 make about one second, time enough for an object that is not held in place
  // to fall or be pushed out of an overlap.
  for (int i = 0; i < 30; ++i) world.Frame(0.0333f);
  for (Destructible* d : All<Destructible>()) {
    EXPECT_FALSE(d->IsDestroyed()) << d->gameObject()->Path();
    EXPECT_EQ(d->transform()->position(), d->StartPosition()) << d->gameObject()->Path();
    // Resting just above its surface: a short ray down past its base meets
    // furniture or floor (it starts 10 cm up, clear of the shapes' margins).
    auto hit = physics->Raycast(d->transform()->position() + Vector3{0, 0.1f, 0}, Vector3::Down(), 0.14f,
                                ~Layers::MaskOf(Layers::NameToIndex("Destructible")));
    EXPECT_TRUE(hit.has_value()) << d->gameObject()->Path() << " floats in the air";
  }
}

TEST_F(Smith1Test, WallsCarryNoDrawCoresThatHideWhatIsBehindThem) {
  physics = std::make_unique<PhysicsWorld>(world);
  Load();
  const int noDraw = Layers::NameToIndex("NoDraw");
  int cores = 0;
  for (Collider* c : All<Collider>())
    if (c->gameObject()->layer() == noDraw) {
      ++cores;
      // A core has to hang under another object, so that it belongs to a piece of the level and
      // moves with it.
      EXPECT_NE(c->gameObject()->transform()->parent(), nullptr);
    }
  EXPECT_GE(cores, 20);
  // From the hallway, the living room's coffee table lies behind a wall.
  auto hit = physics->Linecast({0, 1.0f, -2.5f}, {-4, 0.5f, -2.1f}, Layers::MaskOf(noDraw));
  EXPECT_TRUE(hit.has_value());
  // Through the living room's open door there is nothing in the way.
  auto clear = physics->Linecast({0.0f, 1.0f, -1.6f}, {-2.5f, 1.0f, -1.6f}, Layers::MaskOf(noDraw));
  EXPECT_FALSE(clear.has_value());
}

TEST_F(Smith1Test, ACatRunningIntoAVaseScoresEarnsExperienceAndPlaysTheSound) {
  physics = std::make_unique<PhysicsWorld>(world);
  AudioDeviceConfig ac;
  // The loopback backend lets the test count playing sounds without needing real sound hardware.
  ac.backend = AudioBackend::Loopback;
  AudioDevice audio(world, ac);
  AudioClipLibrary::SetRoot(Assets() / "audio");
  // Clips and the item table are set up before the level loads, so the sound can be looked up by
  // name when the knock happens.
  ASSERT_TRUE(AudioToolkit::LoadItems(Assets() / "audio" / "items.json"));
  Load();
  world.Frame(0.02f);

  GameObject* ball = world.Find("BallLiving");
  ASSERT_NE(ball, nullptr);
  auto* target = ball->GetComponent<Destructible>();
  ASSERT_NE(target, nullptr);
  // A cat of our own, owned locally: a ball collider on a body, running east
  // into the ball on the living room floor.
  GameObject* cat = world.CreateGameObject("TestCat");
  cat->tag = "Player";
  cat->SetLayer(Layers::NameToIndex("Player"));
  cat->AddComponent<net::NetworkView>();
  const Vector3 at = target->StartPosition();
  // The start is 0.8 to the west and 0.16 up. With a radius of 0.15 the cat's underside is 0.01
  // above the height of the ball's origin, so it begins just clear of the floor.
  cat->transform()->SetPosition(at + Vector3{-0.8f, 0.16f, 0});
  auto* body = cat->AddComponent<Rigidbody>();
  body->SetMass(4);
  cat->AddComponent<SphereCollider>()->SetRadius(0.15f);
  world.Frame(0.02f);
  // Both readings are taken after the cat has been through one frame, so the differences below
  // cover only the run and the knock.
  const float xpBefore = GameSettings::Experience::CurrentPoints();
  const int playingBefore = audio.PlayingOneShots();
  // At speed 3 the cat covers 0.06 a frame, so 40 frames allow 2.4, three times the distance to
  // the ball. The loop ends on the frame of the knock, while the sound is still playing and can be
  // counted.
  for (int i = 0; i < 40 && !target->IsDestroyed(); ++i) {
    // The horizontal speed is renewed every frame so that friction cannot slow the run. The
    // vertical part is passed through, which leaves gravity and floor contact to physics.
    body->SetVelocity({3, body->velocity().y, 0});
    world.Frame(0.02f);
  }
  ASSERT_TRUE(target->IsDestroyed());
  GameMode* mode = All<GameModeManager>().front()->ActiveGameMode();
  EXPECT_EQ(mode->GetScore(), 25);
  // Play time earns experience every frame too; the knock adds 5 on top.
  const float earned = GameSettings::Experience::CurrentPoints() - xpBefore;
  EXPECT_GE(earned, 5.0f);
  // The run lasts at most 40 frames of 0.02, or 0.8 s, so play time adds only a little. An upper
  // limit of 6 also shows that the knock was rewarded once: two rewards would give at least 10.
  EXPECT_LT(earned, 6.0f);
  EXPECT_EQ(audio.PlayingOneShots(), playingBefore + 1) << "\"Object_Collision\" plays";
  // The item table and the clips are static, so they are emptied here and do not carry over into
  // later tests.
  AudioToolkit::ClearItems();
  AudioClipLibrary::Clear();
}

// --- Pictures -------------------------------------------------------------------------------

namespace {

struct View {
  const char* name;
  Vector3 eye;
  Vector3 lookAt;
};

/// Mean colour and how much the picture varies, from a coarse grid.
struct PictureFigures {
  Color mean{0, 0, 0, 0};
  float spread = 0;  ///< mean absolute deviation of luminance
};

// Samples every eighth pixel both ways, so a 960 by 540 picture gives 120 x 68 = 8160 samples. The
// picture must have at least one pixel, because the sums are divided by the sample count. The
// alpha of the mean is left at 0.
PictureFigures Measure(const Picture& p) {
  std::vector<float> lum;
  PictureFigures f;
  int n = 0;
  for (int y = 0; y < p.Height(); y += 8)
    for (int x = 0; x < p.Width(); x += 8) {
      Color c = p.GetPixel(x, y);
      f.mean.r += c.r, f.mean.g += c.g, f.mean.b += c.b;
      // The weights add up to 1, so luminance stays on the scale of the channels: black gives 0
      // and white gives 1.
      lum.push_back(0.3f * c.r + 0.59f * c.g + 0.11f * c.b);
      ++n;
    }
  f.mean.r /= n, f.mean.g /= n, f.mean.b /= n;
  float m = 0;
  for (float l : lum) m += l;
  m /= n;
  // A second pass is needed because the mean must be known first. If half the samples are 0.2 and
  // half 0.6, the mean is 0.4 and the spread 0.2; a picture in one colour gives 0.
  for (float l : lum) f.spread += std::fabs(l - m);
  f.spread /= n;
  return f;
}

}  // namespace

TEST_F(Smith1Test, RendersASunnyPictureFromInsideAndOutside) {
  // Set only when the environment has no choice of its own, so a developer can still pick a real
  // driver. It must come before the window opens, since SDL reads it when video starts.
  if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  Window window;
  WindowOptions wo;
  wo.Width = 960;
  wo.Height = 540;
  wo.VSync = false;
  wo.Hidden = true;
  // A machine without a graphics context skips the test instead of failing it.
  if (!window.Open(wo)) GTEST_SKIP() << "no GL context here";
  physics = std::make_unique<PhysicsWorld>(world);
  // Declared after the window, so it is destroyed before the window it draws to.
  Renderer renderer(world, &window);
  Load();
  GameObject* camObj = world.CreateGameObject("PreviewCamera");
  camObj->tag = "MainCamera";
  Camera* cam = camObj->AddComponent<Camera>();
  cam->FieldOfView = 60;
  cam->Depth = 100;  // above any camera the level's cat brings

  // Pictures land in ZEMBROLT_SMITH1_SHOTS when set (to look at them).
  const char* outDir = std::getenv("ZEMBROLT_SMITH1_SHOTS");
  const View views[] = {
      {"living", {-1.6f, 1.1f, -4.3f}, {-4.5f, 0.5f, -1.0f}}, {"kitchen", {1.6f, 1.2f, -0.4f}, {5.0f, 0.6f, 3.0f}},
      {"bedroom", {-1.8f, 1.3f, 1.0f}, {-5.0f, 0.4f, 4.0f}},  {"playroom", {1.5f, 1.1f, -1.6f}, {5.5f, 0.3f, -4.0f}},
      {"garden", {9.0f, 3.5f, 14.5f}, {0.0f, 0.5f, 3.0f}},    {"front", {-6.0f, 2.2f, -12.0f}, {0.0f, 1.0f, -4.0f}},
  };
  for (const View& v : views) {
    camObj->transform()->SetPosition(v.eye);
    camObj->transform()->LookAt(v.lookAt);
    // A few frames pass between moving the camera and taking the picture, so the capture shows the
    // new view and not the one before.
    for (int i = 0; i < 3; ++i) world.Frame(0.0333f);
    std::unique_ptr<Picture> shot = renderer.CaptureScreen();
    ASSERT_NE(shot, nullptr);
    if (outDir) shot->SavePng((std::filesystem::path(outDir) / (std::string(v.name) + ".png")).string());
    const PictureFigures f = Measure(*shot);
    EXPECT_GT(f.spread, 0.03f) << v.name << ": the picture is nearly flat";
    // The three channel means are added, so 1.2 asks for an average of 0.4 per channel. The spread
    // check alone would accept a dark picture with some contrast.
    EXPECT_GT(f.mean.r + f.mean.g + f.mean.b, 1.2f) << v.name << ": too dark for a sunny afternoon";
  }
}

// --- The cat's camera keeps clear of the level ------------------------------------------

namespace {

struct CameraPlacement {
  // Also becomes part of the generated test's name, so it must be unique in the table and use only
  // characters GoogleTest accepts there.
  const char* name;
  Vector3 cat;          ///< where the cat (or the vehicle it sits in) is put, world
  float yaw;            ///< its facing, degrees; the wall or obstacle is behind it
  const char* vehicle;  ///< seat the cat in this vehicle (moved to the pose) instead
};

// Yaw 0 faces +z and 90 faces +x, so a cat at x = -6.66 with yaw 90 has the west wall at its back.
// Positions in this table matter: the exit tests pick entries 13, 14 and 15 by index, so add new
// rows after those or adjust the indices there.
const CameraPlacement kPlacements[] = {
    {"LivingSouthWall", {-2.6f, 0.15f, -4.66f}, 0, nullptr},
    {"LivingWestWall", {-6.66f, 0.15f, -3.3f}, 90, nullptr},
    {"BedroomNorthWall", {-2.3f, 0.15f, 4.66f}, 180, nullptr},
    {"HallwayWestWall", {-0.66f, 0.15f, 0.5f}, 90, nullptr},
    {"HallwayCorner", {-0.7f, 0.15f, -4.7f}, 45, nullptr},
    {"PlayroomEastWall", {6.66f, 0.15f, -4.4f}, -90, nullptr},
    {"KitchenNorthWall", {2.0f, 0.15f, 4.66f}, 180, nullptr},
    {"UnderTheCoffeeTable", {-4.0f, 0.22f, -2.1f}, 0, nullptr},
    {"UnderTheCoffeeTableLookingOut", {-4.3f, 0.22f, -2.1f}, 90, nullptr},
    {"InFrontOfAFlowerBed", {-4.5f, 0.1f, -5.45f}, 0, nullptr},
    {"InAFlowerBed", {-4.5f, 0.25f, -6.2f}, 0, nullptr},
    {"AgainstTheFence", {8.0f, 0.1f, -12.7f}, 0, nullptr},
    {"AgainstTheShed", {-11.0f, 0.1f, 14.0f}, 90, nullptr},
    {"RcTruckAtAWall", {2.0f, 0.1f, -4.55f}, 0, "RcTruckPlayroom"},
    {"ToyCarAtTheHouse", {3.0f, 0.1f, 5.55f}, 0, "ToyCarPatio"},
    {"TractorAtTheShed", {-10.6f, 0.1f, 12.5f}, 90, "TractorShed"},
    // In and beside the flower beds: the camera stays out of the blooms.
    {"AlongAFlowerBed", {-4.0f, 0.25f, -6.2f}, 90, nullptr},
    {"AlongTheSideFlowerBed", {-8.2f, 0.25f, 1.0f}, 0, nullptr},
    {"AcrossTheCornerFlowerBed", {9.0f, 0.25f, 8.5f}, -45, nullptr},
    {"BackToAFlowerBed", {-3.5f, 0.1f, -5.5f}, 0, nullptr},
};

}  // namespace

class Smith1Camera : public Smith1Test, public ::testing::WithParamInterface<CameraPlacement> {
 protected:
  /// Loads the level, puts the spawned cat (or its vehicle) at the placement
  /// and lets the camera settle. Returns the cat's camera object.
  Transform* Place(const CameraPlacement& c) {
    // Every failure in this helper is reported as a null return, because GoogleTest's fatal
    // assertions cannot be used in a function that returns a value. Callers must check the result
    // before using the cat or its vehicle.
    physics = std::make_unique<PhysicsWorld>(world);
    Load();
    world.Frame(0.02f);
    GameManager* gm = GameManager::Instance();
    PetController* cat = gm ? gm->LocalPet.Get() : nullptr;
    if (!cat) return nullptr;
    const Quaternion rot = Quaternion::Euler(0, c.yaw, 0);
    if (c.vehicle) {
      GameObject* v = world.Find(c.vehicle);
      if (!v) return nullptr;
      v->transform()->SetPositionAndRotation(c.cat, rot);
      // Speed gathered before the move would carry the vehicle away from its new pose.
      if (Rigidbody* rb = v->GetComponent<Rigidbody>()) rb->SetVelocity({});
      // The offset is turned with the vehicle, so the cat always lands 0.5 to its right. For the
      // tractor, at yaw 90, right is -z: the vehicle is at z 12.5 and the cat at z 12.0, raised by
      // 0.1.
      cat->transform()->SetPositionAndRotation(c.cat + rot * Vector3{0.5f, 0.1f, 0}, rot);
      world.Frame(0.02f);
      v->GetComponent<VehicleController>()->LocalEnterVehicle();
    } else {
      cat->transform()->SetPositionAndRotation(c.cat, rot);
    }
    // Clears what the cat picked up while falling or being moved, so that it settles from rest at
    // the placement.
    if (Rigidbody* rb = cat->GetComponent<Rigidbody>()) rb->SetVelocity({});
    for (int i = 0; i < 90; ++i) world.Frame(0.0333f);  // 3 s: the cat settles, then the camera
    Camera* cam = cat->gameObject()->GetComponentInChildren<Camera>(true);
    return cam ? cam->transform() : nullptr;
  }
};

TEST_P(Smith1Camera, AfterSettlingTheCameraIsInsideNothingAndSeesTheCat) {
  const CameraPlacement& c = GetParam();
  Transform* cam = Place(c);
  ASSERT_NE(cam, nullptr);
  PetController* cat = GameManager::Instance()->LocalPet.Get();
  if (c.vehicle) {
    ASSERT_TRUE(cat->HasVehicle()) << "the cat sits in " << c.vehicle;
  }
  const Vector3 eye = cam->position();
  // The camera is judged against the point it follows, not the cat's origin, which lies elsewhere
  // on the body.
  const Vector3 follow = cat->GetCamFollowTransform()->position();
  // The static world, and the reach of the blooms (which nothing else meets).
  const uint32_t solid = PetCameraController::StaticWorldMask() | Layers::MaskOf(Layers::NameToIndex("CameraOnly"));
  // The near plane's corners (0.025 away, 60 degrees, up to 21:9) lie within 0.045.
  const auto inside = physics->OverlapSphere(eye, 0.045f, solid);
  EXPECT_TRUE(inside.empty()) << "camera at (" << eye.x << ", " << eye.y << ", " << eye.z << ") is inside "
                              << (inside.empty() ? "" : inside.front()->gameObject()->Path());
  const auto blocked = physics->Linecast(eye, follow, solid);
  EXPECT_FALSE(blocked) << "the view of the cat is blocked by "
                        << (blocked ? blocked->collider->gameObject()->Path() : "");
  // A camera pulled right onto the cat would pass both checks above, being inside no wall and
  // having nothing in between. This minimum rules that out.
  EXPECT_GT(Vector3::Distance(eye, follow), 0.08f) << "the camera still stands off the cat";
}

INSTANTIATE_TEST_SUITE_P(Level, Smith1Camera, ::testing::ValuesIn(kPlacements),
                         [](const auto& info) { return std::string(info.param.name); });

// A plain test on the parameterised fixture: there is no placement to read here, so it poses the
// cat itself relative to the parked car.
TEST_F(Smith1Camera, OnFootWithItsBackToAParkedCarTheCameraIsNotInsideTheCar) {
  physics = std::make_unique<PhysicsWorld>(world);
  Load();
  world.Frame(0.02f);
  PetController* cat = GameManager::Instance()->LocalPet.Get();
  GameObject* car = world.Find("ToyCarPatio");
  ASSERT_NE(cat, nullptr);
  ASSERT_NE(car, nullptr);
  // Just in front of the car's bonnet, facing on: the car is behind the cat.
  const Transform* ct = car->transform();
  cat->transform()->SetPositionAndRotation(ct->position() + ct->forward() * 0.55f + Vector3::Up() * 0.05f,
                                           ct->rotation());
  if (Rigidbody* rb = cat->GetComponent<Rigidbody>()) rb->SetVelocity({});
  for (int i = 0; i < 90; ++i) world.Frame(0.0333f);
  // Guards the meaning of the test: had the cat got into the car, the camera would be following
  // under different conditions.
  ASSERT_FALSE(cat->HasVehicle());
  Camera* cam = cat->gameObject()->GetComponentInChildren<Camera>(true);
  ASSERT_NE(cam, nullptr);
  const Vector3 eye = cam->transform()->position();
  const Vector3 follow = cat->GetCamFollowTransform()->position();
  // Only vehicles are in the mask, so a failure below can only come from a vehicle and not from
  // the house or garden around it.
  const uint32_t vehicles = Layers::MaskOf(Layers::NameToIndex("Vehicle"));
  const auto inside = physics->OverlapSphere(eye, 0.045f, vehicles);
  EXPECT_TRUE(inside.empty()) << "camera at (" << eye.x << ", " << eye.y << ", " << eye.z << ") is inside "
                              << (inside.empty() ? "" : inside.front()->gameObject()->Path());
  EXPECT_FALSE(physics->Linecast(eye, follow, vehicles)) << "the car hides the cat";
  EXPECT_GT(Vector3::Distance(eye, follow), 0.08f);
}

TEST_F(Smith1Camera, TheCatRunsThroughTheBloomsThatKeepTheCameraOut) {
  physics = std::make_unique<PhysicsWorld>(world);
  Load();
  world.Frame(0.02f);
  PetController* cat = GameManager::Instance()->LocalPet.Get();
  ASSERT_NE(cat, nullptr);
  cat->UserInput()->SetEnabled(false);  // the test drives
  const int cameraOnly = Layers::NameToIndex("CameraOnly");
  // The layer has to exist, since the layer comparison and the collision checks below all use this
  // index.
  ASSERT_GE(cameraOnly, 0);
  // Along the middle of the first bed, between its two rows of blooms, and on
  // through the row of the side bed: nothing but the edge boards is in the way.
  cat->transform()->SetPositionAndRotation({-6.2f, 0.2f, -6.05f}, Quaternion::Euler(0, 90, 0));
  world.Frame(0.02f);
  const float startX = cat->transform()->position().x;
  for (int i = 0; i < 50; ++i) {  // 1 s at full speed
    cat->SetMoveInput({0, 0, 1});
    world.Frame(0.02f);
  }
  // The limit is 0.72 of the distance run in one second at full speed, which leaves room for
  // getting up to speed and crossing the boards. With a MoveSpeed of 2 the cat would have to gain
  // more than 1.44.
  EXPECT_GT(cat->transform()->position().x - startX, 0.8f * cat->MoveSpeed * 0.9f)
      << "the cat was held up among the blooms";
  // And no default cast (the cat's ground probe, the people's navigation) meets a bloom.
  GameObject* bed = world.Find("FlowerBed1");
  ASSERT_NE(bed, nullptr);
  Transform* bloomTf = bed->transform()->Find("Bloom5_0");
  ASSERT_NE(bloomTf, nullptr);
  GameObject* bloom = bloomTf->gameObject();
  EXPECT_EQ(bloom->layer(), cameraOnly);
  const Vector3 b = bloom->transform()->position();
  // The ray starts 1 above the bloom's origin and stops 0.05 short of it, so it passes through the
  // space above the bloom without reaching the ground. No mask is given, which is the point of the
  // check.
  EXPECT_FALSE(physics->Raycast(b + Vector3{0, 1, 0}, Vector3::Down(), 0.95f)) << "a default cast hit the bloom";
  // Goes through every named layer, including CameraOnly itself; unnamed slots are passed over. A
  // new layer that collides with blooms therefore fails here without the test being changed.
  for (int other = 0; other < Layers::kMaxLayers; ++other)
    if (!Layers::IndexToName(other).empty()) {
      EXPECT_FALSE(Layers::ShouldCollide(cameraOnly, other)) << "blooms collide with " << Layers::IndexToName(other);
    }
}

// --- Getting out of a vehicle ------------------------------------------------------------

class Smith1Exit : public Smith1Camera {};

TEST_P(Smith1Exit, TheCatGetsOutOnFreeGroundOutOfReachFacingAway) {
  const CameraPlacement& c = GetParam();
  ASSERT_NE(Place(c), nullptr);
  PetController* cat = GameManager::Instance()->LocalPet.Get();
  ASSERT_TRUE(cat->HasVehicle());
  Transform* vehicle = world.Find(c.vehicle)->transform();
  cat->ConnectedVehicle()->ForcedLocalLeaveVehicle();
  ASSERT_FALSE(cat->HasVehicle());
  // Read straight after leaving, before the frames below, so that later turning cannot hide a
  // wrong facing at the moment of exit.
  const Vector3 facing = cat->transform()->forward();
  for (int i = 0; i < 30; ++i) world.Frame(0.0333f);  // lands
  const Vector3 p = cat->transform()->position();
  Vector3 away = p - vehicle->position();
  // Height is dropped so that the reach and the facing are measured along the ground; a height
  // difference would lengthen the vector and make the exit look farther off.
  away.y = 0;
  EXPECT_GT(away.Magnitude(), 0.95f) << "within the entry reach";
  // A dot product above 0.9 allows about 26 degrees to either side of straight away from the
  // vehicle.
  EXPECT_GT(Vector3::Dot(facing, away.Normalized()), 0.9f) << "not facing away from the vehicle";
  EXPECT_LT(std::abs(p.y - vehicle->position().y), 0.3f) << "not on the ground beside it: y " << p.y;
  // The sphere is centred 0.1 up with radius 0.07, so its underside is 0.03 above the cat's
  // position and the ground it stands on does not count as an overlap.
  const auto inside = physics->OverlapSphere(p + Vector3::Up() * 0.1f, 0.07f, PetCameraController::StaticWorldMask());
  EXPECT_TRUE(inside.empty()) << "inside " << (inside.empty() ? "" : inside.front()->gameObject()->Path());
  // The cat may be on free ground and still on the far side of a wall. This line from the vehicle
  // to the cat finds that case.
  EXPECT_FALSE(physics->Linecast(vehicle->position() + Vector3::Up() * 0.2f, p + Vector3::Up() * 0.1f,
                                 PetCameraController::StaticWorldMask()))
      << "put through a wall";
}

// These are the truck, the toy car and the tractor, the placements that name a vehicle; the test
// needs one to get out of.
INSTANTIATE_TEST_SUITE_P(Level, Smith1Exit, ::testing::Values(kPlacements[13], kPlacements[14], kPlacements[15]),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Smith1Test, WithItsBackToAWallTheCatsCameraShowsAPictureNotAFlatColour) {
  if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  Window window;
  WindowOptions wo;
  wo.Width = 960;
  wo.Height = 540;
  wo.VSync = false;
  wo.Hidden = true;
  if (!window.Open(wo)) GTEST_SKIP() << "no GL context here";
  physics = std::make_unique<PhysicsWorld>(world);
  Renderer renderer(world, &window);
  Load();
  world.Frame(0.02f);
  PetController* cat = GameManager::Instance()->LocalPet.Get();
  ASSERT_NE(cat, nullptr);
  // The same pose as the LivingSouthWall placement. No preview camera is added here, so the
  // picture comes from the cat's own camera after it has settled for 3 s.
  cat->transform()->SetPositionAndRotation({-2.6f, 0.15f, -4.66f}, Quaternion::Identity());
  for (int i = 0; i < 90; ++i) world.Frame(0.0333f);
  std::unique_ptr<Picture> shot = renderer.CaptureScreen();
  ASSERT_NE(shot, nullptr);
  if (const char* outDir = std::getenv("ZEMBROLT_SMITH1_SHOTS"))
    shot->SavePng((std::filesystem::path(outDir) / "camera_back_to_wall.png").string());
  const PictureFigures f = Measure(*shot);
  EXPECT_GT(f.spread, 0.03f) << "the picture is one flat colour: the camera is inside something";
}

// --- Knocked objects fly ---------------------------------------------------------------

namespace {

/// One object of every kind of knock-over object in the level.
const char* const kKnockKinds[] = {"VaseCoffee",   "CupCoffee",     "BookCoffee",    "BallGarden", "BlocksFloor",
                                   "BooksDesk",    "BottleCounter", "BucketGarden",  "ClockShelf", "PotBench",
                                   "FrameDresser", "Gnome1",        "JarCounter1",   "LampDesk",   "PaintCan1",
                                   "PlateTable1",  "PlatesShelf",   "TeapotCounter", "TeddyBed",   "CarToyBox",
                                   "VaseTv",       "WateringCan"};

}  // namespace

class Smith1Knock : public Smith1Test, public ::testing::WithParamInterface<const char*> {};

TEST_P(Smith1Knock, AtWalkingSpeedTheObjectFliesTumblesAndComesBack) {
  physics = std::make_unique<PhysicsWorld>(world);
  Load();
  world.Frame(0.02f);
  GameObject* obj = world.Find(GetParam());
  ASSERT_NE(obj, nullptr);
  auto* target = obj->GetComponent<Destructible>();
  ASSERT_NE(target, nullptr);
  PetController* cat = GameManager::Instance()->LocalPet.Get();
  ASSERT_NE(cat, nullptr);
  cat->UserInput()->SetEnabled(false);  // the test drives
  const uint32_t solid = PetCameraController::StaticWorldMask();
  const Vector3 at = target->StartPosition();

  // The surface the object stands on, and a free spot on it 0.45 away to run from.
  auto surface = physics->Raycast(at + Vector3{0, 0.05f, 0}, Vector3::Down(), 3.0f, solid);
  ASSERT_TRUE(surface) << "nothing under " << GetParam();
  // The way on past the object must be clear too: a resting object is
  // immovable, and one knocked into it stops dead.
  const uint32_t blocking = solid | Layers::MaskOf(Layers::NameToIndex("Destructible"));
  // The search prefers a wide clear path and a long run-up: 16 directions at 0.45, then at 0.35,
  // and only then the same again with the narrower clearance. The first fit wins; once it is set,
  // the remaining passes end at once.
  std::optional<Vector3> from;
  for (float clearance : {0.12f, 0.08f})
    for (float reach : {0.45f, 0.35f})
      for (int i = 0; i < 16 && !from; ++i) {
        // Directions are 22.5 degrees apart. With i = 4 the angle is 90 and the direction +x, so
        // an object at x = 2 gets a spot at x = 2.45 and the cat runs towards -x.
        const float a = 22.5f * static_cast<float>(i) * kDeg2Rad;
        const Vector3 dir{std::sin(a), 0, std::cos(a)};
        const Vector3 spot = Vector3{at.x, surface->point.y + 0.09f, at.z} + dir * reach;
        auto under = physics->Raycast(spot, Vector3::Down(), 0.2f, solid);
        // The spot must have support at nearly the same height as the object. This rejects places
        // beyond the edge of a table or shelf, and places on top of something else.
        if (!under || std::fabs(under->point.y - surface->point.y) > 0.03f) continue;
        if (!physics->OverlapSphere(spot + Vector3{0, 0.02f, 0}, 0.075f, solid).empty()) continue;
        // Sweeps the cat's path towards the object, stopping 0.1 short of its centre; for a reach
        // of 0.45 that is 0.35. It finds obstacles that stand between two free places.
        if (physics->SphereCast(spot, 0.07f, -dir, reach - 0.1f, solid)) continue;
        // Looks 0.7 beyond the object in the direction of the run, which is more than the 0.5 of
        // travel demanded below, so the flight has room.
        if (physics->SphereCast(Vector3{at.x, surface->point.y + 0.08f, at.z}, clearance, -dir, 0.7f, blocking))
          continue;
        from = spot;
      }
  ASSERT_TRUE(from) << "no free spot next to " << GetParam();
  Vector3 toward = at - *from;
  // Levelled, because the spot and the object's origin differ in height and the cat would
  // otherwise be tilted up or down.
  toward.y = 0;
  cat->transform()->SetPositionAndRotation(*from, Quaternion::LookRotation(toward.Normalized()));
  world.Frame(0.02f);

  for (int i = 0; i < 60 && !target->IsDestroyed(); ++i) {
    cat->SetMoveInput({0, 0, 1});
    world.Frame(0.02f);
  }
  ASSERT_TRUE(target->IsDestroyed()) << "the cat never reached " << GetParam();
  float moved = 0, turned = 0;
  for (int i = 0; i < 50; ++i) {  // 1 s
    // The input is zeroed each frame so that the cat stops pushing, and the movement measured
    // comes from the knock and not from being shoved along.
    cat->SetMoveInput({0, 0, 0});
    world.Frame(0.02f);
    // The largest values over the second are kept, not the last ones: an object that flies off and
    // bounces or rolls back has still flown.
    moved = std::max(moved, Vector3::Distance(obj->transform()->position(), at));
    turned = std::max(turned, Quaternion::Angle(obj->transform()->rotation(), target->StartRotation()));
  }
  EXPECT_GE(moved, 0.5f) << GetParam() << " barely moved";
  EXPECT_GE(turned, 20.0f) << GetParam() << " did not tumble";

  // 15 s on and a one-second glide later it stands where it stood.
  cat->transform()->SetPosition({0, 0.2f, 0});  // out of the way
  // 340 frames of 0.05 make 17 s, which covers the 15 s wait and the one-second glide with time to
  // spare.
  for (int i = 0; i < 340; ++i) world.Frame(0.05f);
  EXPECT_FALSE(target->IsDestroyed());
  // The tolerance is tight on purpose: the object has to return to its start pose, and coming to
  // rest somewhere near it is not enough.
  EXPECT_LT(Vector3::Distance(obj->transform()->position(), at), 1e-4f);
  EXPECT_LT(Quaternion::Angle(obj->transform()->rotation(), target->StartRotation()), 0.01f);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, Smith1Knock, ::testing::ValuesIn(kKnockKinds),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(Smith1Test, AKnockedPotIsSeenFlying) {
  if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  Window window;
  WindowOptions wo;
  wo.Width = 960;
  wo.Height = 540;
  wo.VSync = false;
  wo.Hidden = true;
  if (!window.Open(wo)) GTEST_SKIP() << "no GL context here";
  physics = std::make_unique<PhysicsWorld>(world);
  Renderer renderer(world, &window);
  Load();
  world.Frame(0.02f);
  GameObject* pot = world.Find("PotBench");
  ASSERT_NE(pot, nullptr);
  auto* target = pot->GetComponent<Destructible>();
  const Vector3 at = target->StartPosition();
  PetController* cat = GameManager::Instance()->LocalPet.Get();
  ASSERT_NE(cat, nullptr);
  cat->UserInput()->SetEnabled(false);
  // On the bench seat, running at the pot along the seat.
  const Vector3 from = at + Vector3{-0.45f, 0.09f, 0};
  cat->transform()->SetPositionAndRotation(from, Quaternion::LookRotation({1, 0, 0}));
  GameObject* camObj = world.CreateGameObject("PreviewCamera");
  Camera* cam = camObj->AddComponent<Camera>();
  cam->FieldOfView = 50;
  cam->Depth = 100;
  // The camera stands 2 to the side of the run and looks at a point 0.5 beyond the pot, so the pot
  // flies across the view instead of out of it.
  camObj->transform()->SetPosition(at + Vector3{0.4f, 0.6f, 2.0f});
  camObj->transform()->LookAt(at + Vector3{0.5f, 0.2f, 0});
  for (int i = 0; i < 60 && !target->IsDestroyed(); ++i) {
    cat->SetMoveInput({0, 0, 1});
    world.Frame(0.02f);
  }
  ASSERT_TRUE(target->IsDestroyed());
  // Six frames are 0.12 s: long enough for the pot to leave the bench, short enough to catch it
  // before it lands.
  for (int i = 0; i < 6; ++i) {
    cat->SetMoveInput({0, 0, 0});
    world.Frame(0.02f);
  }
  std::unique_ptr<Picture> shot = renderer.CaptureScreen();
  ASSERT_NE(shot, nullptr);
  if (const char* outDir = std::getenv("ZEMBROLT_SMITH1_SHOTS"))
    shot->SavePng((std::filesystem::path(outDir) / "knocked_pot.png").string());
  // No frame runs between the capture and these checks, so they measure the pot at the moment the
  // picture shows.
  EXPECT_GT(pot->transform()->position().y, at.y + 0.02f) << "in the air";
  EXPECT_GT(Vector3::Distance(pot->transform()->position(), at), 0.15f);
  EXPECT_GT(Measure(*shot).spread, 0.03f);
}

// The vehicle templates and their places in "Smith1": each loads cleanly as
// a cat-sized vehicle with every part wired, drives forward on its wheels
// with the real cat seated while the cat's camera looks at it from behind,
// and the level part puts them on free ground with their fixed view ids.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "engine/anim/RegisterAnimComponents.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/RegisterAudioComponents.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/data/ComponentRegistry.h"
#include "engine/data/SceneFileProvider.h"
#include "engine/data/SceneLoader.h"
#include "engine/input/InputScript.h"
#include "engine/input/InputSystem.h"
#include "engine/input/RegisterInputComponents.h"
#include "engine/nav/NavComponents.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/Layers.h"
#include "engine/physics/PhysicsComponents.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "engine/platform/Clock.h"
#include "engine/platform/SettingsStore.h"
#include "engine/render/Camera.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/RenderComponents.h"
#include "engine/ui/UiComponents.h"
#include "game/GameComponents.h"
#include "game/pet/PetController.h"
#include "game/pet/VehicleController.h"
#include "game/session/GameManager.h"
#include "net/Network.h"

using namespace zb;
using namespace zb::game;

namespace {

// Built from the source directory fixed at compile time, so the tests find the assets whatever
// directory they are run from.
std::filesystem::path Assets() { return std::filesystem::path(ZEMBROLT_SOURCE_DIR) / "assets"; }

// Filled on the first call and then shared by the tests in this process. It is never deleted, so
// the loaders that hold a reference to it cannot outlive it, even during shutdown.
ComponentRegistry& FullRegistry() {
  static ComponentRegistry* r = [] {
    auto* reg = new ComponentRegistry();
    game::RegisterEveryComponent(*reg);
    return reg;
  }();
  return *r;
}

// Names handed straight to the loader as the test parameter; a template added here gets both
// parameterised tests.
const char* const kTemplates[] = {"Vehicle_ToyCar", "Vehicle_Tractor", "Vehicle_RcTruck"};

// Offline game around the real assets: layers, scene loader, physics, network room and scripted
// input. Much of what it sets up is process-wide (settings store, clock, layers, network), so
// whatever SetUp replaces there TearDown has to put back, or the next test inherits it.
class VehicleAssetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetMain hands back the store it replaces; it is kept for TearDown, and nothing these tests
    // save reaches the player's settings.
    m_oldStore = SettingsStore::SetMain(SettingsStore::OpenInMemory());
    Clock::SetFixed(Clock::TicksFromCivil(2026, 6, 21, 16, 0, 0));
    // Comes before the loader and the physics world, since layer names in the asset files are
    // turned into indices through this table.
    ASSERT_TRUE(Layers::Load((Assets() / "physics.json").string()));
    loader = std::make_unique<SceneLoader>(world, FullRegistry());
    loader->SetAssetRoot(Assets());
    loader->SetLayerResolver([](std::string_view n) { return Layers::NameToIndex(n); });
    provider = std::make_unique<SceneFileProvider>(*loader);
    std::string error;
    ASSERT_TRUE(provider->LoadBuildOrder(&error)) << error;
    world.SetSceneProvider(provider.get());
    physics = std::make_unique<PhysicsWorld>(world);
    // The network is static, so a room or views left by an earlier test are dropped before this
    // world is installed.
    net::Network::Reset();
    net::Network::Install(world);
    // Objects the network spawns go through the same loader as the level, with the `before` hook
    // passed on so that it can act ahead of Awake.
    net::Network::SetPrefabFactory(
        [this](const std::string& name, const Vector3& p, const Quaternion& r, const BeforeAwake& before) {
          return loader->Instantiate(world, name, p, r, nullptr, before);
        });
    // Has to precede CreateRoom: offline, the room exists without a server and procedures run at
    // once.
    net::Network::SetOfflineMode(true);
    net::RoomOptions o;
    o.CustomRoomProperties.Set(std::string("mode"), net::Value(int32_t(0)));
    net::Network::CreateRoom("", o);
    InputConfig c;
    // With controllers and the event pump off, the installed script is the input, and a gamepad
    // plugged into the test machine cannot steer the vehicle.
    c.openControllers = false;
    c.listenToEventPump = false;
    input = std::make_unique<InputSystem>(world, c);
  }
  void TearDown() override {
    // The input system was built on the world, so it goes first, while the world is still whole.
    input.reset();
    net::Network::Reset();
    Clock::ClearOverride();
    Layers::ResetToDefault();
    SettingsStore::SetMain(std::move(m_oldStore));
  }

  // The box is 1 thick and centred at -0.5, which puts its top at y = 0, the height the driving
  // test measures against. It reaches 30 units each way from the origin.
  void Floor() {
    GameObject* g = world.CreateGameObject("Floor");
    g->transform()->SetPosition({0, -0.5f, 0});
    g->AddComponent<BoxCollider>()->SetSize({60, 1, 60});
  }
  // Stick(0, 1) becomes the script "1 stick 0.000000 1.000000". A parse error fails the test, but
  // the ASSERT only leaves this helper, so the caller carries on.
  void Stick(float x, float y) {
    std::string error;
    auto s = InputScript::Parse("1 stick " + std::to_string(x) + " " + std::to_string(y) + "\n", &error);
    ASSERT_TRUE(s) << error;
    input->InstallScript(std::move(s));
  }
  void Seconds(float s) {
    // The added 0.5 rounds to the nearest frame count: 0.5 s gives 25 frames even if the float
    // quotient lands just under 25, where plain truncation would give 24.
    for (int i = 0; i < static_cast<int>(s / 0.02f + 0.5f); ++i) world.Frame(0.02f);
  }

  // Declared ahead of the systems built on it, so it is destroyed after them. The provider
  // likewise follows the loader it refers to.
  World world;
  std::unique_ptr<PhysicsWorld> physics;
  std::unique_ptr<SceneLoader> loader;
  std::unique_ptr<SceneFileProvider> provider;
  std::unique_ptr<InputSystem> input;

 private:
  std::unique_ptr<SettingsStore> m_oldStore;
};

class VehicleTemplateTest : public VehicleAssetTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(VehicleTemplateTest, LoadsAsACatSizedVehicleWithEveryPartWired) {
  // Capturing starts before the template is loaded, so warnings raised during loading are seen by
  // the loop below.
  LogCapture log;
  GameObject* root = loader->Instantiate(world, GetParam(), {0, 0, 0}, Quaternion::Identity());
  ASSERT_NE(root, nullptr);
  for (const LogLine& l : log.Lines()) EXPECT_LT(l.level, LogLevel::Warning) << l.context << ": " << l.text;

  EXPECT_EQ(root->tag, "Vehicle");
  EXPECT_EQ(root->layer(), Layers::NameToIndex("Vehicle"));
  auto* vc = root->GetComponent<VehicleController>();
  ASSERT_NE(vc, nullptr);
  for (const Ref<Transform>* t : {&vc->CamFollow, &vc->Seat, &vc->FrontLeftWheelPivot, &vc->FrontRightWheelPivot,
                                  &vc->FrontLeftWheel, &vc->FrontRightWheel, &vc->RearLeftWheel, &vc->RearRightWheel})
    EXPECT_TRUE(*t) << GetParam();
  // ASSERT rather than EXPECT, because the next lines dereference it.
  ASSERT_TRUE(vc->AudioEngine);
  EXPECT_EQ(vc->AudioEngine->Clip, "Vehicle_Engine");
  EXPECT_TRUE(vc->AudioEngine->Loop);
  EXPECT_TRUE(vc->AudioEngine->PlayOnAwake);
  EXPECT_EQ(vc->FrontLeftWheel->parent(), vc->FrontLeftWheelPivot.Get()) << "front wheels steer with their pivots";
  EXPECT_EQ(vc->FrontRightWheel->parent(), vc->FrontRightWheelPivot.Get());

  auto* view = root->GetComponent<net::NetworkView>();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->OwnershipTransfer, net::OwnershipOption::Takeover) << "any player may take it";
  auto* rb = root->GetComponent<Rigidbody>();
  ASSERT_NE(rb, nullptr);
  // A kinematic body would ignore gravity and contacts, and the vehicle could not rest on its
  // wheels.
  EXPECT_FALSE(rb->isKinematic());
  EXPECT_NE(root->GetComponent<BoxCollider>(), nullptr);
  EXPECT_EQ(root->GetComponents<SphereCollider>().size(), 4u) << "one contact per wheel";

  // Cat-sized: a cat is about 0.45 long; every part stays within a small box.
  for (MeshFilter* m : root->GetComponentsInChildren<MeshFilter>(true)) {
    const Vector3 p = m->transform()->position();
    EXPECT_LT(std::fabs(p.x), 0.4f) << m->gameObject()->Path();
    EXPECT_LT(std::fabs(p.z), 0.55f) << m->gameObject()->Path();
    EXPECT_LT(p.y, 0.7f) << m->gameObject()->Path();
  }
  // The seat is above the wheels and inside the body's length.
  EXPECT_GT(vc->Seat->position().y, 0.25f);
  EXPECT_LT(vc->Seat->position().y, 0.55f);
}

TEST_P(VehicleTemplateTest, DrivesForwardWithTheCatSeatedAndTheCatsCameraLooksAtItFromBehind) {
  Floor();
  // The session spawns the local cat (no spawn points here: at the origin).
  GameManager* gm = world.CreateGameObject("GameManager")->AddComponent<GameManager>();
  // The cat does not exist until the session has run a frame, so LocalPet is read after this.
  world.Frame(0.02f);
  PetController* cat = gm->LocalPet.Get();
  ASSERT_NE(cat, nullptr);
  GameObject* catObj = cat->gameObject();
  // Three units from the cat at the origin, and turned 60 degrees so that forward is about (0.87,
  // 0, 0.5): a vehicle driving along a world axis instead of its own would fail the checks below.
  GameObject* root = loader->Instantiate(world, GetParam(), {3, 0.01f, 0}, Quaternion::Euler(0, 60, 0));
  ASSERT_NE(root, nullptr);
  auto* vc = root->GetComponent<VehicleController>();
  Seconds(0.5f);  // settle on the floor

  vc->LocalEnterVehicle();
  // No frame is needed in between, as the enter call completes at once offline.
  ASSERT_TRUE(cat->HasVehicle()) << GetParam();
  // Taken after settling and before the stick moves, so the drop onto the floor does not count as
  // driving.
  const Vector3 start = root->transform()->position();
  const Vector3 facing = root->transform()->forward();
  Stick(0, 1);
  Seconds(1.5f);

  const Vector3 moved = root->transform()->position() - start;
  // The dot product is the distance covered along the starting direction; 2 units in 1.5 s means
  // an average above 1.33 units/s. Subtracting that part leaves the drift the next line limits.
  EXPECT_GT(Vector3::Dot(moved, facing), 2.0f) << GetParam();
  EXPECT_LT((moved - facing * Vector3::Dot(moved, facing)).Magnitude(), 0.1f) << "straight ahead";
  EXPECT_NEAR(root->transform()->position().y, 0.0f, 0.03f) << "on its wheels";
  // An up.y of 0.999 allows a tilt of about 2.6 degrees.
  EXPECT_GT(root->transform()->up().y, 0.999f) << "upright";
  EXPECT_LT(Vector3::Distance(cat->transform()->position(), vc->Seat->position()), 1e-3f) << "riding in the seat";

  Camera* cam = catObj->GetComponentInChildren<Camera>(true);
  ASSERT_NE(cam, nullptr);
  const Vector3 eye = cam->transform()->position();
  const Vector3 seat = vc->Seat->position();
  const Vector3 toSeat = seat - eye;
  // Negative along the facing means behind, here by more than 0.6 units. The facing from before
  // the drive still serves, since the vehicle went straight.
  EXPECT_LT(Vector3::Dot(eye - seat, facing), -0.6f) << "behind";
  EXPECT_GT(eye.y - seat.y, 0.2f) << "above";
  EXPECT_LT(toSeat.Magnitude(), 2.0f) << "close enough to see the cat";
  EXPECT_LT(Vector3::Angle(cam->transform()->forward(), toSeat), 20.0f) << "the cat is near the middle of the view";
}

INSTANTIATE_TEST_SUITE_P(Templates, VehicleTemplateTest, ::testing::ValuesIn(kTemplates));

TEST_F(VehicleAssetTest, TheLevelPartPutsEveryVehicleOnFreeGroundWithItsOwnViewId) {
  // The generator merges tools/levelgen/parts/vehicles.json into Smith1.
  LogCapture log;
  auto op = world.LoadSceneImmediate("Smith1");
  ASSERT_FALSE(op->failed) << op->error;
  for (const LogLine& l : log.Lines())
    EXPECT_LT(l.level, LogLevel::Warning) << "loading logged: " << l.context << ": " << l.text;

  std::vector<VehicleController*> vehicles = world.FindObjectsOfType<VehicleController>(true);
  ASSERT_GE(vehicles.size(), 3u);
  std::set<int> ids;
  std::vector<Vector3> placed;
  for (VehicleController* v : vehicles) {
    net::NetworkView* view = v->View();
    ASSERT_NE(view, nullptr);
    // Ids from 1001 up are used for players' cats in the vehicle tests, so staying below 1000
    // keeps the level's views apart from them.
    EXPECT_GE(view->ViewID, 1);
    EXPECT_LE(view->ViewID, 999);
    // The set drops duplicates, so two vehicles sharing an id leave it smaller than the vehicle
    // list.
    ids.insert(view->ViewID);
    EXPECT_EQ(net::Network::GetView(view->ViewID), view) << "registered under its fixed id";
    // Pushed in the order of `vehicles`, so index i means the same vehicle in the loop after
    // settling.
    placed.push_back(v->transform()->position());
  }
  EXPECT_EQ(ids.size(), vehicles.size()) << "distinct view ids";

  // A hundred physics frames show up bad placement: a vehicle set too high falls, and one
  // overlapping something is pushed out.
  Seconds(2.0f);
  for (size_t i = 0; i < vehicles.size(); ++i) {
    Transform* t = vehicles[i]->transform();
    EXPECT_LT(Vector3::Distance(t->position(), placed[i]), 0.08f)
        << t->gameObject()->name << " comes to rest where it was put (nothing in the way)";
    EXPECT_GT(t->up().y, 0.999f) << t->gameObject()->name;
    // The distance check is relative to where each vehicle was put; this one is absolute and also
    // catches a vehicle placed below the ground from the start.
    EXPECT_GT(t->position().y, -0.02f) << t->gameObject()->name << " stands on the ground";
  }
}

}  // namespace

/*
 * Builds and tears down the world around a test cat. SetUp swaps in the store, resets the network
 * and enters the offline room before physics starts; TearDown takes the sound hook, network and
 * store back out, since these are shared beyond one test. MakeCat creates the whole object tree
 * dormant, links the parts into PetController, lets the test alter them and only then wakes the
 * root. Seat and FakeVehicle stand in for the vehicle's half of seating. Frames moves everything
 * forward, and the raw pointers handed out last only as long as their objects in the world.
 */
#pragma once
// A headless world for the cat's tests: physics, an offline room, a fresh
// in-memory store, a floor, and a cat built in code the way the "cu_cat"
// template lays it out (body with spine and jaw bones, blob shadow, dust,
// camera rig, skins and hats). Tests take out the parts they want missing.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/anim/Animator.h"
#include "engine/anim/ParticleSystem.h"
#include "engine/core/Behaviour.h"
#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/CapsuleCollider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/platform/SettingsStore.h"
#include "engine/render/Camera.h"
#include "engine/render/MeshRenderer.h"
#include "game/pet/CameraShake.h"
#include "game/pet/PetCameraController.h"
#include "game/pet/PetController.h"
#include "game/pet/PetHats.h"
#include "game/pet/PetInput.h"
#include "game/pet/PetVehicle.h"
#include "game/pet/SkinLibrary.h"
#include "net/Network.h"

namespace zb::game::testing {

/// Feeds a fixed move input to the cat every frame, as the input reader does.
class StickFeeder final : public Behaviour {
 public:
  Vector3 Movement;
  // False stops the feeding; it does not send a zero input.
  bool Active = true;
  void Update() override {
    if (Active)
      if (auto* pc = GetComponent<PetController>()) pc->SetMoveInput(Movement);
  }
};

/// The vehicle side of seating, reduced to what the cat calls; it records
/// every call in order.
class FakeVehicle final : public Behaviour, public PetVehicle {
 public:
  // Calls by name in order, with a run of SetInput calls kept as one entry.
  std::vector<std::string> Calls;
  Vector3 LastInput;
  Ref<Transform> Follow;
  /// ForcedLocalLeaveVehicle runs the leave-seat procedure at once (offline).
  Ref<PetController> Seated;

  Component* VehicleComponent() override { return this; }
  Transform* CamFollowTransform() override { return Follow.Get(); }
  void SetInput(const Vector3& m) override {
    LastInput = m;
    // Input can arrive each frame, so repeats are folded: many inputs, a jump and more inputs
    // leave three entries.
    if (Calls.empty() || Calls.back() != "SetInput") Calls.push_back("SetInput");
  }
  void Jump() override { Calls.push_back("Jump"); }
  void LocalHorn() override { Calls.push_back("LocalHorn"); }
  void ForcedLocalLeaveVehicle() override {
    Calls.push_back("ForcedLocalLeaveVehicle");
    // Without a seated cat the call is only recorded.
    if (PetController* pc = Seated.Get()) {
      // Detaches first, keeping the world pose, then places the cat one unit above the kart.
      // SetVehicle(nullptr) comes last, because it rights and lifts the cat from wherever it then
      // is.
      pc->transform()->SetParent(nullptr, true);
      pc->transform()->SetPosition(transform()->position() + Vector3::Up());
      pc->SetVehicle(nullptr);
    }
  }
  void UnseatPet(PetController*) override { Calls.push_back("UnseatPet"); }
};

// Pointers into the built cat. The world owns the objects, and parts that the options leave out
// stay null.
struct CatParts {
  GameObject* root = nullptr;
  PetController* pet = nullptr;
  Rigidbody* rb = nullptr;
  net::NetworkView* view = nullptr;
  Animator* animator = nullptr;
  PetInput* input = nullptr;
  StickFeeder* stick = nullptr;
  Transform* spine = nullptr;
  Transform* jaw = nullptr;
  Transform* shadow = nullptr;
  Transform* camOffset = nullptr;
  PetCameraController* rig = nullptr;
  CameraShake* shake = nullptr;
  ParticleSystem* dust = nullptr;
  MeshRenderer* body = nullptr;
  MeshRenderer* ear = nullptr;
  SkinLibrary* skins = nullptr;
  PetHats* hats = nullptr;
  std::vector<MeshRenderer*> hatRenderers;
};

struct CatOptions {
  Vector3 position{0, 0, 0};
  float yaw = 0;
  // Without a rigidbody the cat gets no capsule collider either.
  bool rigidbody = true;
  // Off by default, so PetUserInput is null and the StickFeeder alone moves the cat.
  bool withInput = false;
  bool withStick = true;
};

// The index is the skin number; MakeCat fills its skin library from this table and the tests
// compare against it.
inline const Color kSkinFur[3] = {Color::Hex(0xd98a3d), Color::Hex(0x26262b), Color::Hex(0xf4f1ea)};
inline const Color kSkinPoints[3] = {Color::Hex(0x8f4d1f), Color::Hex(0x1b1b1f), Color::Hex(0xe4dfd5)};

class PetWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetMain hands back the store that was in use, and TearDown restores it.
    m_oldStore = SettingsStore::SetMain(SettingsStore::OpenInMemory());
    // The network state is static, so anything an earlier test left is cleared before this world
    // is installed.
    net::Network::Reset();
    net::Network::Install(world);
    // Has to come before CreateRoom, so that the room opens without a server.
    net::Network::SetOfflineMode(true);
    net::Network::CreateRoom("", net::RoomOptions{});
    physics = std::make_unique<PhysicsWorld>(world);
    Time::SetTimeScale(1.0f);
    // The player captures this fixture, so TearDown must remove it before the fixture is gone.
    PetController::SetSoundPlayer([this](std::string_view item, const Vector3& p) {
      sounds.push_back(std::string(item));
      soundPositions.push_back(p);
    });
  }

  void TearDown() override {
    PetController::SetSoundPlayer(nullptr);
    Time::SetTimeScale(1.0f);
    net::Network::Reset();
    SettingsStore::SetMain(std::move(m_oldStore));
  }

  /// A static floor whose top is at `top`.
  GameObject* Floor(float top = 0.0f) {
    GameObject* g = world.CreateGameObject("Floor");
    // The box is 1 thick and placed by its centre, so a top at 0 needs a centre at -0.5. It
    // reaches 20 units from the origin on each side.
    g->transform()->SetPosition({0, top - 0.5f, 0});
    g->AddComponent<BoxCollider>()->SetSize({40, 1, 40});
    return g;
  }

  /// A static box wall centred at `center` with `size`.
  GameObject* Wall(const Vector3& center, const Vector3& size) {
    GameObject* g = world.CreateGameObject("Wall");
    g->transform()->SetPosition(center);
    g->AddComponent<BoxCollider>()->SetSize(size);
    return g;
  }

  /// The cat as the template builds it; `before` runs on the dormant root
  /// (set instantiation data there).
  CatParts MakeCat(const CatOptions& o = {}, const std::function<void(CatParts&)>& before = {}) {
    CatParts c;
    Scene& s = world.ActiveScene();
    c.root = world.CreateDormant(s, "cu_cat");
    c.root->tag = "Player";
    c.root->transform()->SetPositionAndRotation(o.position, Quaternion::Euler(0, o.yaw, 0));
    if (o.rigidbody) {
      c.rb = c.root->AddComponent<Rigidbody>();
      c.rb->SetMass(3.5f);
      c.rb->SetConstraints(RigidbodyConstraints::FreezeRotation);
      auto* col = c.root->AddComponent<CapsuleCollider>();
      col->SetRadius(0.08f);
      col->SetHeight(0.42f);
      // Direction 2 lays the capsule along z, the length of the body: 0.42 from end to end and
      // 0.08 in radius.
      col->SetDirection(2);
      col->SetCenter({0, 0.0f, 0});  // the pivot sits at the body's centre, feet 0.08 below
    }
    c.view = c.root->AddComponent<net::NetworkView>();
    c.animator = c.root->AddComponent<Animator>();
    c.pet = c.root->AddComponent<PetController>();
    if (o.withInput) c.input = c.root->AddComponent<PetInput>();
    if (o.withStick) c.stick = c.root->AddComponent<StickFeeder>();
    c.skins = c.root->AddComponent<SkinLibrary>();
    c.hats = c.root->AddComponent<PetHats>();

    GameObject* spine = world.CreateDormant(s, "Spine", c.root->transform());
    spine->transform()->SetLocalPosition({0, 0.17f, 0});
    c.spine = spine->transform();
    c.body = spine->AddComponent<MeshRenderer>();
    GameObject* ear = world.CreateDormant(s, "Ear", c.spine);
    c.ear = ear->AddComponent<MeshRenderer>();
    GameObject* jaw = world.CreateDormant(s, "Jaw", c.spine);
    jaw->transform()->SetLocalPosition({0, 0.05f, 0.2f});
    c.jaw = jaw->transform();
    GameObject* shadow = world.CreateDormant(s, "BlobShadow", c.root->transform());
    c.shadow = shadow->transform();
    GameObject* dust = world.CreateDormant(s, "LandDust", c.root->transform());
    c.dust = dust->AddComponent<ParticleSystem>();
    GameObject* camOffset = world.CreateDormant(s, "CamOffset", c.root->transform());
    c.camOffset = camOffset->transform();
    GameObject* rig = world.CreateDormant(s, "CamRig", c.root->transform());
    c.rig = rig->AddComponent<PetCameraController>();
    c.rig->Pet = c.pet;
    GameObject* shake = world.CreateDormant(s, "Shake", rig->transform());
    c.shake = shake->AddComponent<CameraShake>();
    GameObject* cam = world.CreateDormant(s, "Camera", shake->transform());
    cam->AddComponent<Camera>();
    for (int i = 0; i < 3; ++i) {
      GameObject* hat = world.CreateDormant(s, "Hat" + std::to_string(i), c.spine);
      c.hatRenderers.push_back(hat->AddComponent<MeshRenderer>());
      // Off at first, so a hat seen on in a test was put on by the code under test.
      c.hatRenderers.back()->Enabled = false;  // the template wears no hat
    }

    std::vector<SkinLibraryEntry> skins;
    for (int i = 0; i < 3; ++i) {
      SkinLibraryEntry e;
      e.Name = "Skin" + std::to_string(i);
      e.material.BaseColor = kSkinFur[i];
      e.Points.BaseColor = kSkinPoints[i];
      // Stripes share the darker points colour and the light parts share the fur, so two tables
      // are enough for four materials.
      e.Stripes.BaseColor = kSkinPoints[i];
      e.Light.BaseColor = kSkinFur[i];
      skins.push_back(e);
    }
    c.skins->SetEntries(std::move(skins));
    int level = 1;
    for (MeshRenderer* r : c.hatRenderers) {
      HatEntry h;
      h.Renderers.emplace_back(r);
      h.RequiredLevel = level;
      level *= 100;  // 1, 100, 10000
      // The position in this list gives the hat its id, counted from 1.
      c.hats->Hats.push_back(h);
    }

    c.pet->PetUserInput = c.input;
    c.pet->CamOffset = c.camOffset;
    c.pet->SkinLib = c.skins;
    c.pet->PetMeshRenderer = c.body;
    c.pet->PointRenderers = {Ref<MeshRenderer>(c.ear)};
    c.pet->ShakeFX = c.shake;
    c.pet->PsLandFX = c.dust;
    c.pet->BlobShadow = c.shadow;
    c.pet->Jaw = c.jaw;
    c.pet->Spine = c.spine;
    c.pet->Hats = c.hats;
    // Runs after the links are made, so a test can replace or clear any of them, and before
    // Awaken, so the components wake with those changes.
    if (before) before(c);
    world.Awaken(c.root);
    return c;
  }

  /// A seatable vehicle with a camera follow point.
  FakeVehicle* MakeVehicle(const Vector3& pos = {3, 0, 0}) {
    GameObject* g = world.CreateGameObject("Kart");
    g->transform()->SetPosition(pos);
    auto* v = g->AddComponent<FakeVehicle>();
    // Seat looks this child up by its name.
    GameObject* seat = world.CreateGameObject("Seat", g->transform());
    seat->transform()->SetLocalPosition({0, 0.3f, 0});
    GameObject* follow = world.CreateGameObject("CamFollow", g->transform());
    // Both the offset and the tilt differ from zero, so copying the pose to the camera offset can
    // be told from leaving it alone.
    follow->transform()->SetLocalPosition({0, 0.6f, -0.2f});
    follow->transform()->SetLocalRotation(Quaternion::Euler(10, 0, 0));
    v->Follow = follow->transform();
    return v;
  }

  /// Seats `cat` the way the vehicle's seat procedure does.
  void Seat(CatParts& cat, FakeVehicle* v) {
    // Needed by ForcedLocalLeaveVehicle, which takes the cat to release from here.
    v->Seated = cat.pet;
    // The cat is told of the vehicle before it is attached, so its body is already frozen when the
    // seat moves it.
    cat.pet->SetVehicle(v);
    cat.root->transform()->SetParent(v->transform()->Find("Seat"), false);
    cat.root->transform()->SetLocalPosition(Vector3::Zero());
    cat.root->transform()->SetLocalRotation(Quaternion::Identity());
  }

  /// Frames of `dt` game time; at the default 0.02 each holds one physics step.
  void Frames(int n, float dt = 0.02f) {
    for (int i = 0; i < n; ++i) world.Frame(dt);
  }

  // Declared before the physics, so it is destroyed after it; PhysicsWorld is built on this world.
  World world;
  std::unique_ptr<PhysicsWorld> physics;
  std::vector<std::string> sounds;
  std::vector<Vector3> soundPositions;

 private:
  std::unique_ptr<SettingsStore> m_oldStore;
};

// In degrees; compare two yaws with DeltaAngle, since a turn past the full circle makes the plain
// difference jump.
inline float Yaw(const Transform* t) { return t->eulerAngles().y; }

}  // namespace zb::game::testing

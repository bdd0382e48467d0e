#pragma once
// The level session of SessionFixture plus what the world actors need: the
// project's physics layers and a physics world, a score panel, the
// destructible manager, a main camera, and a silent audio device with the
// "Object_Collision" item so plays can be counted.

#include <memory>

#include "SessionFixture.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioClipLibrary.h"
#include "engine/audio/AudioDevice.h"
#include "engine/audio/AudioToolkit.h"
#include "engine/core/Random.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/Layers.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "engine/render/Camera.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "game/progression/GameStats.h"
#include "game/world/Destructible.h"
#include "game/world/DestructibleManager.h"

namespace zb::game::testing {

class WorldFixture : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    ASSERT_TRUE(Layers::Load(std::string(ZEMBROLT_SOURCE_DIR) + "/assets/physics.json"));
    Random::Seed(7);
    physics = std::make_unique<PhysicsWorld>(world);
    AudioDeviceConfig cfg;
    // Loopback keeps one-shots as voices, so plays can be counted.
    cfg.backend = AudioBackend::Loopback;
    audio = std::make_unique<AudioDevice>(world, cfg);
    std::vector<int16_t> samples(4410, 1000);  // 0.1 s at 44.1 kHz
    AudioClipLibrary::Add(AudioClip::FromSamples("knock", std::move(samples), 1, 44100));
    AudioItem item;
    item.name = "Object_Collision";
    item.clips = {"knock"};
    item.spatial = true;
    AudioToolkit::AddItem(item);

    EnterOfflineRoom(0);
    GameObject* hud = world.CreateGameObject("HUD");
    stats = hud->AddComponent<GameStats>();
    manager = world.CreateGameObject("Destructibles")->AddComponent<DestructibleManager>();
    BuildLevel();
    GameObject* camObj = world.CreateGameObject("Main Camera");
    camera = camObj->AddComponent<Camera>();
    // The session's start-up (first frame) takes the spawned cat's camera,
    // which the test cat lacks; use ours from then on.
    Frames(1);
    gm->MainCamera = camera;
  }

  void TearDown() override {
    physics.reset();
    audio.reset();
    AudioToolkit::ClearItems();
    AudioClipLibrary::Clear();
    Layers::ResetToDefault();
    SessionFixture::TearDown();
  }

  /// A vase: kinematic body and box collider on the root, the visible parts
  /// on a child (destructibles gather renderers from their children too).
  Destructible* MakeVase(const Vector3& pos, bool allowCulling = true, const Vector3& euler = {}) {
    GameObject* go = world.CreateDormant(world.ActiveScene(), "Vase");
    go->SetLayer(Layers::NameToIndex("Destructible"));
    go->transform()->SetPositionAndRotation(pos, Quaternion::Euler(euler));
    go->AddComponent<Rigidbody>()->SetMass(0.5f);
    go->AddComponent<BoxCollider>()->SetSize({0.2f, 0.3f, 0.2f});
    GameObject* body = world.CreateDormant(world.ActiveScene(), "Body", go->transform());
    body->AddComponent<MeshFilter>()->Shape = "Cylinder";
    body->AddComponent<MeshRenderer>();
    auto* d = go->AddComponent<Destructible>();
    d->AllowCulling = allowCulling;
    world.Awaken(go);
    return d;
  }

  /// A static wall on the "NoDraw" layer, as the level puts inside its walls.
  GameObject* MakeOccluder(const Vector3& pos, const Vector3& size) {
    GameObject* go = world.CreateGameObject("Occluder");
    go->SetLayer(Layers::NameToIndex("NoDraw"));
    go->transform()->SetPosition(pos);
    go->AddComponent<BoxCollider>()->SetSize(size);
    return go;
  }

  void PlaceCamera(const Vector3& pos, const Vector3& lookAt) {
    camera->transform()->SetPosition(pos);
    camera->transform()->LookAt(lookAt);
  }

  int Score() const { return modeManager->ActiveGameMode()->GetScore(); }

  /// Runs whole frames of `dt` until `seconds` of game time have passed.
  void RunSeconds(float seconds, float dt = 0.05f) {
    const int n = static_cast<int>(seconds / dt + 0.5f);
    Frames(n, dt);
  }

  std::unique_ptr<PhysicsWorld> physics;
  std::unique_ptr<AudioDevice> audio;
  GameStats* stats = nullptr;
  DestructibleManager* manager = nullptr;
  Camera* camera = nullptr;
};

}  // namespace zb::game::testing

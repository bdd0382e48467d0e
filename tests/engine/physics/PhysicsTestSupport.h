#pragma once
// A headless world with a physics world, scenes built from small JSON
// snippets, and a behaviour that records what the physics layer tells it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/data/ComponentRegistry.h"
#include "engine/data/SceneLoader.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/CapsuleCollider.h"
#include "engine/physics/Collision.h"
#include "engine/physics/Layers.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/PhysicsComponents.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"

namespace zbtest {

using namespace zb;

/// Records contact callbacks.
class ContactRecorder final : public Behaviour {
  ZB_COMPONENT(ContactRecorder)
 public:
  struct Hit {
    std::string other;
    std::string otherTag;
    int otherLayer = 0;
    Vector3 relativeVelocity;
    Vector3 normal;
    size_t points = 0;
    bool otherHasBody = false;
    int64_t frame = 0;
  };
  std::vector<Hit> collisions;
  std::vector<std::string> triggers;
  /// Optional reaction, run inside the callback.
  std::function<void(const Collision&)> onHit;

  void OnCollisionEnter(const Collision& c) override {
    Hit h;
    h.other = c.gameObject->name;
    h.otherTag = c.gameObject->tag;
    h.otherLayer = c.gameObject->layer();
    h.relativeVelocity = c.relativeVelocity;
    h.normal = c.normal();
    h.points = c.contacts.size();
    h.otherHasBody = c.rigidbody != nullptr;
    h.frame = Time::FrameCount();
    collisions.push_back(h);
    if (onHit) onHit(c);
  }
  void OnTriggerEnter(Collider* other) override { triggers.push_back(other->gameObject()->name); }
};

/// Runs a function in FixedUpdate (before the physics step of the same fixed step).
class FixedDriver final : public Behaviour {
  ZB_COMPONENT(FixedDriver)
 public:
  std::function<void(FixedDriver&)> step;
  void FixedUpdate() override {
    if (step) step(*this);
  }
};

/// Layer table used by most tests: the project's own file.
inline std::string ProjectPhysicsFile() { return std::string(ZEMBROLT_SOURCE_DIR) + "/assets/physics.json"; }

class PhysicsTest : public ::testing::Test {
 protected:
  PhysicsTest() {
    Log::SetStderrEnabled(false);
    EXPECT_TRUE(Layers::Load(ProjectPhysicsFile()));
    RegisterPhysicsComponents(registry);
    registry.Register<ContactRecorder>();
    registry.Register<FixedDriver>();
    loader = std::make_unique<SceneLoader>(registry);
    loader->SetLayerResolver(Layers::NameToIndex);
    world = std::make_unique<World>();
    physics = std::make_unique<PhysicsWorld>(*world);
  }
  ~PhysicsTest() override {
    physics.reset();
    world.reset();
    Layers::ResetToDefault();
    Log::SetStderrEnabled(true);
  }

  /// A fresh world and physics world (for table cases and replays).
  void Restart() {
    physics.reset();
    world.reset();
    world = std::make_unique<World>();
    physics = std::make_unique<PhysicsWorld>(*world);
  }

  /// Builds `{"objects": [...]}` into the active scene and wakes it.
  void Build(const std::string& objectsJson) {
    std::string e;
    std::string text = "{\"objects\": [" + objectsJson + "]}";
    bool ok =
        loader->BuildScene(*world, SceneSource::Text("scenes/Test.json", text), world->ActiveScene())->RunToEnd(&e);
    ASSERT_TRUE(ok) << e;
    for (GameObject* root : world->ActiveScene().RootObjects())
      if (!root->IsLive()) world->Awaken(root);
  }
  GameObject* Find(std::string_view path) { return world->ActiveScene().Find(path); }
  template <typename T>
  T* Get(std::string_view path) {
    GameObject* go = Find(path);
    EXPECT_NE(go, nullptr) << path;
    return go ? go->GetComponent<T>() : nullptr;
  }
  /// One frame of 0.02 s = one fixed step.
  void Steps(int n) {
    for (int i = 0; i < n; ++i) world->Frame(0.02f);
  }

  /// A 20 x 1 x 20 static floor whose top is at y = 0.
  static std::string Floor(const std::string& name = "Floor", const std::string& layer = "Default") {
    return R"({"name": ")" + name + R"(", "layer": ")" + layer +
           R"(", "transform": {"position": [0, -0.5, 0]},
               "components": [{"type": "BoxCollider", "Size": [20, 1, 20]}, {"type": "ContactRecorder"}]})";
  }

  ComponentRegistry registry;
  std::unique_ptr<SceneLoader> loader;
  std::unique_ptr<World> world;
  std::unique_ptr<PhysicsWorld> physics;
};

}  // namespace zbtest

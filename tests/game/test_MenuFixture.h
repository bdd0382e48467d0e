#pragma once
// Headless set-up for the menu and multiplayer screens: a world with the UI
// running (no renderer), every component type registered (the data layer's
// prefabs and scene files can be built), a fresh in-memory store, the
// networking client reset, and scene loads recorded instead of run.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/RegisterAnimComponents.h"
#include "engine/audio/RegisterAudioComponents.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/data/ComponentRegistry.h"
#include "engine/data/SceneFileProvider.h"
#include "engine/data/SceneLoader.h"
#include "engine/input/RegisterInputComponents.h"
#include "engine/nav/NavComponents.h"
#include "engine/physics/Layers.h"
#include "engine/physics/PhysicsComponents.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/platform/Clock.h"
#include "engine/platform/EventPump.h"
#include "engine/platform/SettingsStore.h"
#include "engine/render/RenderComponents.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/UiSystem.h"
#include "game/GameComponents.h"
#include "game/session/SessionHooks.h"
#include "net/Network.h"

namespace zb::game::testing {

class MenuFixture : public ::testing::Test {
 protected:
  static std::filesystem::path Assets() { return std::filesystem::path(ZEMBROLT_SOURCE_DIR) / "assets"; }

  void SetUp() override {
    static bool registered = [] {
      ComponentRegistry& r = ComponentRegistry::Global();
      RegisterPhysicsComponents(r);
      RegisterRenderComponents(r);
      RegisterAudioComponents(r);
      RegisterInputComponents(r);
      RegisterAnimComponents(r);
      RegisterNavComponents(r);
      zb::RegisterUiComponents(r);
      game::RegisterGameComponents(r);
      return true;
    }();
    (void)registered;
    m_oldStore = SettingsStore::SetMain(SettingsStore::OpenInMemory());
    Clock::SetFixed(Clock::TicksFromCivil(2026, 12, 22, 12, 0, 0));
    ASSERT_TRUE(Layers::Load((Assets() / "physics.json").string()));
    loader = std::make_unique<SceneLoader>(world);
    loader->SetLayerResolver([](std::string_view n) { return Layers::NameToIndex(n); });
    if (pumpEvents) events = std::make_unique<EventPump>(world);
    physics = std::make_unique<PhysicsWorld>(world);
    ui = std::make_unique<UiSystem>(world, nullptr);
    net::Network::Reset();
    net::Network::Install(world);
    SessionHooks::SetLoadScene([this](const std::string& name) { loads.push_back(name); });
  }

  void TearDown() override {
    net::Network::Reset();
    SessionHooks::SetLoadScene(nullptr);
    ui.reset();
    physics.reset();
    events.reset();
    Clock::ClearOverride();
    Layers::ResetToDefault();
    SettingsStore::SetMain(std::move(m_oldStore));
  }

  /// The scenes of the real build order, built by the world's loader.
  void UseTheBuildOrder() {
    provider = std::make_unique<SceneFileProvider>(*loader);
    std::string error;
    ASSERT_TRUE(provider->LoadBuildOrder(&error)) << error;
    world.SetSceneProvider(provider.get());
  }
  /// The build order, and the network's prefabs from the world's loader (as the game sets them up).
  void UseTheGamesScenesAndPrefabs() {
    UseTheBuildOrder();
    net::Network::SetPrefabFactory(
        [this](const std::string& name, const Vector3& p, const Quaternion& r, const BeforeAwake& before) {
          return loader->Instantiate(world, name, p, r, nullptr, before);
        });
  }

  /// Loads the real "Menu" scene from the source tree.
  void LoadMenu() {
    UseTheBuildOrder();
    auto op = world.LoadSceneImmediate("Menu");
    ASSERT_FALSE(op->failed) << op->error;
    Frames(2);
  }

  void Frames(int n, float dt = 1.0f / 30.0f) {
    for (int i = 0; i < n; ++i) world.Frame(dt);
  }
  void RunSeconds(float s, float dt = 0.05f) { Frames(static_cast<int>(s / dt + 0.5f), dt); }

  GameObject* Find(const std::string& path) { return world.ActiveScene().Find(path); }
  bool Active(const std::string& path) {
    GameObject* go = Find(path);
    return go && go->activeInHierarchy();
  }
  template <typename T>
  T* Get(const std::string& path) {
    GameObject* go = Find(path);
    return go ? go->GetComponent<T>() : nullptr;
  }
  /// A real click through hit-testing (press this frame, release next),
  /// then one more frame so what it opened is laid out and updated.
  bool ClickPath(const std::string& path) {
    GameObject* go = Find(path);
    Widget* w = nullptr;
    if (go)
      for (const auto& c : go->Components())
        if (auto* x = dynamic_cast<Widget*>(c.get()); x && x->IsSelectable()) w = x;
    if (!w || !ui->Click(*w)) return false;
    Frames(3);
    return true;
  }

  World world;
  std::unique_ptr<SceneLoader> loader;  ///< the world's
  /// Set before SetUp to poll SDL's queue in every frame, as the game does.
  bool pumpEvents = false;
  std::unique_ptr<EventPump> events;
  std::unique_ptr<PhysicsWorld> physics;
  std::unique_ptr<UiSystem> ui;
  std::unique_ptr<SceneFileProvider> provider;
  std::vector<std::string> loads;

 private:
  std::unique_ptr<SettingsStore> m_oldStore;
};

}  // namespace zb::game::testing

/*
 * Runs each test against its own world while swapping the process-wide settings store, clock and
 * network for controlled ones, and puts them back afterwards. A test usually enters an offline
 * room, builds the level, then steps frames. Objects are created dormant, given their components
 * and references, and woken only once everything is wired, so start-up code sees a complete level.
 * The public pointers are filled in by BuildLevel and refer to objects inside the world.
 */
#pragma once
// A headless level for session tests: a world, a fresh in-memory store, the
// networking client in offline mode, and a small "Smith1" built in code with
// the session objects, spawn points, six inactive people and a cat prefab.

#include <gtest/gtest.h>

#include <optional>

#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/platform/Clock.h"
#include "engine/platform/SettingsStore.h"
#include "game/multiplayer/ChatMenu.h"
#include "game/pet/PetController.h"
#include "game/progression/GameSettings.h"
#include "game/session/GameManager.h"
#include "game/session/GameModeManager.h"
#include "game/session/SessionHooks.h"
#include "game/ui/GameOverMenu.h"
#include "game/world/EnemyHuman.h"
#include "net/Network.h"

namespace zb::game::testing {

class SessionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetMain hands back the store it replaces; it is kept here so that TearDown can put it back.
    m_oldStore = SettingsStore::SetMain(SettingsStore::OpenInMemory());
    // A fixed date gives code that reads this clock the same day and hour in every run.
    Clock::SetFixed(Clock::TicksFromCivil(2026, 12, 22, 12, 0, 0));
    net::Network::Reset();
    net::Network::Install(world);
    net::Network::SetPrefabFactory([this](const std::string& name, const Vector3& p, const Quaternion& r,
                                          const BeforeAwake& before) -> GameObject* {
      // Other prefab names yield null, so the cat is the only thing this factory can spawn.
      if (name != "cu_cat") return nullptr;
      GameObject* cat = world.CreateDormant(world.ActiveScene(), "cu_cat");
      cat->tag = "Player";
      cat->transform()->SetPositionAndRotation(p, r);
      cat->AddComponent<net::NetworkView>();
      cat->AddComponent<PetController>();
      // The caller's hook runs after the components exist but before they wake, so what it sets is
      // in place when their start-up code runs.
      before(cat);
      world.Awaken(cat);
      return cat;
    });
    GameSettings::Temp::SetHumanCount(0);
  }

  void TearDown() override {
    net::Network::Reset();
    Clock::ClearOverride();
    SettingsStore::SetMain(std::move(m_oldStore));
  }

  /// Single-player: offline mode and a room with this "mode" (none: no property).
  void EnterOfflineRoom(std::optional<int> mode) {
    net::Network::SetOfflineMode(true);
    net::RoomOptions o;
    // Without a mode the property stays absent, which differs from storing mode 0.
    if (mode) o.CustomRoomProperties.Set(std::string("mode"), net::Value(int32_t(*mode)));
    net::Network::CreateRoom("", o);
  }

  /// Builds the level; the session object wakes last unless `managerFirst`.
  void BuildLevel(bool managerFirst = false) {
    Scene& s = world.ActiveScene();
    GameObject* root = world.CreateDormant(s, "Level");
    GameObject* gmObj = nullptr;
    // Only the object's place among its siblings changes here. Its GameManager component is added
    // near the end in both cases.
    if (managerFirst) gmObj = world.CreateDormant(s, "GameManager", root->transform());
    GameObject* modes = world.CreateDormant(s, "Modes", root->transform());
    modeManager = modes->AddComponent<GameModeManager>();
    GameObject* over = world.CreateDormant(s, "GameOver", root->transform());
    over->SetActive(false);
    gameOver = over->AddComponent<GameOverMenu>();
    modeManager->GameOver = gameOver;
    GameObject* chatObj = world.CreateDormant(s, "Chat", root->transform());
    chat = chatObj->AddComponent<ChatMenu>();
    for (int i = 0; i < 6; ++i) {
      GameObject* h = world.CreateDormant(s, "Human" + std::to_string(i), root->transform());
      h->SetActive(false);
      modeManager->Humans.push_back(h->AddComponent<EnemyHuman>());
    }
    if (!gmObj) gmObj = world.CreateDormant(s, "GameManager", root->transform());
    for (int i = 0; i < 3; ++i) {
      GameObject* sp = world.CreateDormant(s, "Spawn" + std::to_string(i), root->transform());
      // The points sit at x = 0, 1 and 2, so a position tells which one was used.
      sp->transform()->SetPosition({float(i), 0, 0});
      spawns.push_back(sp->transform());
    }
    gm = gmObj->AddComponent<GameManager>();
    for (auto* t : spawns) gm->Spawns.push_back(t);
    // Waking the root last starts the whole tree with the menu, people and spawn lists already
    // filled.
    world.Awaken(root);
  }

  void Frames(int n, float dt = 0.0333f) {
    for (int i = 0; i < n; ++i) world.Frame(dt);
  }

  int ActiveHumans() const {
    int n = 0;
    // Counts each person's own active flag, whatever the state of its parents.
    for (auto& h : modeManager->Humans) n += h->gameObject()->activeSelf();
    return n;
  }

  World world;
  GameModeManager* modeManager = nullptr;
  GameOverMenu* gameOver = nullptr;
  ChatMenu* chat = nullptr;
  GameManager* gm = nullptr;
  std::vector<Transform*> spawns;

 private:
  std::unique_ptr<SettingsStore> m_oldStore;
};

}  // namespace zb::game::testing

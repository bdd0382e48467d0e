// The game's one-of-a-kind managers answer Instance() for the world they live
// in: a second world in the same process sees only its own, and a manager
// that is gone (with its world, or destroyed before it ever woke) is no
// longer answered.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "engine/core/World.h"
#include "engine/platform/SettingsStore.h"
#include "game/ads/TorvoAds.h"
#include "game/audio/MusicManager.h"
#include "game/localisation/LocalizationManager.h"
#include "game/multiplayer/MenuNetworking.h"
#include "game/session/GameManager.h"
#include "game/ui/LoadingScreen.h"
#include "game/world/DestructibleManager.h"
#include "game/world/EnemyHuman.h"
#include "net/Network.h"

using namespace zb;
using namespace zb::game;

namespace {

struct Kind {
  const char* name;
  /// Puts one manager into the live world; `active` false leaves its object
  /// inactive, so it never wakes.
  std::function<Behaviour*(World&, bool active)> make;
  std::function<Behaviour*()> instance;
  bool foundWhileInactive = false;  ///< the lookup also finds managers on inactive objects
};

template <typename T>
Kind KindOf(const char* name, T* (*instance)(), bool foundWhileInactive = false) {
  return Kind{name,
              [name](World& w, bool active) -> Behaviour* {
                GameObject* go = w.CreateGameObject(name);
                go->SetActive(active);
                return go->AddComponent<T>();
              },
              [instance]() -> Behaviour* { return instance(); }, foundWhileInactive};
}

class WorldInstancesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_oldStore = SettingsStore::SetMain(SettingsStore::OpenInMemory());
    net::Network::Reset();
  }
  void TearDown() override {
    net::Network::Reset();
    SettingsStore::SetMain(std::move(m_oldStore));
  }

  static std::vector<Kind> Kinds() {
    return {
        KindOf<GameManager>("GameManager", &GameManager::Instance),
        KindOf<DestructibleManager>("DestructibleManager", &DestructibleManager::Instance),
        KindOf<MusicManager>("MusicManager", &MusicManager::Instance),
        KindOf<LoadingScreen>("LoadingScreen", &LoadingScreen::Instance),
        KindOf<MenuHandler>("MenuHandler", &MenuHandler::Instance),
        KindOf<MenuNetworking>("MenuNetworking", &MenuNetworking::Instance, true),
        KindOf<LocalizationManager>("LocalizationManager", &LocalizationManager::instance),
        KindOf<TorvoAds>("TorvoAds", &TorvoAds::Instance),
    };
  }

 private:
  std::unique_ptr<SettingsStore> m_oldStore;
};

}  // namespace

TEST_F(WorldInstancesTest, EachWorldSeesOnlyItsOwnManager) {
  for (const Kind& k : Kinds()) {
    SCOPED_TRACE(k.name);
    Behaviour* first = nullptr;
    {
      World a;
      first = k.make(a, true);
      EXPECT_EQ(k.instance(), first);
    }
    EXPECT_EQ(k.instance(), nullptr) << "no world, no manager";
    World b;
    EXPECT_EQ(k.instance(), nullptr) << "a new world does not see the last world's manager";
    Behaviour* second = k.make(b, true);
    EXPECT_EQ(k.instance(), second);
  }
}

// A manager found by the lookup on an inactive object never wakes, so it never
// runs OnDestroy to unregister itself; neither its world's end nor its own
// destruction may leave it answered.
TEST_F(WorldInstancesTest, AManagerThatNeverWokeIsNotAnsweredOnceGone) {
  for (const Kind& k : Kinds()) {
    if (!k.foundWhileInactive) continue;
    SCOPED_TRACE(k.name);
    {
      World a;
      EXPECT_EQ(k.instance(), k.make(a, false)) << "found though inactive";
    }
    {
      World b;
      EXPECT_EQ(k.instance(), nullptr) << "the ended world's manager";
      Behaviour* m = k.make(b, false);
      ASSERT_EQ(k.instance(), m);
      World::Destroy(m->gameObject());
      b.Frame(0.02f);
      EXPECT_EQ(k.instance(), nullptr) << "destroyed in its own world";
    }
  }
}

TEST_F(WorldInstancesTest, ADestroyedManagerLeavesTheWorldAndANewOneTakesOver) {
  for (const Kind& k : Kinds()) {
    SCOPED_TRACE(k.name);
    World w;
    Behaviour* m = k.make(w, true);
    ASSERT_EQ(k.instance(), m);
    World::Destroy(m->gameObject());
    w.Frame(0.02f);
    EXPECT_EQ(k.instance(), nullptr);
    Behaviour* next = k.make(w, true);
    EXPECT_EQ(k.instance(), next);
  }
}

namespace {
/// Asks for the manager from inside its world's frame.
class Asker : public Behaviour {
 public:
  std::function<Behaviour*()> ask;
  std::vector<Behaviour*> answers;
  void Update() override { answers.push_back(ask()); }
};

Asker* AddAsker(World& w, const Kind& k) {
  Asker* asker = w.CreateGameObject("Asker")->AddComponent<Asker>();
  asker->ask = k.instance;
  return asker;
}
}  // namespace

TEST_F(WorldInstancesTest, TwoWorldsAliveTogetherEachFrameAndScopeSeesItsOwnManager) {
  for (const Kind& k : Kinds()) {
    SCOPED_TRACE(k.name);
    World a;
    World b;
    Behaviour* ma = k.make(a, true);
    Behaviour* mb = k.make(b, true);
    ASSERT_NE(ma, mb);
    Asker* askA = AddAsker(a, k);
    Asker* askB = AddAsker(b, k);
    for (int i = 0; i < 2; ++i) {
      a.Frame(0.02f);
      b.Frame(0.02f);
    }
    EXPECT_EQ(askA->answers, (std::vector<Behaviour*>{ma, ma}));
    EXPECT_EQ(askB->answers, (std::vector<Behaviour*>{mb, mb}));
    EXPECT_EQ(k.instance(), nullptr) << "two alive, none active";
    World::ActiveScope inA(a);
    EXPECT_EQ(k.instance(), ma);
    {
      World::ActiveScope inB(b);
      EXPECT_EQ(k.instance(), mb);
    }
    EXPECT_EQ(k.instance(), ma);
  }
}

TEST_F(WorldInstancesTest, WithTwoWorldsDestroyingOneLeavesTheOtherAnswering) {
  for (const Kind& k : Kinds()) {
    SCOPED_TRACE(k.name);
    World a;
    Behaviour* ma = k.make(a, true);
    {
      auto b = std::make_unique<World>();
      k.make(*b, true);
      World::ActiveScope inB(*b);
      b.reset();  // the active world goes inside its scope
      EXPECT_EQ(k.instance(), nullptr) << "the destroyed world's manager";
    }
    EXPECT_EQ(k.instance(), ma) << "the one world left is active again";
    a.Frame(0.02f);
    EXPECT_EQ(k.instance(), ma);
  }
}

TEST_F(WorldInstancesTest, EachWorldListsOnlyItsOwnPeople) {
  World a;
  World b;
  EnemyHuman* ha = a.CreateGameObject("Human")->AddComponent<EnemyHuman>();
  EnemyHuman* hb = b.CreateGameObject("Human")->AddComponent<EnemyHuman>();
  EXPECT_TRUE(EnemyHuman::AllHumans.empty()) << "two alive, none active";
  {
    World::ActiveScope inA(a);
    EXPECT_EQ(EnemyHuman::AllHumans, std::vector<EnemyHuman*>{ha});
  }
  World::ActiveScope inB(b);
  EXPECT_EQ(EnemyHuman::AllHumans, std::vector<EnemyHuman*>{hb});
  ha->gameObject()->SetActive(false);  // leaves a's list, not b's
  EXPECT_EQ(EnemyHuman::AllHumans, std::vector<EnemyHuman*>{hb});
  World::ActiveScope inA(a);
  EXPECT_TRUE(EnemyHuman::AllHumans.empty());
}

// The people in the real level: "Smith1" with the family placed where the
// level part puts them, the navigation mesh baked as the game bakes it, and
// a bounded headless run in which nobody may stand still for long while it
// still has somewhere to go (stuck on furniture or in a doorway).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/anim/AnimatorController.h"
#include "engine/anim/RegisterAnimComponents.h"
#include "engine/audio/RegisterAudioComponents.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/World.h"
#include "engine/data/ComponentRegistry.h"
#include "engine/data/SceneLoader.h"
#include "engine/input/RegisterInputComponents.h"
#include "engine/nav/NavComponents.h"
#include "engine/nav/NavMesh.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/physics/Layers.h"
#include "engine/physics/PhysicsComponents.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/platform/SettingsStore.h"
#include "engine/render/RenderComponents.h"
#include "engine/ui/UiComponents.h"
#include "game/GameComponents.h"
#include "game/world/EnemyHuman.h"
#include "net/Network.h"

namespace zb::game::testing {
namespace {

std::filesystem::path Source() { return std::filesystem::path(ZEMBROLT_SOURCE_DIR); }

ComponentRegistry& Registry() {
  static ComponentRegistry* r = [] {
    auto* reg = new ComponentRegistry();
    game::RegisterEveryComponent(*reg);
    return reg;
  }();
  return *r;
}

struct Placement {
  std::string prefab, name;
  Vector3 position;
  float yaw = 0;
};

/// The people entries of tools/levelgen/parts/people.json.
std::vector<Placement> ReadPart() {
  std::ifstream in(Source() / "tools/levelgen/parts/people.json");
  std::stringstream ss;
  ss << in.rdbuf();
  auto j = nlohmann::json::parse(ss.str(), nullptr, false);
  std::vector<Placement> out;
  if (j.is_discarded()) return out;
  for (auto& group : j)
    if (group.value("name", "") == "People")
      for (auto& p : group["children"]) {
        auto pos = p["transform"]["position"];
        out.push_back({p["prefab"], p["name"], {pos[0], pos[1], pos[2]}, p["transform"]["rotation"][1]});
      }
  return out;
}

class PeopleNavigationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_oldStore = SettingsStore::SetMain(SettingsStore::OpenInMemory());
    ASSERT_TRUE(Layers::Load((Source() / "assets/physics.json").string()));
    AnimatorController::SetRoot(Source() / "assets/anim");
    net::Network::Reset();
    net::Network::Install(world);
    net::Network::SetOfflineMode(true);
    physics = std::make_unique<PhysicsWorld>(world);
    nav = std::make_unique<NavMesh>(world);
    loader = std::make_unique<SceneLoader>(world, Registry());
    loader->SetAssetRoot(Source() / "assets");
    loader->SetLayerResolver([](std::string_view n) { return Layers::NameToIndex(n); });
  }
  void TearDown() override {
    nav.reset();
    physics.reset();
    net::Network::Reset();
    Layers::ResetToDefault();
    SettingsStore::SetMain(std::move(m_oldStore));
  }

  World world;
  std::unique_ptr<PhysicsWorld> physics;
  std::unique_ptr<NavMesh> nav;
  std::unique_ptr<SceneLoader> loader;

 private:
  std::unique_ptr<SettingsStore> m_oldStore;
};

TEST_F(PeopleNavigationTest, NobodyStandsStillForLongWhileItHasSomewhereToGo) {
  std::string error;
  ASSERT_TRUE(loader->BuildScene(world, SceneSource::File("Smith1"), world.ActiveScene())->RunToEnd(&error)) << error;
  // The level's own stand-ins for the people go; the part's people replace them.
  if (GameObject* old = world.ActiveScene().Find("Level/People")) old->name = "OldPeople";
  for (GameObject* root : world.ActiveScene().RootObjects()) world.Awaken(root);

  // As the game bakes it for the people (app start-up).
  NavMeshBuildSettings ns;
  ns.AgentRadius = 0.3f;
  ns.AgentHeight = 1.75f;
  ns.MaxClimb = 0.25f;
  ns.LayerMask = Layers::DefaultQueryMask();
  ASSERT_TRUE(nav->BakeFromWorld(ns));

  std::vector<Placement> part = ReadPart();
  ASSERT_GE(part.size(), 6u);
  std::vector<EnemyHuman*> people;
  for (const Placement& p : part) {
    GameObject* go = loader->Instantiate(world, p.prefab, p.position, Quaternion::Euler(0, p.yaw, 0));
    ASSERT_NE(go, nullptr) << p.prefab;
    auto* h = go->GetComponent<EnemyHuman>();
    ASSERT_NE(h, nullptr);
    people.push_back(h);
  }
  world.Frame(0.05f);
  for (size_t i = 0; i < people.size(); ++i)
    ASSERT_TRUE(people[i]->Agent()->isOnNavMesh()) << part[i].name << " starts off the mesh";

  // Five minutes of game time in 0.05 s frames: bounded, a few seconds of wall time.
  constexpr float kDt = 0.05f;
  constexpr int kFrames = 6000;
  // Seconds. A person held up (by another in a doorway, say) picks a new
  // target at its next wander time, so no hold-up lasts longer than that.
  constexpr float kMaxStill = 5.0f;
  std::vector<float> still(people.size(), 0), worst(people.size(), 0);
  std::vector<Vector3> last(people.size());
  std::vector<float> travelled(people.size(), 0);
  for (size_t i = 0; i < people.size(); ++i) last[i] = people[i]->transform()->position();
  Random::Seed(11);
  for (int f = 0; f < kFrames; ++f) {
    world.Frame(kDt);
    for (size_t i = 0; i < people.size(); ++i) {
      NavMeshAgent* a = people[i]->Agent();
      Vector3 p = people[i]->transform()->position();
      float moved = Vector3::Distance(p, last[i]);
      travelled[i] += moved;
      last[i] = p;
      bool wantsToGo = a->hasPath() && a->remainingDistance() > 0.5f;
      still[i] = (wantsToGo && moved < 0.01f * kDt * 20) ? still[i] + kDt : 0.0f;
      worst[i] = std::max(worst[i], still[i]);
    }
  }
  for (size_t i = 0; i < people.size(); ++i) {
    EXPECT_LE(worst[i], kMaxStill) << part[i].name << " stood still with a destination for " << worst[i] << " s";
    RecordProperty(part[i].name + "_longest_still_s", std::to_string(worst[i]));
    EXPECT_GT(travelled[i], 60.0f) << part[i].name << " hardly walked";
  }
}

}  // namespace
}  // namespace zb::game::testing

// Navigation mesh bakes, sampling, paths, and agents walking on them.

#include <gtest/gtest.h>

#include <memory>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/data/ComponentRegistry.h"
#include "engine/data/SceneLoader.h"
#include "engine/nav/NavComponents.h"
#include "engine/nav/NavMesh.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/nav/NavMeshModifier.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/PhysicsComponents.h"

namespace zbtest {
namespace {

using namespace zb;

// A 20 x 20 room (floor top at y = 0) with a 4 x 2 x 4 block in the middle.
// The block's top is a walkable island nobody can climb onto.
NavMeshGeometry Room(bool withBlock = true) {
  NavMeshGeometry g;
  // AddBox takes a centre and a full size: a box 1 high centred at -0.5 has its top at 0. The
  // block, 2 high and centred at 1, stands on the floor and reaches up to y = 2.
  g.AddBox({0, -0.5f, 0}, {20, 1, 20});
  if (withBlock) g.AddBox({0, 1, 0}, {4, 2, 4});
  return g;
}

NavMeshBuildSettings Agent03() {
  NavMeshBuildSettings s;
  s.AgentRadius = 0.3f;
  s.AgentHeight = 1.8f;
  return s;
}

// The block covers -2 to 2 in x and z. The height limit of 1.9 lies just under its top, so a point
// standing on top does not count as inside. With a margin of 0.2, x = 2.1 counts as inside; with 0
// it does not.
bool InsideBlock(const Vector3& p, float margin) {
  return std::fabs(p.x) < 2.0f + margin && std::fabs(p.z) < 2.0f + margin && p.y < 1.9f;
}

// Gives each test a new world with an unbaked NavMesh on it. A test bakes first and then makes its
// agents, which World::Frame moves in steps of 0.02 s.
class NavTest : public ::testing::Test {
 protected:
  NavTest() {
    // Several tests provoke errors on purpose, so stderr output is off while a test runs and is
    // switched on again in the destructor.
    Log::SetStderrEnabled(false);
    world = std::make_unique<World>();
    nav = std::make_unique<NavMesh>(*world);
  }
  ~NavTest() override {
    // The mesh was built on the world and has to go before it. Resetting both by hand also gets
    // their teardown done before stderr logging comes back.
    nav.reset();
    world.reset();
    Log::SetStderrEnabled(true);
  }
  // The position is set before the component is added, so the agent begins at that place. Radius
  // and height match the Agent03 bake; an agent wider than the bake allowed for would cut into
  // walls.
  NavMeshAgent* MakeAgent(const std::string& name, const Vector3& at, float speed = 3.5f) {
    GameObject* go = world->CreateGameObject(name);
    go->transform()->SetPosition(at);
    auto* a = go->AddComponent<NavMeshAgent>();
    a->Speed = speed;
    a->Radius = 0.3f;
    a->Height = 1.8f;
    return a;
  }
  void Steps(int n) {
    for (int i = 0; i < n; ++i) world->Frame(0.02f);
  }
  /// Steps until `done` or `limit` steps; returns the steps taken.
  template <typename F>
  int StepUntil(F done, int limit) {
    // The condition is tested before each step and not after the last, so one that already holds
    // returns 0, and one that first holds after the final step still returns limit. Callers
    // therefore check for fewer than limit.
    for (int i = 0; i < limit; ++i) {
      if (done()) return i;
      world->Frame(0.02f);
    }
    return limit;
  }

  std::unique_ptr<World> world;
  std::unique_ptr<NavMesh> nav;
};

TEST_F(NavTest, BakesARoomAndReportsFigures) {
  EXPECT_FALSE(nav->IsBaked());
  ASSERT_TRUE(nav->Bake(Room(), Agent03()));
  EXPECT_TRUE(nav->IsBaked());
  EXPECT_GT(nav->LastBake().polygons, 4);
  // Two boxes of 12 triangles each.
  EXPECT_EQ(nav->LastBake().inputTriangles, 24u);
  EXPECT_FLOAT_EQ(nav->LastBake().cellSize, 0.1f);
  EXPECT_GT(nav->LastBake().milliseconds, 0.0);
}

TEST_F(NavTest, BadInputFailsWithOneLineAndNoMesh) {
  LogCapture log;
  NavMeshGeometry empty;
  EXPECT_FALSE(nav->Bake(empty, Agent03()));
  NavMeshGeometry bad = Room();
  // Three indices make one extra triangle, and one area is added to go with it, so the arrays
  // still match and the out-of-range index 9999 is the only fault.
  bad.triangles.push_back(9999);
  bad.triangles.push_back(0);
  bad.triangles.push_back(1);
  bad.areas.push_back(0);
  EXPECT_FALSE(nav->Bake(bad, Agent03()));
  NavMeshGeometry wall;  // nothing walkable: a vertical quad only
  wall.AddTriangles({{0, 0, 0}, {0, 2, 0}, {2, 2, 0}, {2, 0, 0}}, {0, 1, 2, 0, 2, 3});
  EXPECT_FALSE(nav->Bake(wall, Agent03()));
  // One line for each of the three failed bakes: the empty input, the bad index and the wall.
  EXPECT_EQ(log.Count(LogLevel::Error), 3u);
  EXPECT_TRUE(log.Contains("Navigation mesh bake failed", LogLevel::Error));
  EXPECT_FALSE(nav->IsBaked());
  // Queries without a mesh must fail quietly, with no hit and an Invalid path.
  EXPECT_FALSE(nav->SamplePosition({0, 0, 0}, 10));
  EXPECT_EQ(nav->CalculatePath({-5, 0, -5}, {5, 0, 5}).status, NavMeshPathStatus::Invalid);
}

TEST_F(NavTest, SamplingFindsTheNearestPointWithinTheRadiusOnly) {
  NavMeshGeometry g = Room();
  g.AddBox({0, -0.5f, 12}, {20, 1, 4}, 3);  // a strip on area 3 beyond z = 10
  ASSERT_TRUE(nav->Bake(g, Agent03()));
  struct Case {
    const char* what;
    Vector3 at;
    float radius;
    // Bit n admits area n, so 1 << 3 admits area 3 alone, and -1 has every bit set.
    int mask;
    bool found;
    // A zero vector means that the position is not checked, so a case cannot expect a hit at the
    // origin itself.
    Vector3 expect;
  };
  // From {0, 1, 0} the block's top is 1 away and the nearest floor more than 2, so radius 0.5
  // finds nothing and 1.5 finds the top.
  const Case cases[] = {
      {"just above the floor", {5, 0.5f, 5}, 1.0f, -1, true, {5, 0, 5}},
      {"inside the block, small radius", {0, 1, 0}, 0.5f, -1, false, {}},
      {"inside the block, larger radius: its top", {0, 1, 0}, 1.5f, -1, true, {0, 2, 0}},
      {"far above", {5, 50, 5}, 10.0f, -1, false, {}},
      {"on the area-3 strip, every area", {5, 0.2f, 12}, 0.5f, -1, true, {5, 0, 12}},
      {"on the strip, area 0 only", {5, 0.2f, 12}, 0.5f, 1 << 0, false, {}},
      {"on the strip, area 3 only", {5, 0.2f, 12}, 0.5f, 1 << 3, true, {5, 0, 12}},
      {"random-wander style huge radius", {300, -200, 400}, 1000.0f, -1, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto hit = nav->SamplePosition(c.at, c.radius, c.mask);
    ASSERT_EQ(hit.has_value(), c.found);
    // A miss that was expected has nothing more to compare.
    if (!hit) continue;
    EXPECT_LE(hit->distance, c.radius);
    // The reported distance is the straight line from the query point, height included.
    EXPECT_NEAR(hit->distance, Vector3::Distance(hit->position, c.at), 1e-4f);
    if (!(c.expect == Vector3{})) {
      EXPECT_NEAR(Vector3::Distance(hit->position, c.expect), 0.0f, 0.1f);
    }
  }
  EXPECT_EQ(nav->SamplePosition({5, 0.2f, 12}, 0.5f)->area, 3);
}

TEST_F(NavTest, PathsGoAroundTheBlockAndEndPartialBeforeTheUnreachable) {
  ASSERT_TRUE(nav->Bake(Room(), Agent03()));
  // The direct line at z = 0.5 would cross the block, which spans -2 to 2.
  NavMeshPath p = nav->CalculatePath({-6, 0, 0.5f}, {6, 0, 0.5f});
  ASSERT_EQ(p.status, NavMeshPathStatus::Complete);
  ASSERT_GE(p.corners.size(), 3u) << "cannot go straight through";
  // The ends are 12 apart in a straight line, so any way round is longer.
  EXPECT_GT(p.Length(), 12.0f);
  // Walks along each leg in steps of a twentieth. The margin of 0.2 is less than the baked radius
  // of 0.3 and leaves one 0.1 cell for rounding.
  for (size_t i = 1; i < p.corners.size(); ++i)
    for (float t = 0; t <= 1.0f; t += 0.05f)
      EXPECT_FALSE(InsideBlock(Vector3::Lerp(p.corners[i - 1], p.corners[i], t), 0.2f));
  EXPECT_NEAR(Vector3::Distance(p.corners.back(), {6, 0, 0.5f}), 0.0f, 0.1f);

  NavMeshPath up = nav->CalculatePath({-6, 0, 0}, {0, 2, 0});
  EXPECT_EQ(up.status, NavMeshPathStatus::Partial);
  ASSERT_FALSE(up.corners.empty());
  EXPECT_LT(up.corners.back().y, 0.5f) << "ends on the floor next to the block";
  // At 0.3 clearance the floor is 2.3 from the centre beside a face and about 3.25 at a corner, so
  // 3.5 admits any spot next to the block.
  EXPECT_LT(Vector3::Distance(up.corners.back(), {0, 0, 0}), 3.5f);

  // A goal off the mesh makes the path Invalid, unlike a goal that is on the mesh but cannot be
  // reached, which gives Partial.
  EXPECT_EQ(nav->CalculatePath({-6, 0, 0}, {60, 0, 0}).status, NavMeshPathStatus::Invalid);
  nav->SetAreaCost(0, 2.0f);  // costs change the choice, not the validity
  EXPECT_EQ(nav->CalculatePath({-6, 0, 0.5f}, {6, 0, 0.5f}).status, NavMeshPathStatus::Complete);
}

TEST_F(NavTest, AnAgentWalksAroundTheBlockAtItsSpeedAndStops) {
  ASSERT_TRUE(nav->Bake(Room(), Agent03()));
  NavMeshAgent* a = MakeAgent("Walker", {-6, 0, 0.3f}, 2.5f);
  Transform* tf = a->transform();
  ASSERT_TRUE(a->SetDestination({6, 0, 0.3f}));
  EXPECT_TRUE(a->pathPending() || a->hasPath());
  EXPECT_NEAR(Vector3::Distance(a->destination(), {6, 0, 0.3f}), 0.0f, 0.1f);
  float topSpeed = 0;
  bool entered = false;
  // The condition also gathers figures: StepUntil calls it once before every step, so top speed
  // and any entry into the block are seen throughout the walk.
  int steps = StepUntil(
      [&] {
        topSpeed = std::max(topSpeed, a->velocity().Magnitude());
        entered = entered || InsideBlock(tf->position(), 0.0f);
        // Speed is tested along with distance, so merely passing through the goal does not end the
        // loop.
        return Vector3::Distance(tf->position(), {6, 0, 0.3f}) < 0.1f && a->velocity().Magnitude() < 0.05f;
      },
      1000);
  EXPECT_LT(steps, 1000) << "arrives within 20 s";
  EXPECT_FALSE(entered);
  EXPECT_NEAR(topSpeed, 2.5f, 0.05f) << "reaches and keeps to its speed";
  EXPECT_EQ(a->pathStatus(), NavMeshPathStatus::Complete);
  // Arriving drops the path, yet the status stays Complete and the remaining distance can still be
  // read.
  EXPECT_FALSE(a->hasPath()) << "arrived";
  EXPECT_LT(a->remainingDistance(), 0.1f);
  Vector3 fwd = tf->forward();
  EXPECT_GT(fwd.x, 0.5f) << "faces the way it walked";
}

TEST_F(NavTest, StoppingDistanceAndStoppedAgents) {
  ASSERT_TRUE(nav->Bake(Room(false), Agent03()));
  NavMeshAgent* a = MakeAgent("A", {-6, 0, 0});
  a->StoppingDistance = 2.0f;
  ASSERT_TRUE(a->SetDestination({6, 0, 0}));
  Steps(400);
  // The goal at x = 6 less the stopping distance of 2 is 4.
  EXPECT_NEAR(a->transform()->position().x, 4.0f, 0.3f);
  EXPECT_NEAR(a->velocity().Magnitude(), 0.0f, 0.1f);

  NavMeshAgent* b = MakeAgent("B", {-6, 0, 5});
  ASSERT_TRUE(b->SetDestination({6, 0, 5}));
  // One second at no more than 3.5 units per second leaves the agent well short of its goal, so it
  // is stopped in mid-walk.
  Steps(50);
  b->SetStopped(true);
  Steps(100);
  float x = b->transform()->position().x;
  EXPECT_LT(x, 5.0f);
  EXPECT_NEAR(b->velocity().Magnitude(), 0.0f, 0.01f);
  EXPECT_TRUE(b->hasPath()) << "stopping keeps the path";
  b->SetStopped(false);
  // No new destination is given, so the agent has to go on along the path it kept. Four seconds
  // are enough for the rest of the way.
  Steps(200);
  EXPECT_NEAR(b->transform()->position().x, 6.0f, 0.1f);
}

TEST_F(NavTest, AgentPathStatusCompletePartialInvalid) {
  ASSERT_TRUE(nav->Bake(Room(), Agent03()));
  NavMeshAgent* a = MakeAgent("A", {-6, 0, 0});
  EXPECT_EQ(a->pathStatus(), NavMeshPathStatus::Complete) << "no path asked for";
  ASSERT_TRUE(a->SetDestination({0, 2, 0}));  // the block's top
  // The path may still be pending after SetDestination returns, so frames are run until its status
  // means something.
  StepUntil([&] { return !a->pathPending(); }, 50);
  EXPECT_EQ(a->pathStatus(), NavMeshPathStatus::Partial);
  Steps(300);
  EXPECT_EQ(a->pathStatus(), NavMeshPathStatus::Partial) << "stays partial at the end of the partial path";
  EXPECT_LT(a->transform()->position().y, 0.5f);
  // A goal off the mesh is refused at once: the call returns false and the status is Invalid
  // before any step. The next valid goal clears that.
  EXPECT_FALSE(a->SetDestination({80, 0, 80})) << "off the mesh";
  EXPECT_EQ(a->pathStatus(), NavMeshPathStatus::Invalid);
  ASSERT_TRUE(a->SetDestination({6, 0, 6}));
  StepUntil([&] { return !a->pathPending(); }, 50);
  EXPECT_EQ(a->pathStatus(), NavMeshPathStatus::Complete);
}

TEST_F(NavTest, WarpAndScriptMovesPlaceTheAgentAndKeepItsDestination) {
  ASSERT_TRUE(nav->Bake(Room(), Agent03()));
  NavMeshAgent* a = MakeAgent("A", {-6, 0, -6});
  ASSERT_TRUE(a->SetDestination({6, 0, -6}));
  Steps(20);
  // Warp puts the agent on the mesh, so the height of 0.3 becomes 0, and it leaves the destination
  // alone.
  ASSERT_TRUE(a->Warp({5, 0.3f, 6}));
  EXPECT_NEAR(Vector3::Distance(a->transform()->position(), {5, 0, 6}), 0.0f, 0.1f) << "at once, on the mesh";
  EXPECT_NEAR(Vector3::Distance(a->destination(), {6, 0, -6}), 0.0f, 0.1f);
  Steps(400);
  EXPECT_NEAR(Vector3::Distance(a->transform()->position(), {6, 0, -6}), 0.0f, 0.15f) << "walked on from the warp";
  EXPECT_FALSE(a->Warp({70, 0, 70}));
  // A script moving the transform has the same effect.
  a->transform()->SetPosition({-6, 0, 6});
  ASSERT_TRUE(a->SetDestination({-6, 0, -6}));
  Steps(1);
  // One step covers about 0.07 at most, so the agent must still be near the place the script gave
  // it and not back at its old one.
  EXPECT_NEAR(a->transform()->position().z, 6.0f, 0.2f);
  Steps(400);
  EXPECT_NEAR(Vector3::Distance(a->transform()->position(), {-6, 0, -6}), 0.0f, 0.15f);
}

TEST_F(NavTest, AScriptThatOnlyTurnsAWalkingAgentKeepsItsPace) {
  ASSERT_TRUE(nav->Bake(Room(), Agent03()));
  NavMeshAgent* a = MakeAgent("A", {-6, 0, -6});
  ASSERT_TRUE(a->SetDestination({6, 0, -6}));
  // The agent has 1.2 s to get up to speed. Even after the further second below it is short of its
  // goal, so braking does not affect the measurement.
  Steps(60);
  const float speed = a->velocity().Magnitude();
  ASSERT_GT(speed, 1.0f);
  const float x0 = a->transform()->position().x;
  // 25 turns of two steps each last one second. Covering at least 80 percent of speed times that
  // second shows that the turns did not reset the walk.
  for (int i = 0; i < 25; ++i) {
    a->transform()->SetRotation(Quaternion::Euler(0, 90.0f + static_cast<float>(i), 0));
    Steps(2);
  }
  EXPECT_GT(a->transform()->position().x - x0, 0.8f * speed * 50 * 0.02f) << "a turn is not a new placement";
}

TEST_F(NavTest, TwoAgentsHeadOnPassWithoutOverlapping) {
  ASSERT_TRUE(nav->Bake(Room(false), Agent03()));
  NavMeshAgent* a = MakeAgent("A", {-5, 0, 0}, 2.0f);
  NavMeshAgent* b = MakeAgent("B", {5, 0, 0}, 2.0f);
  ASSERT_TRUE(a->SetDestination({5, 0, 0}));
  ASSERT_TRUE(b->SetDestination({-5, 0, 0}));
  float closest = 1e9f;
  // Records the smallest gap before every step, since the agents are closest in mid-walk and not
  // at the end.
  int steps = StepUntil(
      [&] {
        closest = std::min(closest, Vector3::Distance(a->transform()->position(), b->transform()->position()));
        return Vector3::Distance(a->transform()->position(), {5, 0, 0}) < 0.15f &&
               Vector3::Distance(b->transform()->position(), {-5, 0, 0}) < 0.15f;
      },
      1500);
  EXPECT_LT(steps, 1500);
  EXPECT_GT(closest, 0.6f * 0.9f) << "radii 0.3 + 0.3, a little give allowed";
}

TEST_F(NavTest, AGroupGetsThroughADoorwayInBoundedTime) {
  // A wall across the room at z = 0 with a 1.6-unit door in the middle.
  NavMeshGeometry g = Room(false);
  // Centred at -5.4 and 9.2 wide, this wall runs from -10 to -0.8, and its mirror image from 0.8
  // to 10, which leaves the door of 1.6. With the 0.3 radius taken off both sides, agent centres
  // have 1.0 to pass through.
  g.AddBox({-5.4f, 1, 0}, {9.2f, 2, 0.4f});
  g.AddBox({5.4f, 1, 0}, {9.2f, 2, 0.4f});
  ASSERT_TRUE(nav->Bake(g, Agent03()));
  std::vector<NavMeshAgent*> agents;
  for (int i = 0; i < 6; ++i) {
    // Three from each side, crossing.
    bool south = i % 2 == 0;
    // Integer division gives agents 0 and 1 the same x of -2, the next two 0 and the last two 2.
    // Each pair starts on opposite sides and swaps ends.
    float x = -2.0f + 2.0f * static_cast<float>(i / 2);
    agents.push_back(MakeAgent("A" + std::to_string(i), {x, 0, south ? -5.0f : 5.0f}, 2.0f));
    ASSERT_TRUE(agents.back()->SetDestination({x, 0, south ? 5.0f : -5.0f}));
  }
  int steps = StepUntil(
      [&] {
        // Everyone must have arrived in the same frame, and a path still pending does not count as
        // arrival.
        for (NavMeshAgent* a : agents)
          if (a->remainingDistance() > 0.2f || a->pathPending()) return false;
        return true;
      },
      3000);
  EXPECT_LT(steps, 3000) << "nobody stuck in the door (60 s limit)";
  for (NavMeshAgent* a : agents) {
    Vector3 p = a->transform()->position();
    EXPECT_NEAR(Vector3::Distance(p, a->destination()), 0.0f, 0.25f)
        << a->gameObject()->name << " at " << p.x << "," << p.y << "," << p.z << " dest " << a->destination().x << ","
        << a->destination().y << "," << a->destination().z << " rem " << a->remainingDistance() << " has "
        << a->hasPath() << " v " << a->velocity().Magnitude();
  }
}

TEST_F(NavTest, BakesFromTheStaticCollidersOfAScene) {
  ComponentRegistry registry;
  // The loader finds component types by name in the registry, so both sets are registered before
  // the scene text is built.
  RegisterPhysicsComponents(registry);
  RegisterNavComponents(registry);
  SceneLoader loader(registry);
  std::string e;
  ASSERT_TRUE(loader
                  .BuildScene(*world, SceneSource::Text("scenes/Nav.json", R"({"objects": [
      {"name": "Floor", "transform": {"position": [0, -0.5, 0]}, "components": [{"type": "BoxCollider", "Size": [20, 1, 20]}]},
      {"name": "Block", "transform": {"position": [0, 1, 0]}, "components": [{"type": "BoxCollider", "Size": [4, 2, 4]}]},
      {"name": "Crate", "transform": {"position": [6, 1, 6]},
       "components": [{"type": "Rigidbody"}, {"type": "BoxCollider", "Size": [2, 2, 2]}]},
      {"name": "Rug", "transform": {"position": [-6, 1, -6]},
       "components": [{"type": "NavMeshModifier", "IgnoreFromBuild": true}, {"type": "BoxCollider", "Size": [2, 2, 2]}]},
      {"name": "Mud", "transform": {"position": [-6, 0.02, 6]},
       "components": [{"type": "NavMeshModifier", "Area": 2}, {"type": "BoxCollider", "Size": [3, 0.04, 3]}]},
      {"name": "Walker", "transform": {"position": [-8, 0, 0]},
       "components": [{"type": "NavMeshAgent", "Speed": 2, "Radius": 0.3, "StoppingDistance": 0.5, "AreaMask": 3}]}]})"),
                              world->ActiveScene())
                  ->RunToEnd(&e))
      << e;
  // No frame runs between building the scene and baking it, so the objects are awakened here by
  // hand.
  for (GameObject* root : world->ActiveScene().RootObjects()) world->Awaken(root);
  NavMeshBuildSettings s = Agent03();
  ASSERT_TRUE(nav->BakeFromWorld(s));
  EXPECT_FALSE(nav->SamplePosition({0, 1, 0}, 0.5f)) << "the block blocks";
  // The crate covers this floor spot up to y = 2, so a hit this low means that objects with a
  // Rigidbody were left out of the bake.
  EXPECT_TRUE(nav->SamplePosition({6, 0.2f, 6}, 0.3f)) << "bodies are not part of the level";
  EXPECT_TRUE(nav->SamplePosition({-6, 0.2f, -6}, 0.3f)) << "ignored objects neither carry nor block";
  auto mud = nav->SamplePosition({-6, 0.1f, 6}, 0.3f);
  ASSERT_TRUE(mud);
  // The mud slab's top is only 0.04 above the floor, yet its area has to win over the floor
  // beneath it.
  EXPECT_EQ(mud->area, 2);
  auto* agent = world->ActiveScene().Find("Walker")->GetComponent<NavMeshAgent>();
  EXPECT_FLOAT_EQ(agent->Speed, 2.0f);
  EXPECT_FLOAT_EQ(agent->StoppingDistance, 0.5f);
  // 3 is bits 0 and 1, so this agent may use areas 0 and 1 but not the mud's area 2.
  EXPECT_EQ(agent->AreaMask, 3);
  EXPECT_FALSE(nav->SamplePosition({-6, 0.1f, 6}, 0.3f, 1 << 0));
  ASSERT_TRUE(agent->SetDestination({-6, 0, 6}));
  // The mud reaches 1.5 from its centre to each side, so the goal is moved to its edge; 1.2 leaves
  // room for cell rounding. The call still succeeds.
  EXPECT_GT(Vector3::Distance(agent->destination(), {-6, 0, 6}), 1.2f) << "area 2 is not in the agent's mask";
  EXPECT_TRUE(agent->SetDestination({8, 0, 0}));
  Steps(600);
  // The goal at x = 8 less the loaded stopping distance of 0.5 is 7.5.
  EXPECT_NEAR(agent->transform()->position().x, 7.5f, 0.3f);
}

TEST_F(NavTest, RebakingKeepsAgentsAndTheirDestinations) {
  ASSERT_TRUE(nav->Bake(Room(), Agent03()));
  NavMeshAgent* a = MakeAgent("A", {-6, 0, 0});
  ASSERT_TRUE(a->SetDestination({6, 0, 0}));
  Steps(30);
  // Replaces the mesh while the agent is walking. It must go on to its old goal with no new
  // SetDestination call.
  ASSERT_TRUE(nav->Bake(Room(false), Agent03()));
  Steps(300);
  EXPECT_NEAR(Vector3::Distance(a->transform()->position(), {6, 0, 0}), 0.0f, 0.15f);
  World::Destroy(a->gameObject());
  // The count is read only after a frame, so the destroyed agent has until then to leave the mesh.
  Steps(1);
  EXPECT_EQ(nav->AgentCount(), 0u);
}

TEST_F(NavTest, SceneLoadsBakeWhenAsked) {
  nav->BakeOnSceneLoad(Agent03());
  world->OnSceneLoaded.Invoke(world->ActiveScene());  // nothing static yet: fails visibly
  EXPECT_FALSE(nav->IsBaked());
  GameObject* floor = world->CreateGameObject("Floor");
  floor->transform()->SetPosition({0, -0.5f, 0});
  // The second load event bakes with no new BakeOnSceneLoad call, so a failed bake must not cancel
  // the request.
  floor->AddComponent<BoxCollider>()->SetSize({10, 1, 10});
  world->OnSceneLoaded.Invoke(world->ActiveScene());
  EXPECT_TRUE(nav->IsBaked());
}

}  // namespace
}  // namespace zbtest

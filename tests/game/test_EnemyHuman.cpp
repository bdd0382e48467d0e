// The people of the house: wander targets, the behind and line-of-sight
// tests, the nearest-cat-ahead chase, the partial-path freeze, the catch, and
// the state stream the owner writes and the other copies follow.
//
// A person here stands still (its agent writes neither position nor
// rotation), so each frame's chase decision can be read from the agent's
// speed and destination. The level is a 40 x 40 floor with a 4 x 2 x 4 block
// whose top is a walkable island nobody can reach.

#include <cmath>
#include <limits>
#include <memory>

#include "WorldFixture.h"
#include "engine/anim/Animator.h"
#include "engine/core/Log.h"
#include "engine/nav/NavMesh.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/render/MeshRenderer.h"
#include "game/multiplayer/ChatMenu.h"
#include "game/world/EnemyHuman.h"

namespace zb::game::testing {
namespace {

// Centre of the block's upper face: the block is 2 high around y = 1, so its top lies at y = 2,
// and it covers x and z from 10 to 14.
constexpr Vector3 kIslandTop{12.0f, 2.0f, 12.0f};

/// Horizontal length (the mesh surface sits a little above the floor box).
float Flat(const Vector3& v) { return std::sqrt(v.x * v.x + v.z * v.z); }

// Adds a baked mesh, the local cat and a sight mask to the world fixture. Tests build people with
// MakeHuman, place cats by hand, run a few frames and then read the agent's speed and destination,
// or the game-over count, instead of watching anyone move.
class EnemyHumanTest : public WorldFixture {
 protected:
  void SetUp() override {
    WorldFixture::SetUp();
    nav = std::make_unique<NavMesh>(world);
    NavMeshGeometry g;
    // Centred half a unit down and 1 thick, so the walkable surface is at y = 0 and reaches from
    // -20 to 20 on both axes.
    g.AddBox({0, -0.5f, 0}, {40, 1, 40});
    g.AddBox({12, 1, 12}, {4, 2, 4});
    NavMeshBuildSettings s;
    // Radius and height match the agent that MakeHuman builds, so the mesh is baked for the same
    // body that walks on it.
    s.AgentRadius = 0.3f;
    s.AgentHeight = 1.75f;
    ASSERT_TRUE(nav->Bake(g, s));
    cat = gm->LocalPet.Get();
    ASSERT_NE(cat, nullptr);
    // The sight test casts against colliders, so without one the cat could never be seen, chased
    // or caught.
    GiveCollider(cat->gameObject(), "Player");
    // Parks the cat about 21 units from the origin, well past the chase range of nine, so a person
    // near the origin ignores it until a test places it.
    PlaceCat(cat, {-15, 0, -15});
    RunSeconds(PetController::kSpawnGrace);  // past the spawn's grace: catchable from here on
    // "Human" is left out, so a person's own layer cannot block its line of sight. "NoDraw" is in,
    // which is what lets the occluders of these tests act as walls.
    sightMask = static_cast<int>(Layers::GetMask({"Default", "NoDraw", "Player", "Vehicle", "Destructible"}));
  }
  void TearDown() override {
    // The mesh was built over the fixture's world, so it is released before the base class takes
    // its own setup down.
    nav.reset();
    WorldFixture::TearDown();
  }

  static void GiveCollider(GameObject* go, const char* layer) {
    go->SetLayer(Layers::NameToIndex(layer));
    // A sphere of radius 0.2 centred 0.2 up touches the ground at the cat's position and reaches
    // 0.4 high, which gives a line from the eyes something to hit above the floor.
    auto* c = go->AddComponent<SphereCollider>();
    c->SetRadius(0.2f);
    c->SetCenter({0, 0.2f, 0});
  }
  static void PlaceCat(PetController* pet, const Vector3& p) { pet->transform()->SetPosition(p); }

  /// Another player's cat (its copy in this level).
  PetController* MakeCat(const Vector3& p, const char* layer = "Player") {
    // Created dormant so that the tag, position and components are in place before Awaken starts
    // the object.
    GameObject* go = world.CreateDormant(world.ActiveScene(), "OtherCat");
    go->tag = "Player";
    go->transform()->SetPosition(p);
    go->AddComponent<net::NetworkView>();
    auto* pet = go->AddComponent<PetController>();
    world.Awaken(go);
    GiveCollider(go, layer);
    return pet;
  }

  /// A person at `pos` facing `yaw` degrees (0 = +z); it does not walk.
  EnemyHuman* MakeHuman(const Vector3& pos, float yaw = 0, bool walks = false) {
    // Eyes and VisibleMask are set while the object is still dormant, so the person has its sight
    // configured by the time it wakes. The object's name "Person" matters too: the catch test
    // expects it as the catcher's name.
    GameObject* go = world.CreateDormant(world.ActiveScene(), "Person");
    go->SetLayer(Layers::NameToIndex("Human"));
    go->transform()->SetPositionAndRotation(pos, Quaternion::Euler(0, yaw, 0));
    auto* agent = go->AddComponent<NavMeshAgent>();
    agent->Radius = 0.3f;
    agent->Height = 1.75f;
    // With both flags off the agent still plans paths and holds a speed and destination, but the
    // transform stays put, so distances and facing in a test remain the ones it set up.
    agent->UpdatePosition = walks;
    agent->UpdateRotation = walks;
    GameObject* eyes = world.CreateDormant(world.ActiveScene(), "Eyes", go->transform());
    // Sight starts at head height and slightly in front of the body, so an occluder has to stand
    // beyond z = 0.08 to come between a person at the origin and a cat.
    eyes->transform()->SetLocalPosition({0, 1.6f, 0.08f});
    go->AddComponent<net::NetworkView>();
    go->AddComponent<Animator>();
    auto* h = go->AddComponent<EnemyHuman>();
    h->Eyes = eyes->transform();
    h->VisibleMask = sightMask;
    world.Awaken(go);
    return h;
  }

  /// One frame in which only the chase and catch run (no new wander target).
  void Hold(EnemyHuman* h) { h->wanderTimer = 1e9f; }

  std::unique_ptr<NavMesh> nav;
  // Borrowed from the game manager's LocalPet in SetUp; the fixture does not own it.
  PetController* cat = nullptr;
  int sightMask = -1;
};

// --- Wandering -----------------------------------------------------------------------

TEST_F(EnemyHumanTest, TheFirstFramePicksAWanderTargetThenEveryFiveSeconds) {
  // RunSeconds advances in steps of 0.05 s here, so the timer values below can be worked out by
  // counting steps.
  EnemyHuman* h = MakeHuman({0, 0, 0});
  EXPECT_GT(h->Timer(), 1e30f) << "starts past any wander time";
  Frames(1, 0.05f);
  // The timer restarts at zero when a target is picked, and that frame's 0.05 s is not carried
  // over.
  EXPECT_FLOAT_EQ(h->Timer(), 0.0f);
  Vector3 first = h->Agent()->destination();
  EXPECT_GT(Vector3::Distance(first, {0, 0, 0}), 0.5f) << "a target away from the person";

  RunSeconds(4.9f);
  EXPECT_EQ(h->Agent()->destination(), first);
  EXPECT_NEAR(h->Timer(), 4.9f, 1e-3f);
  // Three more steps take the timer from 4.9 past five seconds. It restarts on the way, so what is
  // left must be below 0.11 instead of 5.05.
  RunSeconds(0.15f);
  EXPECT_LT(h->Timer(), 0.11f);
  EXPECT_NE(h->Agent()->destination(), first);
}

TEST_F(EnemyHumanTest, AnInvalidPathPicksANewTargetAtOnce) {
  EnemyHuman* h = MakeHuman({0, 0, 0});
  RunSeconds(1.0f);
  // Twenty steps of 0.05 s make one second; the first resets the timer to zero, and the other
  // nineteen add up to 0.95.
  EXPECT_NEAR(h->Timer(), 0.95f, 1e-3f) << "the first frame's time went into the first target";
  h->Agent()->SetDestination({300, 0, 300});  // nowhere near the mesh
  ASSERT_EQ(h->Agent()->pathStatus(), NavMeshPathStatus::Invalid);
  Frames(1, 0.05f);
  // Less than two seconds have passed, far short of the five-second wait, so a zero timer can only
  // come from the invalid path.
  EXPECT_FLOAT_EQ(h->Timer(), 0.0f);
  EXPECT_NE(h->Agent()->pathStatus(), NavMeshPathStatus::Invalid);
}

TEST_F(EnemyHumanTest, WanderTargetsLieOnTheMeshWithinTheRadius) {
  // Targets are random, so one sample would prove little; fifty make a stray target outside the
  // mesh or the bound likely to show.
  for (int i = 0; i < 50; ++i) {
    Vector3 p = EnemyHuman::RandomNavSphere({3, 0, -2}, 6.0f, -1);
    // The bound is twice the radius passed in, 2 × 6 = 12, plus a little rounding room.
    EXPECT_LE(Vector3::Distance(p, {3, 0, -2}), 12.0f + 1e-3f);
    // Sampling again with a reach of just 0.05 finds mesh only if the point already lies on it.
    auto on = nav->SamplePosition(p, 0.05f);
    EXPECT_TRUE(on.has_value()) << p.x << "," << p.y << "," << p.z;
  }
  // No mesh within reach: the person stays where it is.
  EXPECT_EQ(EnemyHuman::RandomNavSphere({500, 0, 500}, 2.0f, -1), Vector3(500, 0, 500));
}

// --- Behind and sight ------------------------------------------------------------------

struct BehindCase {
  const char* name;
  Vector3 target;  ///< relative to a person at the origin facing +z
  bool behind;
};

// Runs each BehindCase in the full fixture, with the person at the origin and unrotated, so the
// sign of the target's z decides the answer.
class BehindTest : public EnemyHumanTest, public ::testing::WithParamInterface<BehindCase> {};

TEST_P(BehindTest, NegativeDotWithTheFacingIsBehind) {
  EnemyHuman* h = MakeHuman({0, 0, 0});
  GameObject* t = world.CreateGameObject("Target");
  t->transform()->SetPosition(GetParam().target);
  EXPECT_EQ(h->IsBehindMe(t->transform()), GetParam().behind);
}

// The cases sit around the zero line. At (5, 0, -0.01) the target is barely behind and counts,
// while exactly beside gives zero and does not. An offset of 0.000005 behind is too short to have
// a direction and is treated like standing on the person.
INSTANTIATE_TEST_SUITE_P(Cases, BehindTest,
                         ::testing::Values(BehindCase{"Ahead", {0, 0, 3}, false},
                                           BehindCase{"Behind", {0, 0, -3}, true},
                                           BehindCase{"SlightlyBehindTheSide", {5, 0, -0.01f}, true},
                                           BehindCase{"ExactlyBeside", {4, 0, 0}, false},
                                           BehindCase{"OnThePerson", {0, 0, 0}, false},
                                           BehindCase{"TinyOffsetBehind", {0, 0, -0.000005f}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EnemyHumanTest, SightNeedsTheLineToReachTheTargetsOwnHierarchyFirst) {
  EnemyHuman* h = MakeHuman({0, 0, 0});
  PlaceCat(cat, {0, 0, 5});
  EXPECT_TRUE(h->IsVisibleToMe(cat->transform()));

  // The wall covers z from 2.4 to 2.6, across the line from the eyes to the cat at z = 5. The same
  // check before it and after it is switched off shows that the wall alone makes the difference.
  GameObject* wall = MakeOccluder({0, 1, 2.5f}, {4, 3, 0.2f});  // on "NoDraw", part of the mask
  EXPECT_FALSE(h->IsVisibleToMe(cat->transform()));
  wall->SetActive(false);
  EXPECT_TRUE(h->IsVisibleToMe(cat->transform()));

  // A collider on a child of the cat still counts as the cat.
  PetController* other = MakeCat({3, 0, 5});
  // Shrinks the cat's own sphere until it lies wholly inside the child's 0.4 box added below. The
  // line then has to meet the child first, so the result depends on accepting hits within the
  // target's hierarchy.
  other->GetComponent<SphereCollider>()->SetRadius(0.01f);
  GameObject* body = world.CreateGameObject("Body", other->transform());
  body->SetLayer(Layers::NameToIndex("Player"));
  auto* bc = body->AddComponent<BoxCollider>();
  bc->SetSize({0.4f, 0.4f, 0.4f});
  bc->SetCenter({0, 0.2f, 0});
  EXPECT_TRUE(h->IsVisibleToMe(other->transform()));
}

TEST_F(EnemyHumanTest, ACatOnNoneOfTheSightLayersIsNeverVisible) {
  EnemyHuman* h = MakeHuman({0, 0, 0});
  // "IgnoreCasts" is not in the mask, so the line passes through this cat even though it stands
  // close, ahead and in the open.
  PetController* ghost = MakeCat({0, 0, 3}, "IgnoreCasts");
  EXPECT_FALSE(h->IsVisibleToMe(ghost->transform()));
  h->VisibleMask = static_cast<int>(Layers::GetMask({"Default"}));
  PlaceCat(cat, {1, 0, 3});
  EXPECT_FALSE(h->IsVisibleToMe(cat->transform())) << "the line hits nothing";
}

// --- Chase -------------------------------------------------------------------------------

struct ChaseCase {
  const char* name;
  Vector3 cat;
  bool wall;
  bool chased;
};

class ChaseTest : public EnemyHumanTest, public ::testing::WithParamInterface<ChaseCase> {};

TEST_P(ChaseTest, ChasesOnlyACatAheadWithinNineUnitsInSight) {
  EnemyHuman* h = MakeHuman({0, 0, -5});
  // This frame must come before Hold. The timer starts above 1e30, past even the 1e9 that Hold
  // sets, so the first target has to be picked now for `wander` to be the destination that is
  // later kept.
  Frames(1);
  Hold(h);
  Vector3 wander = h->Agent()->destination();
  // Stands 4 units ahead of the person, between it and the walled case's cat at 6.
  if (GetParam().wall) MakeOccluder({0, 1, -1}, {6, 3, 0.2f});
  // Case positions are relative to the person, who stands at z = -5, so the cat is shifted by the
  // same amount.
  PlaceCat(cat, GetParam().cat + Vector3(0, 0, -5));
  Frames(1);
  if (GetParam().chased) {
    EXPECT_FLOAT_EQ(h->Agent()->Speed, EnemyHuman::kChaseSpeed);
    // Compared with a tolerance because the destination may settle on the mesh surface, a little
    // off the cat's own position.
    EXPECT_LT(Vector3::Distance(h->Agent()->destination(), cat->transform()->position()), 0.1f);
  } else {
    EXPECT_FLOAT_EQ(h->Agent()->Speed, EnemyHuman::kWalkSpeed);
    EXPECT_EQ(h->Agent()->destination(), wander) << "the previous destination stays";
  }
  EXPECT_FLOAT_EQ(h->BodyAnimator()->speed(), h->Agent()->Speed) << "the walk follows the agent's speed";
}

// 8.9 and 9.0 pin the range as strictly less than nine. The wall case is well within range at 6,
// so sight alone rules it out, and the last case is near enough but fails on direction.
INSTANTIATE_TEST_SUITE_P(Cases, ChaseTest,
                         ::testing::Values(ChaseCase{"Close", {0, 0, 8.9f}, false, true},
                                           ChaseCase{"AtNine", {0, 0, 9.0f}, false, false},
                                           ChaseCase{"Far", {0, 0, 12.0f}, false, false},
                                           ChaseCase{"BehindAWall", {0, 0, 6.0f}, true, false},
                                           ChaseCase{"Behind", {0, 0, -0.5f}, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EnemyHumanTest, OnlyTheNearestCatAheadIsTested) {
  EnemyHuman* h = MakeHuman({0, 0, 0});
  Frames(1);
  Hold(h);
  Vector3 wander = h->Agent()->destination();
  // The wall spans x from -0.6 to 0.6. The line to the cat at (4, 0, 6) is already about 0.9 to
  // the side when it gets there and passes clear.
  MakeOccluder({0, 1, 1.5f}, {1.2f, 3, 0.2f});  // hides the near cat only
  PlaceCat(cat, {0, 0, 3});
  PetController* far = MakeCat({4, 0, 6});
  // Confirms that the farther cat, about 7.2 away, is in range and in sight. The walk speed below
  // then means the person gave up after the hidden nearest cat and did not try the next one.
  ASSERT_TRUE(h->IsVisibleToMe(far->transform()));
  Frames(1);
  EXPECT_FLOAT_EQ(h->Agent()->Speed, EnemyHuman::kWalkSpeed);
  EXPECT_EQ(h->Agent()->destination(), wander);

  // A nearer cat behind the person does not shadow one ahead.
  PlaceCat(cat, {0, 0, -1});
  // The near cat is now 1 unit behind. Cats behind are dropped before the nearest is chosen, so
  // the far one becomes the candidate.
  Frames(1);
  EXPECT_FLOAT_EQ(h->Agent()->Speed, EnemyHuman::kChaseSpeed);
  EXPECT_LT(Vector3::Distance(h->Agent()->destination(), far->transform()->position()), 0.1f);
}

TEST_F(EnemyHumanTest, ThePartialPathFreezesSpeedDestinationAndWalk) {
  EnemyHuman* h = MakeHuman({12, 0, 6});
  Frames(1);
  Hold(h);
  ASSERT_TRUE(h->Agent()->SetDestination(kIslandTop));
  // The path status is not settled by SetDestination alone; without this step the assertion below
  // would read it before the path was planned.
  nav->Step(0.02f);  // the crowd plans the requested path
  ASSERT_EQ(h->Agent()->pathStatus(), NavMeshPathStatus::Partial);
  // Two unlike values, because an ordinary frame copies the agent's speed to the animator. If
  // either the chase or that copy still ran, 1.7 or 0.3 would be replaced.
  h->Agent()->Speed = 1.7f;
  h->BodyAnimator()->SetSpeed(0.3f);
  Vector3 dest = h->Agent()->destination();
  PlaceCat(cat, {12, 0, 8});  // close, ahead, in plain view
  Frames(3);
  EXPECT_FLOAT_EQ(h->Agent()->Speed, 1.7f);
  EXPECT_EQ(h->Agent()->destination(), dest);
  EXPECT_FLOAT_EQ(h->BodyAnimator()->speed(), 0.3f);
}

TEST_F(EnemyHumanTest, APersonWalksToTheCatItChases) {
  // The agent moves the transform here, so this covers the walking itself and not just the chase
  // decision.
  EnemyHuman* h = MakeHuman({0, 0, 0}, 0, true);
  Frames(1);
  Hold(h);
  PlaceCat(cat, {0, 0, 6});
  RunSeconds(1.5f);
  // At 2.5 units per second, less the time to get up to speed, 1.5 s covers a little over 3 units.
  // The bound of 2 leaves slack, and the cat at 6 is still out of catching range.
  EXPECT_GT(h->transform()->position().z, 2.0f) << "about 2.5 units per second towards the cat";
}

// --- Catch -------------------------------------------------------------------------------

TEST_F(EnemyHumanTest, CatchingTheLocalCatEndsTheRunOnce) {
  modeManager->EnableGameMode(std::make_unique<GameModeEscape>());
  EnemyHuman* h = MakeHuman({0, 0, 0});
  PlaceCat(cat, {0, 0, 0.85f});
  // The cat stays 0.85 away, inside the 0.9 limit, for all ten frames, so the catch condition
  // holds again and again while the counts below must stay at one.
  Frames(10);
  EXPECT_TRUE(modeManager->ActiveGameMode()->IsOver());
  EXPECT_EQ(modeManager->ActiveGameMode()->CaughtBy(), "Person") << "the game-over screen names the catcher";
  EXPECT_EQ(gameOver->ShowCount(), 1) << "the person keeps holding the cat; the mode ends once";
  EXPECT_TRUE(gameOver->gameObject()->activeSelf());
  int caught = 0;
  // Counts the chat lines as well, since a repeated catch could announce itself again without
  // showing the screen twice.
  for (const auto& line : chat->Entries())
    if (line.Message().find("got caught.") != std::string::npos) ++caught;
  EXPECT_EQ(caught, 1);
  (void)h;
}

struct CatchCase {
  const char* name;
  Vector3 cat;
  bool wall;
  bool caught;
};

class CatchTest : public EnemyHumanTest, public ::testing::WithParamInterface<CatchCase> {};

TEST_P(CatchTest, CloserThanNineTenthsAheadAndInSight) {
  EnemyHuman* h = MakeHuman({0, 0, 0});
  // The wall covers z from 0.4 to 0.5, in front of the eyes and short of the cat at 0.8.
  if (GetParam().wall) MakeOccluder({0, 1, 0.45f}, {2, 3, 0.1f});
  PlaceCat(cat, GetParam().cat);
  Frames(2);
  EXPECT_EQ(gameOver->ShowCount(), GetParam().caught ? 1 : 0);
  (void)h;
}

// 0.89 and 0.91 bracket the limit of 0.9. The other two cases are within it and are ruled out by
// direction and by sight.
INSTANTIATE_TEST_SUITE_P(Cases, CatchTest,
                         ::testing::Values(CatchCase{"Within", {0, 0, 0.89f}, false, true},
                                           CatchCase{"JustOut", {0, 0, 0.91f}, false, false},
                                           CatchCase{"BehindAtHalf", {0, 0, -0.5f}, false, false},
                                           CatchCase{"ThroughAWall", {0, 0, 0.8f}, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EnemyHumanTest, ACatPutBackOnASpawnPointIsNotCaughtForTwoSecondsAndBlinks) {
  modeManager->EnableGameMode(std::make_unique<GameModeEscape>());
  GameObject* body = world.CreateGameObject("Body", cat->transform());
  auto* look = body->AddComponent<MeshRenderer>();
  GameObject* hidden = world.CreateGameObject("Ear", cat->transform());
  auto* off = hidden->AddComponent<MeshRenderer>();
  // Off before the blink starts, so the blink must remember each renderer's state and not simply
  // switch everything on when it shows the cat.
  off->SetEnabled(false);
  cat->PetMeshRenderer = look;
  cat->PointRenderers = {Ref<MeshRenderer>(off)};
  // The hat is a child of the cat but is not listed in PetMeshRenderer or PointRenderers, as an
  // accessory added at run time would be.
  GameObject* hatObj = world.CreateGameObject("Hat", cat->transform());
  auto* hat = hatObj->AddComponent<MeshRenderer>();
  hat->SetEnabled(false);
  EnemyHuman* h = MakeHuman({0, 0, 0});
  Hold(h);
  // Teleport starts a new grace period; the one from the spawn already ran out in SetUp.
  cat->Teleport({0, 0, 0.5f}, Quaternion::Identity());  // right in front of the person
  ASSERT_FALSE(cat->IsCatchable());
  int shownFrames = 0, hiddenFrames = 0;
  // Frames last 1/30 s, so 55 of them stay inside the two seconds of grace. The ten frames after
  // the loop bring the total to 65, or 2.17 s, just past it.
  for (int i = 0; i < 55; ++i) {  // 1.83 s
    Frames(1);
    (look->enabled() ? shownFrames : hiddenFrames)++;
    EXPECT_FALSE(off->enabled()) << "a renderer that was off stays off";
    if (i == 10) hat->SetEnabled(true);  // a hat put on during the blink
  }
  EXPECT_EQ(gameOver->ShowCount(), 0) << "not caught within the grace";
  // More than five frames each way proves a real blink without tying the test to its exact rhythm.
  EXPECT_GT(shownFrames, 5);
  EXPECT_GT(hiddenFrames, 5) << "the cat blinks";
  Frames(10);
  EXPECT_TRUE(cat->IsCatchable());
  EXPECT_TRUE(look->enabled()) << "the blink ends shown";
  EXPECT_FALSE(off->enabled());
  // The hat was enabled in mid-blink. Restoring a state saved when the blink began would switch it
  // off again.
  EXPECT_TRUE(hat->enabled()) << "the blink took the hat off again";
  EXPECT_EQ(gameOver->ShowCount(), 1) << "after the grace the person catches it";
}

TEST_F(EnemyHumanTest, AnotherPlayersCatIsNeverCaughtHere) {
  EnemyHuman* h = MakeHuman({0, 0, 0});
  // This cat is well within catching range, while the local one is still parked far away, so a
  // shown screen could only come from catching the wrong cat.
  MakeCat({0, 0, 0.5f});
  Frames(3);
  EXPECT_EQ(gameOver->ShowCount(), 0) << "each player's own copy tests its own cat";
  (void)h;
}

// --- State stream ------------------------------------------------------------------------

net::NetworkStream Update(const Vector3& pos, float heading, const Vector3& dest, float speed) {
  // Builds a stream to be read, with values in the order position, heading, destination, speed.
  // The order and kinds must match what OnSerializeView writes, as the next test checks.
  return net::NetworkStream(std::vector<net::Value>{net::Value(net::ToWire(pos)), net::Value(heading),
                                                    net::Value(net::ToWire(dest)), net::Value(speed)});
}

TEST_F(EnemyHumanTest, TheOwnerWritesPositionHeadingDestinationAndSpeed) {
  EnemyHuman* h = MakeHuman({2, 0, 3}, 40);
  Frames(1);
  // True makes this a writing stream, so OnSerializeView takes the owner's side and fills it.
  net::NetworkStream w(true);
  h->OnSerializeView(w, {});
  ASSERT_EQ(w.Count(), 4u);
  const auto& v = w.Values();
  // These are assertions, not expectations, because the checks below dereference the same
  // pointers.
  ASSERT_NE(v[0].TryGet<net::Vec3>(), nullptr);
  ASSERT_NE(v[1].TryGet<float>(), nullptr);
  ASSERT_NE(v[2].TryGet<net::Vec3>(), nullptr);
  ASSERT_NE(v[3].TryGet<float>(), nullptr);
  EXPECT_LT(Vector3::Distance(net::FromWire(*v[0].TryGet<net::Vec3>()), {2, 0, 3}), 1e-4f);
  // The heading travels as a single yaw in degrees, so the 40 given to MakeHuman comes back as it
  // is.
  EXPECT_NEAR(*v[1].TryGet<float>(), 40.0f, 1e-3f);
  EXPECT_EQ(net::FromWire(*v[2].TryGet<net::Vec3>()), h->Agent()->destination());
  EXPECT_FLOAT_EQ(*v[3].TryGet<float>(), h->Agent()->Speed);
}

struct SnapCase {
  const char* name;
  float offset;  ///< units from the follower's position
  bool snaps;
};

class SnapTest : public EnemyHumanTest, public ::testing::WithParamInterface<SnapCase> {};

TEST_P(SnapTest, AFollowerJumpsOnlyWhenMoreThanOneAndAQuarterOff) {
  EnemyHuman* h = MakeHuman({0, 0, 0}, 0, true);
  h->SetEnabled(false);  // only the stream moves it here
  const Vector3 streamed{GetParam().offset, 0, 0};
  // The agent sets the person on the mesh surface, slightly off the floor, so the start is read
  // back and distances are compared without height.
  const Vector3 start = h->transform()->position();  // on the mesh surface
  auto s = Update(streamed, 90.0f, {5, 0, 5}, 2.5f);
  h->OnSerializeView(s, {});
  Vector3 p = h->transform()->position();
  if (GetParam().snaps)
    EXPECT_LT(Flat(p - streamed), 1e-3f);
  else
    EXPECT_LT(Flat(p - start), 1e-4f);
  // The person is standing still, so the streamed heading is applied directly, whether or not the
  // position jumps.
  EXPECT_LT(Quaternion::Angle(h->transform()->rotation(), Quaternion::Euler(0, 90, 0)), 0.01f);
  EXPECT_LT(Flat(h->Agent()->destination() - Vector3(5, 0, 5)), 1e-3f);
  EXPECT_FLOAT_EQ(h->Agent()->Speed, 2.5f);
  EXPECT_FLOAT_EQ(h->BodyAnimator()->speed(), 2.5f);
}

// 1.2 and 1.3 lie on either side of the 1.25 limit.
INSTANTIATE_TEST_SUITE_P(Cases, SnapTest,
                         ::testing::Values(SnapCase{"OnePointTwo", 1.2f, false}, SnapCase{"OnePointThree", 1.3f, true},
                                           SnapCase{"Far", 6.0f, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EnemyHumanTest, AnEqualDestinationIsNotPlannedAgain) {
  EnemyHuman* h = MakeHuman({0, 0, 0}, 0, true);
  h->SetEnabled(false);
  ASSERT_TRUE(h->Agent()->SetDestination({6, 0, 0}));
  Frames(10);  // walking: the path is under way
  Vector3 dest = h->Agent()->destination();
  float left = h->Agent()->remainingDistance();
  // Floats near 6 are about 0.0000005 apart, so this shift survives the addition. The streamed
  // destination really differs, and the tolerance is what makes it count as equal.
  auto same = Update(h->transform()->position(), 0, dest + Vector3(0.000001f, 0, 0), 1.0f);
  h->OnSerializeView(same, {});
  EXPECT_EQ(h->Agent()->destination(), dest) << "within the tolerance nothing is replanned";
  // A fresh plan could change the distance left on the path; staying within 0.01 shows that the
  // walk was not disturbed.
  EXPECT_NEAR(h->Agent()->remainingDistance(), left, 0.01f);
  auto moved = Update(h->transform()->position(), 0, dest + Vector3(0, 0, 2), 1.0f);
  h->OnSerializeView(moved, {});
  EXPECT_LT(Flat(h->Agent()->destination() - (dest + Vector3(0, 0, 2))), 1e-3f);
}

// A follower walking with the owner takes ten updates a second. Had each
// update's heading been written to the transform, its agent would start
// from rest every time and crawl along at a fraction of the streamed speed.
TEST_F(EnemyHumanTest, AWalkingFollowerKeepsItsPaceThroughTheUpdates) {
  EnemyHuman* h = MakeHuman({-8, 0, 0}, 90, true);
  h->SetEnabled(false);  // only the stream steers it here
  const Vector3 dest{8, 0, 0};
  auto first = Update(h->transform()->position(), 90.0f, dest, EnemyHuman::kChaseSpeed);
  h->OnSerializeView(first, {});
  const Vector3 start = h->transform()->position();
  // Five frames of 0.02 s between updates make 0.1 s, so ten rounds are one second at ten updates
  // a second.
  for (int i = 0; i < 10; ++i) {
    Frames(5, 0.02f);
    // The owner, a little ahead and turned a few degrees.
    Vector3 owner = h->transform()->position() + Vector3(0.3f, 0, 0);
    // The owner is 0.3 ahead, under the 1.25 snap limit, so the distance measured below is walked
    // and not gained by jumps.
    auto s = Update(owner, 94.0f, dest, EnemyHuman::kChaseSpeed);
    h->OnSerializeView(s, {});
  }
  // One second at 2.5 after accelerating at 8 per second squared covers about 2.1.
  EXPECT_GT(Flat(h->transform()->position() - start), 1.8f);
  EXPECT_LT(Quaternion::Angle(h->transform()->rotation(), Quaternion::Euler(0, 90, 0)), 5.0f)
      << "its agent faces the way it walks";

  // An owner far round a corner: the follower still walks its own way at pace.
  const Vector3 before = h->transform()->position();
  // The offset is about 0.71, still too small to snap. Five rounds last 0.5 s, in which full pace
  // covers 1.25, so the bound of 1.1 leaves little room for slowing down, even with a heading 60
  // degrees off.
  for (int i = 0; i < 5; ++i) {
    auto s = Update(h->transform()->position() + Vector3(0.5f, 0, 0.5f), 150.0f, dest, EnemyHuman::kChaseSpeed);
    h->OnSerializeView(s, {});
    Frames(5, 0.02f);
  }
  EXPECT_GT(Flat(h->transform()->position() - before), 1.1f);

  // Standing at the goal, it turns as the owner does.
  Frames(300, 0.02f);
  // About 12.7 units remained, roughly 5 s at 2.5, and 300 frames give 6 s. The follower must be
  // at rest here, because the streamed heading is written to the transform only when it is not
  // walking.
  ASSERT_LT(h->Agent()->velocity().Magnitude(), 0.01f);
  auto standing = Update(h->transform()->position(), 150.0f, dest, EnemyHuman::kChaseSpeed);
  h->OnSerializeView(standing, {});
  EXPECT_LT(Quaternion::Angle(h->transform()->rotation(), Quaternion::Euler(0, 150, 0)), 0.01f);
}

TEST_F(EnemyHumanTest, AMalformedUpdateIsDroppedWholeAndLoggedOnce) {
  EnemyHuman* h = MakeHuman({0, 0, 0}, 0, true);
  h->SetEnabled(false);
  // Differs from the 2.5 in the bad updates, so an update applied in part would show up in the
  // speed.
  h->Agent()->Speed = 1.0f;
  LogCapture log;
  struct Bad {
    std::vector<net::Value> values;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<Bad> bad = {
      {{net::Value(net::ToWire(Vector3{5, 0, 0})), net::Value(int32_t(90)), net::Value(net::ToWire(Vector3{5, 0, 5})),
        net::Value(2.5f)}},  // heading of the wrong kind
      {{net::Value(net::ToWire(Vector3{5, 0, 0})), net::Value(90.0f),
        net::Value(net::ToWire(Vector3{5, 0, 5}))}},  // short
      {{net::Value(net::ToWire(Vector3{nan, 0, 0})), net::Value(90.0f), net::Value(net::ToWire(Vector3{5, 0, 5})),
        net::Value(2.5f)}},  // not finite
      {},
  };
  // The loop feeds all four bad updates to the same person, the last of them empty.
  for (auto& b : bad) {
    net::NetworkStream s(b.values);
    h->OnSerializeView(s, {});
  }
  // A position of 5 is beyond the snap limit, so accepting it from any bad update would have moved
  // the person.
  EXPECT_LT(Flat(h->transform()->position()), 1e-4f);
  EXPECT_FLOAT_EQ(h->Agent()->Speed, 1.0f);
  // Four rejected updates leave one warning, so a peer that keeps sending bad data does not flood
  // the log.
  EXPECT_EQ(log.Count(LogLevel::Warning), 1u);

  // A speed far beyond any person's is held to the limit.
  auto fast = Update({0, 0, 0}, 0, {3, 0, 0}, 1e6f);
  // Unlike the bad updates, this one is well formed and finite, so it is applied, with its speed
  // cut to the limit instead of being dropped.
  h->OnSerializeView(fast, {});
  EXPECT_FLOAT_EQ(h->Agent()->Speed, EnemyHuman::kMaxStreamSpeed);
}

TEST_F(EnemyHumanTest, OfflineEveryCopyChasesAndTheListFollowsEnabling) {
  EnemyHuman* a = MakeHuman({0, 0, 0});
  EnemyHuman* b = MakeHuman({3, 0, 0});
  EXPECT_TRUE(a->RunsChase());
  // AllHumans is shared by the whole class, so the count of two also relies on people from earlier
  // tests having left the list.
  ASSERT_EQ(EnemyHuman::AllHumans.size(), 2u);
  EXPECT_EQ(EnemyHuman::AllHumans[0], a);
  a->gameObject()->SetActive(false);
  EXPECT_EQ(EnemyHuman::AllHumans, std::vector<EnemyHuman*>{b});
  a->gameObject()->SetActive(true);
  // Disabling removes a person and enabling appends it at the end, so `a` comes back after `b` and
  // not in its old place.
  EXPECT_EQ(EnemyHuman::AllHumans, (std::vector<EnemyHuman*>{b, a}));
}

}  // namespace
}  // namespace zb::game::testing

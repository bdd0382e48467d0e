// Ray, line and sphere casts with and without layer masks, and overlaps.

#include <functional>

#include "PhysicsTestSupport.h"

namespace zbtest {
namespace {

// Checks what ray, line and sphere casts and sphere overlaps report in a small scene whose objects
// sit on different layers. The scene is built afresh for each test, so a test may move, relayer or
// resize its objects without affecting the next. One table-driven test covers the geometry of hits
// and misses. Several later tests change a transform, layer, mesh or collider setting and query
// again with no step in between, so a stale pose or shape shows up as a wrong hit. Expected
// distances follow from the positions and sizes in the scene.
class QueryTest : public PhysicsTest {
 protected:
  // The spacing lets one ray pick out one object: the crate's top is at y = 1, the pillar's at y =
  // 2, the capsule spans y = 0 to 1.8 and the zone y = 1 to 3. Crate is the one object in this
  // list with a Rigidbody. Changing a position or size here shifts the expected numbers in the
  // tests below.
  void SetUp() override {
    // A floor (Default), a wall at z = 5 (NoDraw, front face at z = 4.5), a
    // crate on the Player layer at x = 3, a pillar on IgnoreCasts at x = -3,
    // a trigger zone over the origin and a capsule on Human at z = -3.
    Build(Floor() + R"(,
      {"name": "Wall", "layer": "NoDraw", "transform": {"position": [0, 1, 5]},
       "components": [{"type": "BoxCollider", "Size": [10, 2, 1]}]},
      {"name": "Crate", "layer": "Player", "transform": {"position": [3, 0.5, 0]},
       "components": [{"type": "Rigidbody", "IsKinematic": true}, {"type": "BoxCollider"}]},
      {"name": "Pillar", "layer": "IgnoreCasts", "transform": {"position": [-3, 1, 0]},
       "components": [{"type": "BoxCollider", "Size": [1, 2, 1]}]},
      {"name": "Zone", "transform": {"position": [0, 2, 0]},
       "components": [{"type": "SphereCollider", "Radius": 1, "IsTrigger": true}]},
      {"name": "Person", "layer": "Human", "transform": {"position": [0, 0, -3]},
       "components": [{"type": "CapsuleCollider", "Radius": 0.3, "Height": 1.8, "Center": [0, 0.9, 0]}]})");
  }
};

enum class Cast { Ray, Line, Sphere };

// One row of the cast table, filled by position, so the field order must match the rows. When
// expected is null the last three fields are not compared.
struct QueryCase {
  const char* what;
  Cast cast;
  Vector3 origin;
  // A direction for rays and sphere casts, but a world-space end point for lines, which take their
  // length from it.
  Vector3 directionOrEnd;
  float radius;                                    // sphere casts
  float maxDistance;                               // rays and sphere casts
  std::optional<std::vector<const char*>> layers;  // none: the default mask
  const char* expected;                            // object hit, or null for a miss
  // For a sphere cast this is how far the centre travels, not the gap to the surface: from y = 5
  // with radius 0.5 the floor at y = 0 is met after 4.5.
  float distance;
  // The contact on the surface hit, so for a sphere cast it is not the sphere's centre.
  Vector3 point;
  Vector3 normal;
};

TEST_F(QueryTest, CastsFindTheFirstHitOnTheMaskedLayers) {
  const float inf = Physics::kInfinity;
  // The short rows end just before the surface: the wall's face is at 4.5 and the line stops at
  // 4.4; the sphere of radius 0.5 travels 4.4 and reaches down to y = 0.1. In the trigger row the
  // ray would enter the zone after about 2.04 units, so a distance of 5 to the floor shows it was
  // passed through. The capsule is met at 5 - 0.3 = 4.7.
  const QueryCase cases[] = {
      {"ray down onto the floor",
       Cast::Ray,
       {0.5f, 5, 0.5f},
       Vector3::Down(),
       0,
       inf,
       {},
       "Floor",
       5.0f,
       {0.5f, 0, 0.5f},
       Vector3::Up()},
      {"ray too short", Cast::Ray, {0.5f, 5, 0.5f}, Vector3::Down(), 0, 4.9f, {}, nullptr, 0, {}, {}},
      {"ray at the wall",
       Cast::Ray,
       {0, 1, 0},
       Vector3::Forward(),
       0,
       inf,
       {},
       "Wall",
       4.5f,
       {0, 1, 4.5f},
       Vector3::Back()},
      {"wall's layer masked out",
       Cast::Ray,
       {0, 1, 0},
       Vector3::Forward(),
       0,
       inf,
       {{"Default", "Player"}},
       nullptr,
       0,
       {},
       {}},
      {"ray onto the crate",
       Cast::Ray,
       {3, 5, 0},
       Vector3::Down(),
       0,
       inf,
       {},
       "Crate",
       4.0f,
       {3, 1, 0},
       Vector3::Up()},
      {"crate masked out: floor below",
       Cast::Ray,
       {3, 5, 0},
       Vector3::Down(),
       0,
       inf,
       {{"Default"}},
       "Floor",
       5.0f,
       {3, 0, 0},
       Vector3::Up()},
      {"ray from inside the crate skips it",
       Cast::Ray,
       {3, 0.5f, 0},
       Vector3::Down(),
       0,
       inf,
       {},
       "Floor",
       0.5f,
       {3, 0, 0},
       Vector3::Up()},
      {"IgnoreCasts is not in the default mask",
       Cast::Ray,
       {-3, 5, 0},
       Vector3::Down(),
       0,
       inf,
       {},
       "Floor",
       5.0f,
       {-3, 0, 0},
       Vector3::Up()},
      {"but an explicit mask finds it",
       Cast::Ray,
       {-3, 5, 0},
       Vector3::Down(),
       0,
       inf,
       {{"IgnoreCasts"}},
       "Pillar",
       3.0f,
       {-3, 2, 0},
       Vector3::Up()},
      {"triggers are never hit",
       Cast::Ray,
       {0.2f, 5, 0.2f},
       Vector3::Down(),
       0,
       inf,
       {{"Default"}},
       "Floor",
       5.0f,
       {0.2f, 0, 0.2f},
       Vector3::Up()},
      {"capsule side",
       Cast::Ray,
       {5, 0.9f, -3},
       Vector3::Left(),
       0,
       inf,
       {{"Human"}},
       "Person",
       4.7f,
       {0.3f, 0.9f, -3},
       Vector3::Right()},
      {"line to the wall on NoDraw only",
       Cast::Line,
       {0, 1, 0},
       {0, 1, 10},
       0,
       0,
       {{"NoDraw"}},
       "Wall",
       4.5f,
       {0, 1, 4.5f},
       Vector3::Back()},
      {"line that stops short", Cast::Line, {0, 1, 0}, {0, 1, 4.4f}, 0, 0, {}, nullptr, 0, {}, {}},
      {"line masked to an empty layer", Cast::Line, {0, 1, 0}, {0, 1, 10}, 0, 0, {{"Vehicle"}}, nullptr, 0, {}, {}},
      {"sphere down onto the floor",
       Cast::Sphere,
       {0.5f, 5, 0.5f},
       Vector3::Down(),
       0.5f,
       inf,
       {},
       "Floor",
       4.5f,
       {0.5f, 0, 0.5f},
       Vector3::Up()},
      {"sphere onto the crate",
       Cast::Sphere,
       {3.3f, 5, 0},
       Vector3::Down(),
       0.2f,
       inf,
       {},
       "Crate",
       3.8f,
       {3.3f, 1, 0},
       Vector3::Up()},
      {"sphere too short", Cast::Sphere, {0.5f, 5, 0.5f}, Vector3::Down(), 0.5f, 4.4f, {}, nullptr, 0, {}, {}},
      {"sphere masked out",
       Cast::Sphere,
       {0.5f, 5, 0.5f},
       Vector3::Down(),
       0.5f,
       inf,
       {{"Player"}},
       nullptr,
       0,
       {},
       {}},
      {"sphere starting in the crate skips it",
       Cast::Sphere,
       {3, 0.6f, 0},
       Vector3::Down(),
       0.1f,
       1.0f,
       {},
       "Floor",
       0.5f,
       {3, 0, 0},
       Vector3::Up()},
  };
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Rows that name no layers use the default mask, which leaves out IgnoreCasts, as the two
    // pillar rows show.
    uint32_t mask = Layers::DefaultQueryMask();
    if (c.layers) {
      // Named layers replace the default mask rather than add to it, so the mask starts empty
      // before each layer's bit is merged in.
      mask = 0;
      for (const char* n : *c.layers) mask |= Layers::GetMask({n});
    }
    std::optional<RaycastHit> hit;
    switch (c.cast) {
      case Cast::Ray: hit = physics->Raycast(c.origin, c.directionOrEnd, c.maxDistance, mask); break;
      case Cast::Line: hit = physics->Linecast(c.origin, c.directionOrEnd, mask); break;
      // The radius comes before the direction here, unlike the order of the fields in QueryCase.
      case Cast::Sphere: hit = physics->SphereCast(c.origin, c.radius, c.directionOrEnd, c.maxDistance, mask); break;
    }
    if (!c.expected) {
      // The streamed message is evaluated only when the expectation fails, that is when there is a
      // hit, so an empty optional is not dereferenced.
      EXPECT_FALSE(hit) << "hit " << hit->collider->gameObject()->name;
      continue;
    }
    // An assertion rather than an expectation, because the lines below dereference the hit. A
    // failure ends the whole test, so the remaining rows do not run.
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider->gameObject()->name, c.expected);
    EXPECT_EQ(hit->transform, hit->collider->transform());
    EXPECT_NEAR(hit->distance, c.distance, 2e-3f);
    EXPECT_NEAR((hit->point - c.point).Magnitude(), 0.0f, 0.02f);
    // For unit normals a dot product within 0.001 of 1 allows about 2.5 degrees between the two
    // directions.
    EXPECT_NEAR(Vector3::Dot(hit->normal, c.normal), 1.0f, 1e-3f);
  }
}

// The crate carries a Rigidbody, while the floor under the second ray has none and must report
// null rather than a body left over from elsewhere.
TEST_F(QueryTest, HitsReportTheBodyOfCollidersThatHaveOne) {
  auto hit = physics->Raycast({3, 5, 0}, Vector3::Down());
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->rigidbody, Get<Rigidbody>("Crate"));
  hit = physics->Raycast({0, 5, 1}, Vector3::Down());
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->rigidbody, nullptr);
}

TEST_F(QueryTest, CastsSeeObjectsMovedSinceTheLastStep) {
  // From Update, after a script moved things and before any step.
  Find("Crate")->transform()->SetPosition({0.5f, 0.5f, 0.5f});
  // The wall is 1 deep, so moving its centre to z = 8 puts its front face at 7.5, the distance
  // expected below. With the old pose the cast would report 4.5.
  Find("Wall")->transform()->SetPosition({0, 1, 8});
  // No step has run since the moves, so the cast itself has to bring the crate's new pose in.
  // Otherwise this ray would go on to the floor.
  auto hit = physics->Raycast({0.5f, 5, 0.5f}, Vector3::Down());
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->collider->gameObject()->name, "Crate");
  hit = physics->Raycast({0, 1, 0}, Vector3::Forward(), 100, Layers::GetMask({"NoDraw"}));
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->distance, 7.5f, 1e-3f);
}

TEST_F(QueryTest, LayersThatCollideWithNothingAreStillCast) {
  // Two-way filtering would hide a layer whose matrix row is empty from every
  // cast; casts filter only by their own mask.
  int player = Layers::NameToIndex("Player");
  // Clears the crate's layer against each layer, itself included, leaving nothing it can collide
  // with.
  for (int i = 0; i < Layers::kMaxLayers; ++i) Layers::SetCollision(player, i, false);
  // The step lets the simulation run with the changed matrix before the cast is tried.
  Steps(1);
  auto hit = physics->Raycast({3, 5, 0}, Vector3::Down(), 10, Layers::GetMask({"Player"}));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->collider->gameObject()->name, "Crate");
}

// Casts on the old and the new layer are both needed: the first shows the crate left Player, the
// second that it was moved and not simply lost. No step runs after the change.
TEST_F(QueryTest, ObjectLayerChangesApplyToCasts) {
  Find("Crate")->SetLayer(Layers::NameToIndex("Vehicle"));
  EXPECT_FALSE(physics->Raycast({3, 5, 0}, Vector3::Down(), 10, Layers::GetMask({"Player"})));
  EXPECT_TRUE(physics->Raycast({3, 5, 0}, Vector3::Down(), 10, Layers::GetMask({"Vehicle"})));
}

// Each call has one input that gives the cast no extent: no direction, no length, equal end
// points, no radius, or a length that is not a number. All must miss although the floor lies below
// the start point.
TEST_F(QueryTest, DegenerateCastsMiss) {
  EXPECT_FALSE(physics->Raycast({0, 5, 0}, Vector3::Zero()));
  EXPECT_FALSE(physics->Raycast({0, 5, 0}, Vector3::Down(), 0));
  EXPECT_FALSE(physics->Linecast({0, 5, 0}, {0, 5, 0}));
  // A radius of zero is not treated as a plain ray, which would have reached the floor.
  EXPECT_FALSE(physics->SphereCast({0, 5, 0}, 0, Vector3::Down()));
  // NaN compares false with everything, so a check written only as "distance <= 0" would let it
  // through.
  EXPECT_FALSE(physics->Raycast({0, 5, 0}, Vector3::Down(), std::nanf("")));
}

TEST_F(QueryTest, OverlapSphereListsTouchingCollidersOnTheMask) {
  // Names are sorted so the expectations do not depend on the order in which the overlap returns
  // its colliders.
  auto names = [](const std::vector<Collider*>& cs) {
    std::vector<std::string> out;
    for (Collider* c : cs) out.push_back(c->gameObject()->name);
    std::sort(out.begin(), out.end());
    return out;
  };
  // The crate's side is at x = 2.5, 0.1 from the centre, so the sphere touches it. Its lowest
  // point is y = 0.3, clear of the floor.
  EXPECT_EQ(names(physics->OverlapSphere({2.4f, 0.5f, 0}, 0.2f)), (std::vector<std::string>{"Crate"}));
  // Lowered and enlarged, the sphere now reaches y = -0.1 and touches the floor as well as the
  // crate.
  EXPECT_EQ(names(physics->OverlapSphere({2.4f, 0.2f, 0}, 0.3f)), (std::vector<std::string>{"Crate", "Floor"}));
  EXPECT_EQ(names(physics->OverlapSphere({2.4f, 0.2f, 0}, 0.3f, Layers::GetMask({"Default"}))),
            (std::vector<std::string>{"Floor"}));
  EXPECT_TRUE(physics->OverlapSphere({0, 10, 0}, 0.5f).empty());
}

TEST_F(QueryTest, TheStaticFacadeUsesTheCurrentWorld) {
  EXPECT_TRUE(Physics::Raycast({0.5f, 5, 0.5f}, Vector3::Down()));
  // Destroying the world must leave the static call with nothing to query, so the same ray that
  // hit above now misses.
  physics.reset();
  EXPECT_FALSE(Physics::Raycast({0.5f, 5, 0.5f}, Vector3::Down()));
}

TEST_F(QueryTest, StaticTriangleMeshesAreCastAndCollide) {
  // A ramp made of two triangles rising along +x from y = 0 to y = 2.
  auto* ramp = world->CreateGameObject("Ramp")->AddComponent<MeshCollider>();
  // The two triangles share the edge from vertex 0 to vertex 2. Their winding matters: for the
  // first, the cross product of edges 0-2 and 0-1 is (-8, 16, 0), which points up towards the ray.
  ramp->SetMesh({{0, 0, -2}, {4, 2, -2}, {4, 2, 2}, {0, 0, 2}}, {0, 2, 1, 0, 3, 2});
  ramp->transform()->SetPosition({10, 0, 0});
  auto hit = physics->Raycast({12, 5, 0}, Vector3::Down());
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->collider, ramp);
  // The ray falls at local x = 12 - 10 = 2, halfway along the ramp of length 4 and height 2, so it
  // lands at y = 1.
  EXPECT_NEAR(hit->point.y, 1.0f, 1e-3f);
  // Replacing the mesh rebuilds the shape.
  ramp->SetMesh({{0, 3, -2}, {4, 3, -2}, {4, 3, 2}, {0, 3, 2}}, {0, 2, 1, 0, 3, 2});
  hit = physics->Raycast({12, 5, 0}, Vector3::Down());
  ASSERT_TRUE(hit);
  // The new mesh is flat at y = 3. A shape kept from the first mesh would still give 1.
  EXPECT_NEAR(hit->point.y, 3.0f, 1e-3f);
}

TEST_F(QueryTest, CastsFollowStaticCollidersMovedThroughTheirParents) {
  // A shelf (static box) under a cabinet; the cabinet moves, then the shelf
  // moves to another parent that moves: every cast sees where it is now.
  Build(R"({"name": "Cabinet", "transform": {"position": [20, 0, 0]}, "children": [
             {"name": "Shelf", "transform": {"position": [0, 1, 0]},
              "components": [{"type": "BoxCollider", "Size": [1, 0.1, 1]}]}]},
           {"name": "Cart", "transform": {"position": [40, 0, 0]}})");
  Transform* cabinet = Find("Cabinet")->transform();
  // Looked up while the shelf is still under the cabinet. The pointer is kept, so the checks go on
  // working after the change of parent.
  Transform* shelf = cabinet->Find("Shelf");
  Transform* cart = Find("Cart")->transform();
  auto hitsShelfAt = [&](float x) {
    // The shelf's top is at y = 1.05, 3.95 below the start. The ray ends at y = 0.5, so it cannot
    // reach a floor at y = 0 when the shelf is gone.
    auto hit = physics->Raycast({x, 5, 0}, Vector3::Down(), 4.5f);
    return hit && hit->collider->transform() == shelf;
  };
  ASSERT_TRUE(hitsShelfAt(20));
  cabinet->SetPosition({25, 0, 0});
  EXPECT_TRUE(hitsShelfAt(25));
  // The old place is checked too, so a copy of the shape left behind would be noticed.
  EXPECT_FALSE(hitsShelfAt(20));
  shelf->SetParent(cart, false);  // keeps its local offset: now at x = 40
  EXPECT_TRUE(hitsShelfAt(40));
  cabinet->SetPosition({50, 0, 0});
  EXPECT_TRUE(hitsShelfAt(40)) << "its old parent's moves no longer carry it";
  cart->SetPosition({30, 0, 0});
  EXPECT_TRUE(hitsShelfAt(30));
}

TEST_F(QueryTest, ColliderFieldChangesRebuildTheShape) {
  auto* box = Get<BoxCollider>("Wall");
  box->SetSize({10, 2, 3});  // front face now at z = 3.5
  auto hit = physics->Raycast({0, 1, 0}, Vector3::Forward(), 100, Layers::GetMask({"NoDraw"}));
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->distance, 3.5f, 1e-3f);
  // The offset moves the box 1 along z: the front face goes to 5 + 1 - 1.5 = 4.5.
  box->SetCenter({0, 0, 1});
  hit = physics->Raycast({0, 1, 0}, Vector3::Forward(), 100, Layers::GetMask({"NoDraw"}));
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->distance, 4.5f, 1e-3f);
}

// Each case pairs a setter with a cast that gives a different answer before and after it, so a
// change that is not passed on fails its own case.
TEST_F(QueryTest, SettingChangesReachTheNextCastAndOnlyThroughTheirEntry) {
  // Each change is made from a script between two casts with nothing moved;
  // the second cast must see it (setters mark just that entry).
  auto* crateBox = Get<BoxCollider>("Crate");
  auto* crateBody = Get<Rigidbody>("Crate");
  auto* wall = Get<BoxCollider>("Wall");
  const uint32_t player = Layers::GetMask({"Player"});
  const uint32_t noDraw = Layers::GetMask({"NoDraw"});
  // The mask holds only the crate's layer, so the floor cannot count as a hit. The crate spans x =
  // 2.5 to 3.5; 4.2 is outside until its size becomes 3 and it spans 1.5 to 4.5.
  auto crateFrom = [&](float x) { return physics->Raycast({x, 5, 0}, Vector3::Down(), 10, player).has_value(); };
  auto wallAhead = [&] { return physics->Raycast({0, 1, 0}, Vector3::Forward(), 100, noDraw).has_value(); };
  struct Case {
    const char* what;
    std::function<void()> change;
    std::function<bool()> seen;
  };
  // The order matters, as each case starts from the state the previous one left: detection and the
  // trigger flag are switched and then restored, and the wall's layer changes last because nothing
  // puts it back.
  const Case cases[] = {
      {"a collider of a body grows: the body's compound follows",
       [&] {
         crateBox->SetSize({3, 1, 1});
       },
       [&] { return crateFrom(4.2f); }},
      {"the body stops detecting collisions: casts pass through", [&] { crateBody->SetDetectCollisions(false); },
       [&] { return !crateFrom(3); }},
      {"and detects again", [&] { crateBody->SetDetectCollisions(true); }, [&] { return crateFrom(3); }},
      {"a solid collider turns trigger: casts pass through", [&] { wall->SetIsTrigger(true); },
       [&] { return !wallAhead(); }},
      {"and solid again", [&] { wall->SetIsTrigger(false); }, [&] { return wallAhead(); }},
      {"the wall's object changes layer", [&] { wall->gameObject()->SetLayer(0); }, [&] { return !wallAhead(); }},
  };
  // The starting answers are pinned first; without them a case could pass because its result
  // already held.
  ASSERT_TRUE(crateFrom(3));
  ASSERT_FALSE(crateFrom(4.2f));
  ASSERT_TRUE(wallAhead());
  for (const Case& c : cases) {
    // This cast flushes earlier changes, so the one made next is the only change waiting when its
    // own check runs.
    ASSERT_TRUE(physics->Raycast({0.5f, 5, 0.5f}, Vector3::Down())) << "a cast in between syncs what is pending";
    c.change();
    EXPECT_TRUE(c.seen()) << c.what;
  }
}

}  // namespace
}  // namespace zbtest

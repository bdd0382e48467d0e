// Transforms: world and local values through a parent chain.
#include <gtest/gtest.h>

#include "engine/core/World.h"

using namespace zb;

namespace {
// Checks how a world pose follows from local values and the parent chain, what re-parenting keeps,
// and how moves are signalled to descendants. Positions worked out by hand are compared axis by
// axis within a small tolerance, because rotations bring rounding. A move shows in two ways: a
// version that changes, and a watcher that is called once and then stays quiet until re-armed.
void ExpectNear(const Vector3& a, const Vector3& b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}
}  // namespace

TEST(Transform, WorldPoseComposesThroughParents) {
  World world;
  auto* parent = world.CreateGameObject("p")->transform();
  auto* child = world.CreateGameObject("c", parent)->transform();
  parent->SetPosition({10, 0, 0});
  parent->SetRotation(Quaternion::Euler(0, 90, 0));
  parent->SetLocalScale({2, 2, 2});
  child->SetLocalPosition({0, 0, 1});
  // Scale, then rotation, then translation: (0, 0, 1) doubles to (0, 0, 2), the 90 degree yaw
  // turns it to (2, 0, 0), and the parent's position makes it (12, 0, 0).
  ExpectNear(child->position(), {12, 0, 0});
  ExpectNear(child->forward(), {1, 0, 0});
  child->SetPosition({10, 0, -4});
  // The same steps undone: taking off the parent's position leaves (0, 0, -4), turning back gives
  // (4, 0, 0), and halving gives (2, 0, 0).
  ExpectNear(child->localPosition(), {2, 0, 0});
  ExpectNear(child->lossyScale(), {2, 2, 2});
}

TEST(Transform, SetParentKeepsWorldPoseOrLocalValues) {
  World world;
  auto* a = world.CreateGameObject("a")->transform();
  auto* b = world.CreateGameObject("b")->transform();
  a->SetPosition({5, 0, 0});
  b->SetPosition({1, 1, 1});
  b->SetParent(a, true);
  ExpectNear(b->position(), {1, 1, 1});
  // The world position stays, so the local one is the difference from the parent: 1 - 5 = -4 on x.
  ExpectNear(b->localPosition(), {-4, 1, 1});
  b->SetParent(nullptr, false);
  // With false the local values stay, and without a parent they are the world position.
  ExpectNear(b->position(), {-4, 1, 1});
}

TEST(Transform, VersionChangesWhenAnAncestorMoves) {
  World world;
  auto* a = world.CreateGameObject("a")->transform();
  auto* b = world.CreateGameObject("b", a)->transform();
  uint64_t v = b->Version();
  a->SetPosition({1, 0, 0});
  EXPECT_NE(b->Version(), v);
}

namespace {
struct MoveLog final : Transform::Watcher {
  std::vector<Transform*> moved;
  void OnTransformMoved(Transform& t) override { moved.push_back(&t); }
};
}  // namespace

TEST(Transform, WatchersHearOnceOfTheirOwnAndAnyParentsMovesUntilRearmed) {
  World world;
  auto* root = world.CreateGameObject("root")->transform();
  auto* mid = world.CreateGameObject("mid", root)->transform();
  auto* leaf = world.CreateGameObject("leaf", mid)->transform();
  auto* other = world.CreateGameObject("other")->transform();
  MoveLog log;
  leaf->Watch(&log);
  leaf->Watch(&log);  // a second registration on the same transform

  root->SetPosition({1, 0, 0});
  mid->SetLocalRotation(Quaternion::Euler(0, 30, 0));
  // Two ancestor moves and two registrations still make a single entry.
  ASSERT_EQ(log.moved, (std::vector<Transform*>{leaf})) << "once, until re-armed";
  leaf->RearmWatch();
  other->SetPosition({5, 5, 5});
  EXPECT_EQ(log.moved.size(), 1u) << "an unrelated move is not heard";

  // Re-parented away from root: root's moves no longer reach it, other's do.
  leaf->SetParent(other);
  // Re-parenting may itself use up the signal, so the watch is re-armed and the log emptied before
  // the next move is judged.
  leaf->RearmWatch();
  log.moved.clear();
  root->SetPosition({2, 0, 0});
  EXPECT_TRUE(log.moved.empty());
  other->SetPosition({6, 5, 5});
  EXPECT_EQ(log.moved.size(), 1u);

  // Both registrations must go before it falls silent.
  leaf->Unwatch();
  leaf->RearmWatch();
  log.moved.clear();
  other->SetPosition({7, 5, 5});
  EXPECT_EQ(log.moved.size(), 1u);
  leaf->Unwatch();
  leaf->RearmWatch();
  log.moved.clear();
  other->SetPosition({8, 5, 5});
  leaf->SetPosition({0, 0, 0});
  EXPECT_TRUE(log.moved.empty());
}

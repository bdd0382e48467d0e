// A PhysicsWorld is a service of the World it is made for: reached through
// that World, one per World.

#include <gtest/gtest.h>

#include "engine/core/World.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"

namespace zbtest {
namespace {

using namespace zb;

TEST(PhysicsService, ASecondPhysicsWorldForOneWorldIsRefusedAndTheFirstKeepsItsBodies) {
  World world;
  auto first = std::make_unique<PhysicsWorld>(world);
  {
    PhysicsWorld second(world);
    EXPECT_EQ(PhysicsWorld::Current(), first.get());
    EXPECT_EQ(world.Service<PhysicsWorld>(), first.get());
    world.CreateGameObject("Box")->AddComponent<BoxCollider>();
    world.Frame(0.02f);
    EXPECT_EQ(first->BodyCount(), 1u);
    EXPECT_GT(first->StepCount(), 0u);
    EXPECT_EQ(second.BodyCount(), 0u);
    EXPECT_EQ(second.StepCount(), 0u);
  }
  // The refused one leaves nothing behind when it goes.
  EXPECT_EQ(PhysicsWorld::Current(), first.get());
  EXPECT_TRUE(first->Raycast({0, 5, 0}, {0, -1, 0}).has_value());
  first.reset();
  EXPECT_EQ(PhysicsWorld::Current(), nullptr);
  EXPECT_EQ(world.Service<PhysicsWorld>(), nullptr);
}

TEST(PhysicsService, ANewWorldHasNoPhysicsUntilItGetsItsOwn) {
  {
    World world;
    PhysicsWorld physics(world);
    EXPECT_EQ(PhysicsWorld::Current(), &physics);
  }
  World world;
  EXPECT_EQ(PhysicsWorld::Current(), nullptr);
  PhysicsWorld physics(world);
  EXPECT_EQ(PhysicsWorld::Current(), &physics);
}

// Two worlds alive together, each with its own physics: bodies join the
// physics of their own world (also while the other world is active), each
// world's frame steps only its own, and casts see only their world's bodies.
TEST(PhysicsService, TwoWorldsEachStepAndCastOnlyTheirOwnBodies) {
  World a, b;
  PhysicsWorld pa(a), pb(b);
  a.CreateGameObject("Floor")->AddComponent<BoxCollider>();
  GameObject* ball;
  {
    World::ActiveScope inA(a);
    ball = b.CreateGameObject("Ball");
    ball->transform()->SetPosition({10, 5, 0});
    ball->AddComponent<BoxCollider>();
    ball->AddComponent<Rigidbody>();
  }

  for (int i = 0; i < 10; ++i) a.Frame(0.02f);
  EXPECT_GT(pa.StepCount(), 0u);
  EXPECT_EQ(pa.BodyCount(), 1u);
  EXPECT_EQ(pb.StepCount(), 0u);
  EXPECT_FLOAT_EQ(ball->transform()->position().y, 5.0f) << "a's frames do not move b's ball";
  for (int i = 0; i < 10; ++i) b.Frame(0.02f);
  EXPECT_EQ(pb.BodyCount(), 1u);
  EXPECT_LT(ball->transform()->position().y, 5.0f);

  const Vector3 down{0, -1, 0};
  EXPECT_TRUE(pa.Raycast({0, 5, 0}, down).has_value());
  EXPECT_FALSE(pa.Raycast({10, 5, 0}, down).has_value());
  EXPECT_FALSE(pb.Raycast({0, 5, 0}, down).has_value());
  EXPECT_TRUE(pb.Raycast({10, 9, 0}, down).has_value());
  World::ActiveScope inB(b);
  EXPECT_EQ(PhysicsWorld::Current(), &pb);
  EXPECT_FALSE(Physics::Raycast({0, 5, 0}, down).has_value()) << "the facade casts in the active world";
}

}  // namespace
}  // namespace zbtest

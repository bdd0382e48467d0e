// A PhysicsWorld is a service of the World it is made for: reached through
// that World, one per World.

#include <gtest/gtest.h>

#include "engine/core/World.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/PhysicsWorld.h"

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

}  // namespace
}  // namespace zbtest

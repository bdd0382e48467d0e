// Bodies drawn between their last two steps: what the cameras see moves by
// the same amount every frame at any frame time, while gameplay keeps seeing
// the stepped pose; a teleport is drawn where it lands, not half-way there;
// a body at rest is left alone.

#include <cmath>
#include <vector>

#include "PhysicsTestSupport.h"
#include "engine/physics/RenderInterpolation.h"

namespace zbtest {
namespace {

class RenderInterpolationTest : public PhysicsTest {
 protected:
  /// A ball gliding along +x at `speed` without gravity or drag.
  Transform* Glider(float speed) {
    Build(R"({"name": "Ball", "components": [{"type": "Rigidbody", "UseGravity": false, "Drag": 0},
                                             {"type": "SphereCollider", "Radius": 0.2}, {"type": "FixedDriver"}]})");
    auto* rb = Get<Rigidbody>("Ball");
    Get<FixedDriver>("Ball")->step = [rb, speed](FixedDriver&) { rb->SetVelocity({speed, 0, 0}); };
    return Find("Ball")->transform();
  }
  /// Runs frames of `dt` and returns the x the cameras saw in each (read
  /// between the apply and restore hooks) and the x gameplay saw after it.
  void Run(Transform* tf, float dt, int frames, std::vector<float>& drawn, std::vector<float>& simulated) {
    const int hook = world->AddHook(
        FramePhase::Render, [&] { drawn.push_back(tf->position().x); }, 0);
    for (int i = 0; i < frames; ++i) {
      world->Frame(dt);
      simulated.push_back(tf->position().x);
    }
    world->RemoveHook(hook);
  }
};

struct FrameTimeCase {
  const char* name;
  float dt;
};

class DrawnMotion : public RenderInterpolationTest, public ::testing::WithParamInterface<FrameTimeCase> {};

TEST_P(DrawnMotion, MovesTheSameDistanceEveryFrameWhileGameplaySeesTheSteps) {
  const float dt = GetParam().dt;
  Transform* tf = Glider(3.0f);
  RenderInterpolation smooth(*world, *physics);
  std::vector<float> drawn, simulated;
  Run(tf, dt, 20, drawn, simulated);  // settle into the blend
  drawn.clear();
  simulated.clear();
  Run(tf, dt, 60, drawn, simulated);
  for (size_t i = 1; i < drawn.size(); ++i)
    EXPECT_NEAR(drawn[i] - drawn[i - 1], 3.0f * dt, 3.0f * dt * 0.02f) << "frame " << i;
  // What gameplay reads stays on whole steps of 0.02 s (3 * 0.02 = 0.06 apart).
  for (float x : simulated) {
    const float steps = x / 0.06f;
    EXPECT_NEAR(steps, std::round(steps), 1e-2f) << x;
  }
}

INSTANTIATE_TEST_SUITE_P(FrameTimes, DrawnMotion,
                         ::testing::Values(FrameTimeCase{"Fps30", 1.0f / 30}, FrameTimeCase{"Fps60", 1.0f / 60},
                                           FrameTimeCase{"Fps144", 1.0f / 144}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderInterpolationTest, WithoutItTheDrawnMotionJuddersAtThirtyFrames) {
  Transform* tf = Glider(3.0f);
  std::vector<float> drawn, simulated;
  Run(tf, 1.0f / 30, 30, drawn, simulated);
  float smallest = 1e9f, largest = 0;
  for (size_t i = 10; i < drawn.size(); ++i) {
    smallest = std::min(smallest, drawn[i] - drawn[i - 1]);
    largest = std::max(largest, drawn[i] - drawn[i - 1]);
  }
  EXPECT_GT(largest - smallest, 0.05f) << "steps of 0.06 land one or two per frame";
}

TEST_F(RenderInterpolationTest, ATeleportIsDrawnWhereItLandsAndBlendsOnFromThere) {
  Transform* tf = Glider(3.0f);
  RenderInterpolation smooth(*world, *physics);
  std::vector<float> drawn, simulated;
  Run(tf, 1.0f / 30, 10, drawn, simulated);
  tf->SetPosition({50, 0, 0});  // as a script's teleport between frames
  drawn.clear();
  simulated.clear();
  Run(tf, 1.0f / 30, 3, drawn, simulated);
  ASSERT_EQ(drawn.size(), 3u);
  for (float x : drawn) EXPECT_GE(x, 50.0f - 1e-3f) << "never drawn between the old place and the new";
  EXPECT_NEAR(drawn[2] - drawn[1], 0.1f, 0.01f);
}

TEST_F(RenderInterpolationTest, BodiesAtRestOrMovedByAScriptAreDrawnWhereTheyAre) {
  Build(R"({"name": "Still", "components": [{"type": "Rigidbody", "IsKinematic": true},
                                            {"type": "SphereCollider", "Radius": 0.2}]})");
  RenderInterpolation smooth(*world, *physics);
  Transform* tf = Find("Still")->transform();
  size_t blended = 99;
  const int hook = world->AddHook(
      FramePhase::Render, [&] { blended = smooth.BlendedCount(); }, 0);
  for (int i = 0; i < 5; ++i) world->Frame(1.0f / 30);
  EXPECT_EQ(blended, 0u) << "nothing moved, nothing is blended";
  // Placed by a script in the frame (after the steps): drawn where placed.
  float seen = 0;
  const int look = world->AddHook(
      FramePhase::Render, [&] { seen = tf->position().y; }, 1);
  tf->SetPosition({0, 2, 0});
  world->Frame(1.0f / 30);
  EXPECT_FLOAT_EQ(seen, 2.0f);
  world->RemoveHook(hook);
  world->RemoveHook(look);
}

}  // namespace
}  // namespace zbtest

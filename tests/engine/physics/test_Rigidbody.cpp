// Bodies: falling, velocities, forces, kinematic switching, constraints,
// compounds and the two-way sync between transforms and bodies.

#include "PhysicsTestSupport.h"

namespace zbtest {
namespace {

// Checks how rigid bodies move and how their state passes to and from transforms. Tests build a
// scene from JSON, set velocities, forces or transforms, run fixed steps of 0.02 s and compare the
// result with numbers worked out from the equations of motion. Changes made between steps go from
// the transform to the body, and simulated poses come back to the transform after a step, so where
// a test reads a value relative to Steps matters. Tests with several cases restart and rebuild the
// scene for each one. This constant is the gravity the falling tests expect.
constexpr float kG = 9.81f;

// Returns one JSON object for a ball of radius 0.5 with a recorder and a per-step driver.
// extraBody is pasted straight after the Rigidbody's type, so it must begin with a comma, as in `,
// "Drag": 5`. The name is not escaped.
std::string Ball(const std::string& name, Vector3 p, const std::string& extraBody = "") {
  return R"({"name": ")" + name + R"(", "transform": {"position": [)" + std::to_string(p.x) + "," +
         std::to_string(p.y) + "," + std::to_string(p.z) + R"(]},
     "components": [{"type": "Rigidbody")" +
         extraBody + R"(}, {"type": "SphereCollider", "Radius": 0.5},
                    {"type": "ContactRecorder"}, {"type": "FixedDriver"}]})";
}

using RigidbodyTest = PhysicsTest;

TEST_F(RigidbodyTest, FallingBodyAcceleratesThenRestsOnTheFloor) {
  Build(Floor() + "," + Ball("Ball", {0, 5, 0}));
  auto* rb = Get<Rigidbody>("Ball");
  Transform* tf = Find("Ball")->transform();
  // After 0.5 s the speed is 9.81 x 0.5 = 4.905 and the fall 1.226, which puts the ball near y =
  // 3.774. The tolerances leave room for stepping: updating velocity before position falls about
  // 0.05 further than the formula.
  Steps(25);  // 0.5 s of free fall
  EXPECT_NEAR(rb->velocity().y, -kG * 0.5f, 0.1f);
  EXPECT_NEAR(tf->position().y, 5.0f - 0.5f * kG * 0.25f, 0.15f);  // s = g t^2 / 2
  Steps(200);
  EXPECT_NEAR(tf->position().y, 0.5f, 0.05f) << "radius above the floor's top";
  EXPECT_NEAR(rb->velocity().Magnitude(), 0.0f, 0.05f);
  EXPECT_NEAR(tf->position().x, 0.0f, 1e-3f);
}

TEST_F(RigidbodyTest, SettingVelocityEveryStepKeepsTheVerticalComponent) {
  Build(Ball("Ball", {0, 50, 0}));
  auto* rb = Get<Rigidbody>("Ball");
  // Runs in each fixed step. Only x and z are overwritten; y is read back and passed through,
  // since writing 0 there would cancel the fall gathered so far.
  Get<FixedDriver>("Ball")->step = [rb](FixedDriver&) {
    Vector3 v = rb->velocity();
    rb->SetVelocity({3.0f, v.y, 0.0f});
  };
  Steps(50);  // 1 s
  EXPECT_NEAR(rb->velocity().y, -kG, 0.15f) << "gravity still acts";
  EXPECT_NEAR(rb->velocity().x, 3.0f, 1e-4f);
  // 3 units per second for 1 s. The tolerance of 0.1 is a little more than one step's travel of
  // 0.06.
  EXPECT_NEAR(Find("Ball")->transform()->position().x, 3.0f, 0.1f);
}

TEST_F(RigidbodyTest, KinematicBodiesHoldStillAndResumeWhenSwitchedBack) {
  Build(Floor() + "," + Ball("Ball", {0, 5, 0}, R"(, "IsKinematic": true)"));
  auto* rb = Get<Rigidbody>("Ball");
  Transform* tf = Find("Ball")->transform();
  Steps(50);
  EXPECT_FLOAT_EQ(tf->position().y, 5.0f) << "kinematic: gravity does not act";
  rb->SetIsKinematic(false);
  Steps(25);
  // Half a second of fall takes the ball to about y = 3.77 at nearly 4.9 per second, so both loose
  // limits are passed well before it reaches the floor.
  EXPECT_LT(tf->position().y, 4.0f);
  EXPECT_LT(rb->velocity().y, -3.0f);
  rb->SetIsKinematic(true);
  float y = tf->position().y;
  Steps(25);
  EXPECT_FLOAT_EQ(tf->position().y, y) << "kinematic again: stops where it was";
  // The falling speed must be dropped by the switch, not kept for when the body becomes dynamic
  // again.
  EXPECT_EQ(rb->velocity(), Vector3::Zero());
  rb->SetIsKinematic(false);
  rb->SetVelocity({0, 2, 0});  // set in the same call as the switch
  // Read before any step, so the velocity has to be stored at once even though the body has only
  // just become dynamic.
  EXPECT_NEAR(rb->velocity().y, 2.0f, 1e-5f);
  Steps(1);
  // One step at 2 upwards, less gravity's 0.2, lifts the ball by about 0.036.
  EXPECT_GT(tf->position().y, y);
}

TEST_F(RigidbodyTest, AKinematicBodyLetGoStartsAtRestWhateverItsLastMove) {
  // A script puts a kinematic body somewhere every step (a copy following a
  // stream); its last move may be a jump. Let go, the body must not fly off
  // with the speed of that jump.
  struct Case {
    const char* what;
    float lastMove;  // units in the step before the switch
  };
  const Case cases[] = {{"after a steady move", 0.05f}, {"after a jump", 1.2f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    // Without gravity, any movement after the body is let go can only come from speed left over
    // from its last move.
    physics->SetGravity(Vector3::Zero());
    Build(Ball("Ball", {0, 0, 0}, R"(, "IsKinematic": true)"));
    auto* rb = Get<Rigidbody>("Ball");
    Transform* tf = Find("Ball")->transform();
    // Five even moves of 0.05 per step bring the ball to x = 0.25 with a steady implied speed of
    // 2.5.
    for (int i = 1; i <= 5; ++i) {
      tf->SetPosition({0.05f * static_cast<float>(i), 0, 0});
      Steps(1);
    }
    tf->SetPosition(tf->position() + Vector3(c.lastMove, 0, 0));
    Steps(1);
    // A kinematic body reports its last move divided by the step: 0.05 / 0.02 = 2.5, or 1.2 / 0.02
    // = 60 for the jump. The tolerance is 1 % of that.
    EXPECT_NEAR(rb->velocity().x, c.lastMove / 0.02f, 0.01f * c.lastMove / 0.02f) << "the move's finite difference";
    const float x = tf->position().x;
    rb->SetIsKinematic(false);
    // Checked before a step, so the switch itself must clear the speed. At 60 per second the ten
    // steps below would carry the ball 12 units.
    EXPECT_EQ(rb->velocity(), Vector3::Zero());
    Steps(10);
    EXPECT_NEAR(tf->position().x, x, 1e-4f);
    EXPECT_EQ(rb->angularVelocity(), Vector3::Zero());
  }
}

// Impulse and Force are divided by the mass, VelocityChange and Acceleration are not. Force and
// Acceleration are also multiplied by the step: 100 / 2 x 0.02 = 1, against 100 x 0.02 = 2
// whatever the mass.
TEST_F(RigidbodyTest, ForceModesScaleWithMassAsDocumented) {
  struct Case {
    ForceMode mode;
    float mass;
    Vector3 amount;
    float expectedVy;  // after the call (at once) or after one step of 0.02 s
    bool atOnce;
  };
  const Case cases[] = {
      {ForceMode::Impulse, 2.0f, {0, 12, 0}, 6.0f, true},  // the cat's jump: up x 6 x mass
      {ForceMode::Impulse, 4.0f, {0, 12, 0}, 3.0f, true},
      {ForceMode::VelocityChange, 4.0f, {0, 6, 0}, 6.0f, true},
      {ForceMode::Force, 2.0f, {0, 100, 0}, 100.0f / 2.0f * 0.02f, false},
      {ForceMode::Acceleration, 5.0f, {0, 100, 0}, 100.0f * 0.02f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    Restart();
    physics->SetGravity(Vector3::Zero());
    Build(Ball("Ball", {0, 0, 0}));
    auto* rb = Get<Rigidbody>("Ball");
    // The mass is set before the force is added, because an impulse changes the velocity at once
    // and uses the mass of that moment.
    rb->SetMass(c.mass);
    rb->AngularDrag = 0;
    rb->AddForce(c.amount, c.mode);
    if (c.atOnce) {
      EXPECT_NEAR(rb->velocity().y, c.expectedVy, 1e-4f);
    }
    Steps(1);
    // For the immediate modes this second reading also shows that the step does not apply the
    // amount again.
    EXPECT_NEAR(rb->velocity().y, c.expectedVy, 1e-3f);
  }
}

TEST_F(RigidbodyTest, DragSlowsAsOneOverOnePlusDragTimesStep) {
  physics->SetGravity(Vector3::Zero());
  Build(Ball("Ball", {0, 0, 0}, R"(, "Drag": 5)"));
  auto* rb = Get<Rigidbody>("Ball");
  rb->SetVelocity({10, 0, 0});
  Steps(10);
  // Each step divides the speed by 1 + 5 x 0.02 = 1.1, so ten steps leave about 3.855. Exponential
  // decay would give about 3.679, far outside the tolerance.
  EXPECT_NEAR(rb->velocity().x, 10.0f * std::pow(1.0f / 1.1f, 10.0f), 1e-3f);
}

TEST_F(RigidbodyTest, ConstraintsFreezeTheChosenWorldAxes) {
  struct Case {
    RigidbodyConstraints constraints;
    // Whether the body is expected to shift along each axis and to turn. Comparing with these
    // flags checks that free axes still move as well as that frozen ones hold.
    bool xMoves, yMoves, turns;
  };
  const Case cases[] = {
      {RigidbodyConstraints::None, true, true, true},
      {RigidbodyConstraints::FreezePositionX, false, true, true},
      {RigidbodyConstraints::FreezePositionY | RigidbodyConstraints::FreezeRotation, true, false, false},
      {RigidbodyConstraints::FreezeAll, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.constraints));
    Restart();
    physics->SetGravity(Vector3::Zero());
    Build(R"({"name": "Box", "components": [{"type": "Rigidbody"}, {"type": "BoxCollider"}]})");
    auto* rb = Get<Rigidbody>("Box");
    rb->SetConstraints(c.constraints);
    // A speed of 2 for ten steps moves a free axis 0.4, well over the 0.1 taken as movement below.
    rb->AddForce({2, 2, 0}, ForceMode::VelocityChange);
    rb->AddTorque({0, 90, 0}, ForceMode::VelocityChange);
    Steps(10);
    Transform* tf = Find("Box")->transform();
    EXPECT_EQ(std::fabs(tf->position().x) > 0.1f, c.xMoves);
    EXPECT_EQ(std::fabs(tf->position().y) > 0.1f, c.yMoves);
    EXPECT_EQ(Quaternion::Angle(tf->rotation(), Quaternion::Identity()) > 1.0f, c.turns);
  }
}

TEST_F(RigidbodyTest, MoveRotationTurnsABodyWhoseRotationIsFrozen) {
  // The cat: rotation axes frozen, turned by MoveRotation each step.
  physics->SetGravity(Vector3::Zero());
  Build(R"({"name": "Cat", "components": [{"type": "Rigidbody", "Constraints": 56},
            {"type": "CapsuleCollider", "Radius": 0.2, "Height": 0.6, "Direction": 2}, {"type": "FixedDriver"}]})");
  auto* rb = Get<Rigidbody>("Cat");
  Transform* tf = Find("Cat")->transform();
  Get<FixedDriver>("Cat")->step = [rb, tf](FixedDriver&) {
    // Adds 2.5 degrees to the rotation the transform has now, so it builds up only if each step's
    // result reaches the transform: 36 steps give 90 degrees. A stale rotation would leave it at
    // 2.5.
    rb->MoveRotation(tf->rotation() * Quaternion::Euler(0, 2.5f, 0));
  };
  Steps(36);
  EXPECT_NEAR(Quaternion::Angle(tf->rotation(), Quaternion::Euler(0, 90, 0)), 0.0f, 0.05f);
}

TEST_F(RigidbodyTest, ScriptMovesOfTheTransformReachTheBodyBeforeTheNextStep) {
  Build(Floor() + "," + Ball("Ball", {0, 0.5f, 0}));
  // Lets the ball come to rest on the floor first, so the teleport has to set a resting body
  // moving again.
  Steps(5);
  Transform* tf = Find("Ball")->transform();
  auto* rb = Get<Rigidbody>("Ball");
  // Teleport a resting dynamic body: a cast sees it there at once, and it
  // falls from there.
  tf->SetPosition({4, 3, 0});
  auto hit = physics->Raycast({4, 10, 0}, Vector3::Down());
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->collider->gameObject()->name, "Ball");
  // The ball's centre is at y = 3, so its top is at 3.5. No step has run, and the cast must
  // already use the new pose.
  EXPECT_NEAR(hit->point.y, 3.5f, 1e-3f);
  EXPECT_NEAR(rb->position().x, 4.0f, 1e-5f);
  Steps(1);
  EXPECT_NEAR(tf->position().x, 4.0f, 1e-4f);
  // One step of gravity lowers the ball by only about 0.004, so the limit is just below the place
  // it was put.
  EXPECT_LT(tf->position().y, 3.0f) << "simulated poses reach the transform after the step";
}

TEST_F(RigidbodyTest, KinematicBodyFollowsItsTransformAndAMovingParent) {
  // A vehicle (dynamic, sliding without friction losses in zero gravity)
  // carries a seated cat: a kinematic body with collisions off under its seat.
  physics->SetGravity(Vector3::Zero());
  Build(R"({"name": "Vehicle", "components": [{"type": "Rigidbody"}, {"type": "BoxCollider", "Size": [1, 0.5, 2]}],
            "children": [{"name": "Seat", "transform": {"position": [0, 0.5, 0]}, "children": [
              {"name": "Cat", "components": [{"type": "Rigidbody", "IsKinematic": true, "DetectCollisions": false},
                                             {"type": "SphereCollider", "Radius": 0.2}]}]}]})");
  auto* vehicle = Get<Rigidbody>("Vehicle");
  // The path is relative to the vehicle and passes through the seat, so the cat's body is two
  // levels below the body that moves.
  auto* cat = Find("Vehicle")->transform()->Find("Seat/Cat")->gameObject()->GetComponent<Rigidbody>();
  vehicle->SetVelocity({0, 0, 4});
  Steps(50);
  Vector3 vp = Find("Vehicle")->transform()->position();
  EXPECT_NEAR(vp.z, 4.0f, 0.05f);
  // Nothing moves the cat's own transform; its z changes only through its parent, and the
  // kinematic body has to pick that up.
  EXPECT_NEAR(cat->position().z, vp.z, 1e-4f) << "body follows the parent's move";
  EXPECT_NEAR(cat->position().y, 0.5f, 1e-4f);
  // With collisions off, casts pass through the seated cat and hit the vehicle.
  auto hit = physics->Raycast({0, 5, vp.z}, Vector3::Down());
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->collider->gameObject()->name, "Vehicle");
  cat->SetDetectCollisions(true);
  hit = physics->Raycast({0, 5, vp.z}, Vector3::Down());
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->collider->gameObject()->name, "Cat");
  // With detection on, the cat's top at 0.5 + 0.2 = 0.7 is met before the vehicle's top at 0.25.
  // The same ray now finds the cat, so its colliders were kept while detection was off.
  EXPECT_NEAR(hit->point.y, 0.7f, 1e-3f);
}

// The root has the body but no collider, and its two children have colliders but no body. The
// table rests at y = 0.9 only if both shapes are attached to the root's body at their local
// offsets.
TEST_F(RigidbodyTest, ChildCollidersFormOneCompoundBody) {
  Build(Floor() + R"(, {"name": "Table", "transform": {"position": [0, 3, 0]},
      "components": [{"type": "Rigidbody", "Mass": 10, "Constraints": 56}],
      "children": [
        {"name": "Top", "transform": {"position": [0, 1, 0]}, "components": [{"type": "BoxCollider", "Size": [2, 0.1, 1]}]},
        {"name": "Leg", "components": [{"type": "BoxCollider", "Size": [0.1, 1.9, 0.1], "Center": [0, 0.05, 0]}]}]})");
  Steps(150);
  Transform* table = Find("Table")->transform();
  EXPECT_NEAR(table->position().y, 0.9f, 0.05f) << "stands on the leg's bottom (centre 0.05, half height 0.95)";
  // At x = 0.8 the ray is over the table top, which reaches x = 1, and clear of the narrow leg.
  // The hit names the child collider, while its body is the one on the root.
  auto hit = physics->Raycast({0.8f, 5, 0}, Vector3::Down());
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->collider->gameObject()->name, "Top");
  EXPECT_EQ(hit->rigidbody, Get<Rigidbody>("Table"));
  EXPECT_EQ(hit->collider->attachedRigidbody(), Get<Rigidbody>("Table"));
}

TEST_F(RigidbodyTest, DeactivatedBodiesLeaveTheSimulationAndComeBack) {
  Build(Floor() + "," + Ball("Ball", {0, 5, 0}));
  GameObject* ball = Find("Ball");
  ball->SetActive(false);
  // Holds as soon as the object is deactivated, before any step. The unchanged height after 20
  // steps confirms that gravity no longer reaches it.
  EXPECT_FALSE(ball->GetComponent<Rigidbody>()->IsSimulated());
  Steps(20);
  EXPECT_FLOAT_EQ(ball->transform()->position().y, 5.0f);
  EXPECT_FALSE(physics->Raycast({0, 10, 0}, Vector3::Down())->collider->gameObject()->name == "Ball");
  ball->SetActive(true);
  Steps(20);
  EXPECT_LT(ball->transform()->position().y, 5.0f);
  World::Destroy(ball);
  // The step comes before the cast, so this test does not require the destroyed ball to be gone at
  // once. The ball pointer must not be used from here on.
  Steps(1);
  auto hit = physics->Raycast({0, 10, 0}, Vector3::Down());
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->collider->gameObject()->name, "Floor");
}

TEST_F(RigidbodyTest, RunsReplayIdentically) {
  // Builds and steps the same scene from a restart and returns the final positions, so the two
  // runs share nothing but their input.
  auto run = [&] {
    Restart();
    std::string objs = Floor();
    // The balls start about 1.145 apart, just over their diameter of 1. The small sideways offsets
    // keep them from stacking straight, so the run includes uneven contacts and not just free
    // fall.
    for (int i = 0; i < 6; ++i) objs += "," + Ball("B" + std::to_string(i), {0.3f * i, 1.0f + 1.1f * i, 0.1f * i});
    Build(objs);
    Steps(120);
    std::vector<Vector3> out;
    for (int i = 0; i < 6; ++i) out.push_back(Find("B" + std::to_string(i))->transform()->position());
    return out;
  };
  auto a = run();
  auto b = run();
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << i;
}

TEST_F(RigidbodyTest, PhysicsWorldMadeAfterTheObjectsPicksThemUp) {
  // The first world is removed before Build, so the components come into being with no physics
  // world to register with. The one made afterwards has to find them through the world it is
  // given.
  physics.reset();
  Build(Floor() + "," + Ball("Ball", {0, 2, 0}));
  physics = std::make_unique<PhysicsWorld>(*world);
  Steps(100);
  EXPECT_NEAR(Find("Ball")->transform()->position().y, 0.5f, 0.05f);
  physics.reset();  // components outlive it safely
  // Stepping without a physics world must still work, and the ball's Rigidbody then reports that
  // it is not simulated.
  Steps(5);
  EXPECT_FALSE(Get<Rigidbody>("Ball")->IsSimulated());
}

}  // namespace
}  // namespace zbtest

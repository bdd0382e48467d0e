// Vehicles: getting in and out, the drive prompt, how the input is smoothed
// and runs down, how the body follows it (speed limit, grip, steering,
// mirrored reverse), wheels, engine pitch, the horn on every copy, the pose
// stream and its blending, the seat procedures decided by the room's order,
// what a peer's malformed or forged call does, and a teleport out of a seat.

#include <cmath>

#include "engine/core/Log.h"
#include "game/pet/VehicleDrive.h"
#include "game/ui/GameplayMenu.h"
#include "test_VehicleFixture.h"

namespace zb::game::testing {
namespace {

namespace vd = vehicle_drive;

// Tests the driving rules twice: as plain functions fed from tables, then on whole vehicles and
// cats in a stepped world. World tests place the objects, feed button scripts, stick values or
// seat calls with a chosen sender, advance frames and read the state back. A frame is 0.02 s
// unless a length is passed, so expected values are counted in steps, such as 0.1 units per second
// of speed gained per frame. Seats are decided by the order in which calls reach the vehicle, and
// the seat tests control that order.
float AngleAboutX(const Quaternion& q) {
  // The wheels turn about their local x only: 2·atan2(x, w), in degrees.
  return 2.0f * std::atan2(q.x, q.w) * 57.29578f;
}

// Height is left out so that settling on the floor or falling does not count as driving.
float HorizontalSpeed(const Vector3& v) { return std::sqrt(v.x * v.x + v.z * v.z); }

// =============================================================================
// The rules as plain functions
// =============================================================================

struct VelocityCase {
  // Printed when a row fails, to tell which one it was.
  const char* what;
  Vector3 velocity;
  float yaw;
  float throttle;
  Vector3 expected;
};

// The target is the facing times throttle times top speed, and one step closes at most 0.1 of the
// gap. Half throttle aims at 2.125, so from 2.2 the gap of 0.075 fits in one step and the speed
// lands exactly. Sliding at 2 with no throttle only gets to 1.9.
TEST(VehicleDrive, VelocityHeadsForTheFacingByAtMostFiveUnitsPerSecondSquared) {
  const float dt = 0.02f;  // one step: at most 0.1 units per second of change
  const VelocityCase cases[] = {
      {"from rest, full throttle", {0, 0, 0}, 0, 1, {0, 0, 0.1f}},
      {"vertical speed is kept", {0, -3, 0}, 0, 1, {0, -3, 0.1f}},
      {"at top speed it holds", {0, 0, 4.25f}, 0, 1, {0, 0, 4.25f}},
      {"half throttle settles at half speed", {0, 0, 2.2f}, 0, 0.5f, {0, 0, 2.125f}},
      {"sideways sliding goes at the same rate", {2, 0, 0}, 0, 0, {1.9f, 0, 0}},
      {"facing +x", {0, 0, 0}, 90, 1, {0.1f, 0, 0}},
      {"reverse", {0, 0, 0}, 0, -1, {0, 0, -0.1f}},
  };
  for (const auto& c : cases) {
    // The distance covers all three axes, so a change in the vertical speed or a stray sideways
    // part fails a row as well.
    const Vector3 v = vd::StepVelocity(c.velocity, Quaternion::Euler(0, c.yaw, 0), c.throttle, dt);
    EXPECT_LT(Vector3::Distance(v, c.expected), 1e-4f) << c.what;
  }
}

struct SteerCase {
  const char* what;
  // The yaw is in degrees per physics step, since SteerYaw is given no step length.
  float steer, throttle, speed, yaw;
};

TEST(VehicleDrive, SteeringTurnsWithSpeedUpToOneUnitPerSecondAndMirrorsInReverse) {
  const SteerCase cases[] = {
      {"full steer from 1 unit per second", 1, 1, 1, 1.5f},
      {"faster turns no quicker", 1, 1, 4.25f, 1.5f},
      {"slow: scaled by the speed", 1, 1, 0.5f, 0.75f},
      {"at rest: no turn", 1, 1, 0, 0},
      {"reversing right swings the nose left", 1, -1, 1, -1.5f},
      {"reversing left swings it right", -1, -0.2f, 1, 1.5f},
      {"coasting (no throttle) is not reversing", 1, 0, 1, 1.5f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(vd::SteerYaw(c.steer, c.throttle, c.speed), c.yaw) << c.what;
}

// The target is the speed itself, held between 0.25 and a ceiling. The third argument lifts that
// ceiling, from 1.8 with 0 to 1.9 with 0.1, and leaves a speed of 1.2 below it unchanged.
TEST(VehicleDrive, EnginePitchIdlesEmptyAndTopsOutBelowTwo) {
  EXPECT_FLOAT_EQ(vd::EnginePitchTarget(3.0f, false, 0.05f), 0.25f) << "speed counts only while occupied";
  EXPECT_FLOAT_EQ(vd::EnginePitchTarget(0.0f, true, 0.05f), 0.25f);
  EXPECT_FLOAT_EQ(vd::EnginePitchTarget(1.2f, true, 0.05f), 1.2f);
  EXPECT_FLOAT_EQ(vd::EnginePitchTarget(4.25f, true, 0.0f), 1.8f);
  EXPECT_FLOAT_EQ(vd::EnginePitchTarget(4.25f, true, 0.1f), 1.9f);
}

// The stick (3, 0, -3) is first clamped per axis to (1, 0, -1). In 0.1 s the input moves 0.5 along
// that line, and in a full second it could move 5, so it arrives and stops there. Running down
// takes 0.25 per second and ends at zero: 0.1 does not become -0.15.
TEST(VehicleDrive, InputIsClampedAndFollowedAtFivePerSecondAndRunsDownAtAQuarter) {
  const Vector3 a = vd::SmoothInput({}, {3, 0, -3}, 0.1f);
  EXPECT_LT(Vector3::Distance(a, Vector3(1, 0, -1).Normalized() * 0.5f), 1e-5f);
  EXPECT_EQ(vd::SmoothInput({}, {3, 0, -3}, 1.0f), Vector3(1, 0, -1));
  EXPECT_FLOAT_EQ(vd::RunDown({0, 0, 1}, 1.0f).z, 0.75f);
  EXPECT_EQ(vd::RunDown({0, 0, 0.1f}, 1.0f), Vector3::Zero());
}

// =============================================================================
// Getting in and out
// =============================================================================

class VehicleTest : public VehicleWorld {};

// One cat position along x, with the vehicle at the origin, and whether the prompt should show
// there.
struct PromptCase {
  float distance;
  bool prompt;
};

class VehiclePromptTest : public VehicleWorld, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(VehiclePromptTest, ThePromptShowsCloserThanNinetyHundredths) {
  Floor();
  // The in-level screen with its prompt, as the session finds it.
  GameObject* hud = world.CreateDormant(world.ActiveScene(), "HUD");
  // The prompt is created dormant and handed to the menu before the whole screen is awakened, so
  // the menu never wakes without it.
  GameObject* prompt = world.CreateDormant(world.ActiveScene(), "CanvasDrive", hud->transform());
  auto* menu = hud->AddComponent<GameplayMenu>();
  menu->CanvasDrive = prompt;
  world.Awaken(hud);
  gm->GameMenu = menu;
  VehicleParts v = MakeVehicle();
  CatParts cat = LocalCat({GetParam().distance, 0, 0});
  Frames(2);
  // The vehicle's wish and the object on the screen are checked apart, so a failure tells whether
  // the rule or its way to the menu broke.
  EXPECT_EQ(v.vehicle->DrivePromptWanted(), GetParam().prompt) << "at " << GetParam().distance;
  EXPECT_EQ(prompt->activeSelf(), GetParam().prompt) << "at " << GetParam().distance;
}

// The two distances lie 0.05 to either side of the 0.9 limit.
INSTANTIATE_TEST_SUITE_P(Distances, VehiclePromptTest,
                         ::testing::Values(PromptCase{0.85f, true}, PromptCase{0.95f, false}));

TEST_F(VehicleTest, JumpNextToAnEmptyVehicleSeatsTheCatAndTheSamePressDoesNotLetItOut) {
  Floor();
  VehicleParts v = MakeVehicle();  // updated before the cat: the entering press then reaches the seated cat
  CatParts cat = LocalCat({0.6f, 0, 0});
  // The presses fall on frames 3 and 5. They are 0.04 s apart, less than the 0.1 s a cat must wait
  // before it can leave.
  Script("3 press Action1\n5 press Action1\n");
  Frames(3);
  ASSERT_TRUE(cat.pet->HasVehicle());
  EXPECT_EQ(cat.root->transform()->parent(), v.seat);
  // A zero local position under the seat means the cat sits exactly on it and is carried along by
  // the parent.
  EXPECT_EQ(cat.root->transform()->localPosition(), Vector3::Zero());
  EXPECT_EQ(v.vehicle->OccupiedSeats(), 1);
  EXPECT_TRUE(v.vehicle->IsInVehicle());
  EXPECT_EQ(v.view->OwnerActorNr(), kLocalActor) << "the driver takes the vehicle's view";
  EXPECT_FALSE(cat.shadow->gameObject()->activeSelf());
  EXPECT_EQ(cat.pet->GetCamFollowTransform(), v.camFollow);

  Frames(3);  // a second press 0.04 s after getting in
  EXPECT_TRUE(cat.pet->HasVehicle()) << "leaving needs 0.1 s after asking to enter";
  EXPECT_FALSE(v.vehicle->DrivePromptWanted()) << "no prompt for a seated cat";
}

TEST_F(VehicleTest, JumpAfterATenthLeavesBesideTheVehicleFacingAwayWithTheShadowBack) {
  Floor();
  // The vehicle is turned and away from the origin, so the landing side has to come from its own
  // axes and position; a cat put at the world's -x would fail the direction check.
  VehicleParts v = MakeVehicle({.position = {2, 0, 1}, .yaw = 30});
  CatParts cat = LocalCat({2.5f, 0, 1});
  // The first press gets in, the one 0.36 s later gets out, and the one on frame 80 comes when the
  // cat has landed.
  Script("2 press Action1\n20 press Action1\n80 press Action1\n");
  Frames(2);
  ASSERT_TRUE(cat.pet->HasVehicle());
  Frames(18);
  EXPECT_FALSE(cat.pet->HasVehicle());
  EXPECT_EQ(cat.root->transform()->parent(), nullptr);
  const Vector3 origin = v.root->transform()->position();
  Vector3 away = cat.root->transform()->position() - origin;
  // Only the distance over the ground counts, so a cat put on the roof cannot pass as being out of
  // reach.
  away.y = 0;
  EXPECT_GT(away.Magnitude(), 1.0f) << "out of the entry reach";
  EXPECT_GT(Vector3::Dot(away.Normalized(), -v.root->transform()->right()), 0.99f) << "on the vehicle's left";
  EXPECT_GT(Vector3::Dot(cat.root->transform()->forward(), away.Normalized()), 0.99f) << "facing away";
  EXPECT_LT(cat.root->transform()->position().y, 0.5f) << "on the ground, not the roof";
  const Vector3 up = cat.root->transform()->up();
  EXPECT_GT(up.y, 0.9999f) << "upright";
  EXPECT_TRUE(cat.shadow->gameObject()->activeSelf());
  EXPECT_EQ(v.vehicle->OccupiedSeats(), 0);
  EXPECT_FALSE(v.vehicle->IsInVehicle());
  EXPECT_EQ(v.view->OwnerActorNr(), kLocalActor) << "ownership stays with the last driver";
  // 20 frames have run and 62 more reach frame 82, so the press on frame 80 falls in here. The cat
  // stands more than 1 unit away, beyond the 0.9 at which a press gets in.
  Frames(62);  // landed; the next jump is a jump, not a way back in
  EXPECT_FALSE(cat.pet->HasVehicle());
}

// One arrangement of walls around a vehicle and the side on which the cat has to come out.
struct ExitCase {
  const char* name;
  std::vector<std::pair<Vector3, Vector3>> walls;  ///< centre and size; the vehicle stands at the origin facing +z
  Vector3 side;                                    ///< where the cat lands from the vehicle; zero: over the top
};

class VehicleExit : public VehicleWorld, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(VehicleExit, TheCatGetsOutWhereThereIsRoom) {
  Floor();
  for (const auto& [centre, size] : GetParam().walls) Wall(centre, size);
  VehicleParts v = MakeVehicle();
  CatParts cat = LocalCat({0.5f, 0, 0});
  Frames(1);
  // Delivering the calls directly skips the button and the 0.1 s wait, so the cat gets in and out
  // without a frame in between.
  Deliver(v, "RequestSeat", 0, cat.view->ViewID, kLocalActor);
  ASSERT_TRUE(cat.pet->HasVehicle());
  Deliver(v, "LeaveSeat", 0, cat.view->ViewID, kLocalActor);
  ASSERT_FALSE(cat.pet->HasVehicle());
  const Vector3 p = cat.root->transform()->position();
  const Vector3 side = GetParam().side;
  // A zero side has no direction to compare, so the exact spot 1.25 above the vehicle's origin is
  // checked instead and the direction checks are skipped.
  if (side == Vector3::Zero()) {
    EXPECT_LT(Vector3::Distance(p, Vector3(0, 1.25f, 0)), 1e-4f) << "boxed in: over the top";
    return;
  }
  Vector3 away = p;
  away.y = 0;
  EXPECT_GT(away.Magnitude(), 1.0f);
  EXPECT_GT(Vector3::Dot(away.Normalized(), side), 0.99f) << p.x << " " << p.z;
  EXPECT_GT(Vector3::Dot(cat.root->transform()->forward(), side), 0.99f) << "facing away";
  EXPECT_LT(p.y, 0.5f);
}

// Together the cases fix the order in which sides are tried: left, right, behind, in front, then
// over the top. The wall at x = -0.8 stands between the vehicle and the landing spot, while the
// low box covers x from -1.6 to -1.0, the ground where the cat would stand. Either must rule the
// left side out.
INSTANTIATE_TEST_SUITE_P(
    Surroundings, VehicleExit,
    ::testing::Values(
        ExitCase{"Open", {}, {-1, 0, 0}}, ExitCase{"WallOnTheLeft", {{{-0.8f, 0.5f, 0}, {0.2f, 1, 3}}}, {1, 0, 0}},
        ExitCase{"SomethingStandsOnTheLeft", {{{-1.3f, 0.2f, 0}, {0.6f, 0.4f, 0.6f}}}, {1, 0, 0}},
        ExitCase{"WallsOnBothSides", {{{-0.8f, 0.5f, 0}, {0.2f, 1, 3}}, {{0.8f, 0.5f, 0}, {0.2f, 1, 3}}}, {0, 0, -1}},
        ExitCase{"OnlyTheFrontIsOpen",
                 {{{-0.8f, 0.5f, 0}, {0.2f, 1, 3}}, {{0.8f, 0.5f, 0}, {0.2f, 1, 3}}, {{0, 0.5f, -0.9f}, {3, 1, 0.2f}}},
                 {0, 0, 1}},
        ExitCase{"BoxedIn",
                 {{{-0.8f, 0.5f, 0}, {0.2f, 1, 3}},
                  {{0.8f, 0.5f, 0}, {0.2f, 1, 3}},
                  {{0, 0.5f, -0.9f}, {3, 1, 0.2f}},
                  {{0, 0.5f, 0.9f}, {3, 1, 0.2f}}},
                 {0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// The prompt looks at how near the local cat is and not at whether the seat is free; the refusal
// comes only when the cat tries to get in.
TEST_F(VehicleTest, ThePromptShowsForAnOccupiedVehicleButGettingInIsRefused) {
  Floor();
  VehicleParts v = MakeVehicle();
  // This cat stands well beyond the reach of a press, yet the delivered request seats it: distance
  // is checked when asking, not when the call arrives.
  CatParts other = Cat(kOtherCatView, 2, {5, 0, 5});
  Deliver(v, "RequestSeat", 0, kOtherCatView, 2);
  ASSERT_TRUE(other.pet->HasVehicle());
  CatParts cat = LocalCat({0.6f, 0, 0});
  Script("2 press Action1\n");
  Frames(3);
  EXPECT_TRUE(v.vehicle->DrivePromptWanted());
  EXPECT_FALSE(cat.pet->HasVehicle());
  // This flag is already true while a request is on its way, so false shows that the press stopped
  // before asking.
  EXPECT_FALSE(v.vehicle->IsInVehicle()) << "no request was sent";
  EXPECT_EQ(v.vehicle->OccupiedSeats(), 1);
}

// The driver disappears without a LeaveSeat call, so the vehicle has to give up the seat by itself
// or it would stay taken for good.
TEST_F(VehicleTest, ADestroyedDriverFreesTheSeat) {
  Floor();
  VehicleParts v = MakeVehicle();
  CatParts other = Cat(kOtherCatView, 2, {5, 0, 5});
  Deliver(v, "RequestSeat", 0, kOtherCatView, 2);
  ASSERT_EQ(v.vehicle->OccupiedSeats(), 1);
  World::Destroy(other.root);
  Frames(1);
  EXPECT_EQ(v.vehicle->OccupiedSeats(), 0);
  EXPECT_EQ(v.vehicle->SeatedPet(), nullptr);

  CatParts cat = LocalCat({0.6f, 0, 0});
  // This asks for the seat without a button press. Offline the request comes back at once, so the
  // cat is seated on the next line.
  v.vehicle->LocalEnterVehicle();
  EXPECT_TRUE(cat.pet->HasVehicle()) << "free for the next cat";
}

// Besides the seat, the local player's own mark of being in a vehicle has to go, or it would
// outlive the cat it belonged to.
TEST_F(VehicleTest, DestroyingTheLocalCatWhileSeatedEndsItsStay) {
  Floor();
  VehicleParts v = MakeVehicle();
  CatParts cat = LocalCat({0.6f, 0, 0});
  v.vehicle->LocalEnterVehicle();
  ASSERT_TRUE(v.vehicle->IsInVehicle());
  World::Destroy(cat.root);
  Frames(1);
  EXPECT_EQ(v.vehicle->OccupiedSeats(), 0);
  EXPECT_FALSE(v.vehicle->IsInVehicle());
}

// =============================================================================
// Driving
// =============================================================================

TEST_F(VehicleTest, TheVehicleInputLagsTheCatsAndBothReachTheStick) {
  Floor();
  VehicleParts v = MakeVehicle();
  CatParts cat = LocalCat({0.6f, 0, 0});
  v.vehicle->LocalEnterVehicle();
  ASSERT_TRUE(cat.pet->HasVehicle());
  Stick(0, 1);
  // The cat's input climbs at 7.5 per second and the vehicle's at no more than 5, so after 0.1 s
  // they stand at 0.75 and at most 0.5.
  Frames(5);  // 0.1 s: the cat at 0.75, the vehicle behind it
  EXPECT_NEAR(cat.pet->MoveInput().z, 0.75f, 1e-4f);
  EXPECT_GT(v.vehicle->DriveInput().z, 0.0f);
  EXPECT_LE(v.vehicle->DriveInput().z, 0.5f + 1e-4f) << "at most 5 per second";
  Seconds(0.5f);
  EXPECT_FLOAT_EQ(v.vehicle->DriveInput().z, 1.0f);
}

TEST_F(VehicleTest, FullThrottleDrivesAlongTheFacingUpToTopSpeedAndTheCatRidesAlong) {
  Floor();
  // Facing +x separates the two horizontal axes: a vehicle driving along the world's z would fail
  // both speed checks.
  VehicleParts v = MakeVehicle({.yaw = 90});
  CatParts cat = LocalCat({0.6f, 0, 0});
  v.vehicle->LocalEnterVehicle();
  Stick(0, 1);
  Seconds(3.0f);
  const Vector3 vel = v.rb->velocity();
  EXPECT_NEAR(vel.x, vd::kTopSpeed, 0.15f) << "the floor's friction takes a little each step";
  EXPECT_NEAR(vel.z, 0.0f, 0.02f);
  // Top speed takes under a second to reach once the input is full, so 5 units in 3 s is a loose
  // lower limit.
  EXPECT_GT(v.root->transform()->position().x, 5.0f);
  EXPECT_NEAR(v.root->transform()->position().y, 0.0f, 0.02f) << "on its wheels";
  EXPECT_LT(Vector3::Distance(cat.root->transform()->position(), v.seat->position()), 1e-4f);
}

/// A vehicle driven by another player's seated cat, floating (no gravity,
/// no floor) so only its own rules move it.
class VehicleStepTest : public VehicleWorld {
 protected:
  // The driver belongs to actor 2 and is seated by a delivered call, so nothing in these tests
  // depends on the local player's buttons or on standing close.
  void SetUp() override {
    VehicleWorld::SetUp();
    v = MakeVehicle({.gravity = false});
    driver = Cat(kOtherCatView, 2, {5, 0, 5});
    Deliver(v, "RequestSeat", 0, kOtherCatView, 2);
  }
  /// Holds the driver's stick until both inputs are there, then stops the
  /// body: the input stays (an occupied vehicle's input never runs down).
  void Establish(const Vector3& stick) {
    driver.stick->Movement = stick;
    Seconds(1.0f);
    driver.stick->Active = false;
    v.rb->SetVelocity(Vector3::Zero());
    // Steering during the hold may have turned the body, so its rotation starts again from zero.
    // Its position is not put back, which is why the tests built on this read speeds and angles
    // and never places.
    v.root->transform()->SetRotation(Quaternion::Identity());
  }
  VehicleParts v;
  CatParts driver;
};

// Ten steps of 0.1 give 1 unit per second. Top speed at 4.25 needs 43 steps, so the 50 run here
// also show that the speed stays there.
TEST_F(VehicleStepTest, SpeedGrowsByATenthPerStepUpToTopSpeed) {
  Establish({0, 0, 1});
  ASSERT_FLOAT_EQ(v.vehicle->DriveInput().z, 1.0f);
  Frames(10);
  EXPECT_NEAR(v.rb->velocity().z, 1.0f, 1e-3f);
  Frames(40);
  EXPECT_NEAR(v.rb->velocity().z, vd::kTopSpeed, 1e-3f);
  EXPECT_EQ(v.rb->angularVelocity(), Vector3::Zero());
}

TEST_F(VehicleStepTest, SidewaysSlidingIsRemovedAtFiveUnitsPerSecondSquared) {
  Establish({0, 0, 0});
  v.rb->SetVelocity({2, 0, 0});
  Frames(10);
  EXPECT_NEAR(v.rb->velocity().x, 1.0f, 1e-3f);
  Frames(15);
  EXPECT_NEAR(v.rb->velocity().x, 0.0f, 1e-3f);
}

TEST_F(VehicleStepTest, ReversingWithTheStickRightSwingsTheNoseLeft) {
  Establish({1, 0, -1});
  Frames(40);
  EXPECT_LT(v.rb->velocity().z, -1.0f) << "backing up";
  const float yaw = Yaw(v.root->transform());
  // Yaw is read from 0 to 360, so a turn to the left shows as a value above 180. Staying under 359
  // asks for at least a full degree of turn, more than rounding could give.
  EXPECT_GT(yaw, 180.0f) << "a negative yaw, read as " << yaw;
  EXPECT_LT(yaw, 359.0f);
}

TEST_F(VehicleStepTest, AtRestTheVehicleDoesNotTurnButItsFrontWheelsShowTheSteering) {
  Establish({1, 0, 0});
  Frames(50);
  EXPECT_NEAR(Quaternion::Angle(v.root->transform()->rotation(), Quaternion::Identity()), 0.0f, 1e-3f);
  // The front wheels follow the stick and not the speed: full right stands them at 25 degrees even
  // when the body cannot turn.
  for (Transform* pivot : {v.pivotL, v.pivotR})
    EXPECT_NEAR(Quaternion::Angle(pivot->localRotation(), Quaternion::Euler(0, 25, 0)), 0.0f, 1e-2f);
}

TEST_F(VehicleStepTest, FullSteerAtSpeedTurnsOneAndAHalfDegreesPerStep) {
  Establish({1, 0, 1});
  // Steering is at full strength from 1 unit per second, so at 2 each of the next 10 steps turns
  // 1.5 degrees, 15 in all. The heading is still small here, so the plain difference does not
  // cross 360.
  Frames(20);  // two units per second by now
  const float before = Yaw(v.root->transform());
  Frames(10);
  EXPECT_NEAR(Yaw(v.root->transform()) - before, 15.0f, 0.05f);
}

// The spin is in degrees per second: 500 times a throttle of 0.5, plus the speed of 0.1, is 250.1,
// which over one 0.02 s frame is about 5 degrees.
TEST_F(VehicleStepTest, TheWheelsSpinAtFiveHundredTimesTheThrottlePlusTheSpeed) {
  Establish({0, 0, 0.5f});
  ASSERT_FLOAT_EQ(v.vehicle->DriveInput().z, 0.5f);
  std::vector<Quaternion> before;
  for (Transform* w : v.wheels) before.push_back(w->localRotation());
  Frames(1);  // one step first (speed 0.1), then the frame's spin
  for (size_t i = 0; i < v.wheels.size(); ++i) {
    // Taking the old rotation out leaves the turn of this frame alone, in the wheel's own axes,
    // whatever angle the wheel had reached during the hold.
    const Quaternion turn = before[i].Inverse() * v.wheels[i]->localRotation();
    EXPECT_NEAR(AngleAboutX(turn), (250.0f + 0.1f) * 0.02f, 1e-2f) << "wheel " << i;
    EXPECT_NEAR(std::fabs(turn.y) + std::fabs(turn.z), 0.0f, 1e-5f) << "about the axle only";
  }
}

TEST_F(VehicleTest, AnAbandonedVehicleRunsDownAtAQuarterPerSecondAndStops) {
  Floor();
  VehicleParts v = MakeVehicle();
  CatParts cat = LocalCat({0.6f, 0, 0});
  v.vehicle->LocalEnterVehicle();
  Stick(0, 1);
  Seconds(1.5f);
  ASSERT_FLOAT_EQ(v.vehicle->DriveInput().z, 1.0f);
  // The stick is let go before the jump, so what drives on afterwards is only the input left in
  // the vehicle.
  Stick(0, 0);
  v.vehicle->Jump();
  ASSERT_FALSE(cat.pet->HasVehicle());

  // At a quarter per second the input falls from 1 to 0.5 in 2 s, and the speed follows it down to
  // about 2.1.
  Seconds(2.0f);
  EXPECT_NEAR(v.vehicle->DriveInput().z, 0.5f, 0.01f);
  EXPECT_NEAR(HorizontalSpeed(v.rb->velocity()), 0.5f * vd::kTopSpeed, 0.15f) << "still driving on its own";
  // This makes 4.1 s in all, just over the 4 s a full input needs to run out. The input must then
  // be exactly zero, or the vehicle would creep on.
  Seconds(2.1f);
  EXPECT_EQ(v.vehicle->DriveInput(), Vector3::Zero());
  Seconds(1.0f);
  EXPECT_LT(HorizontalSpeed(v.rb->velocity()), 0.01f);
}

// =============================================================================
// Engine and horn
// =============================================================================

TEST_F(VehicleTest, TheEnginePitchIdlesEmptyAndClimbsAtMostOnePerSecondWithTheSpeed) {
  Floor();
  VehicleParts v = MakeVehicle();
  // Starting above idle shows the way down: at 1 per second the pitch is at 0.5 after half a
  // second, and the 0.25 of idle takes 0.75 s. The tolerance is about one frame of change.
  v.engine->Pitch = 1.0f;
  Seconds(0.5f);
  EXPECT_NEAR(v.engine->pitch(), 0.5f, 0.021f);
  v.rb->SetVelocity({0, 0, 3});  // pushed: an empty vehicle's speed does not count
  Seconds(0.5f);
  EXPECT_FLOAT_EQ(v.engine->pitch(), 0.25f);

  CatParts cat = LocalCat({0.6f, 0, 0});
  v.vehicle->LocalEnterVehicle();
  Stick(0, 1);
  float last = v.engine->pitch();
  // 250 frames are 5 s, long enough for the input, the speed and then the pitch to reach their
  // ends. The limit of 0.02 per frame is 1 per second.
  for (int i = 0; i < 250; ++i) {
    Frames(1);
    EXPECT_LE(v.engine->pitch() - last, 0.02f + 1e-5f) << "frame " << i;
    last = v.engine->pitch();
  }
  // The target moves between 1.8 and 1.9 at top speed, so the pitch is checked against that band,
  // with one frame of lag allowed at the lower end.
  EXPECT_GE(v.engine->pitch(), 1.8f - 0.021f);
  EXPECT_LE(v.engine->pitch(), 1.9f);
}

TEST_F(VehicleTest, MeowingWhileSeatedHonksAtMostOncePerTwoAndAHalfSeconds) {
  Floor();
  // The vehicle stands away from the origin, so a horn played at a default position would fail the
  // place check.
  VehicleParts v = MakeVehicle({.position = {1, 0, 2}});
  CatParts cat = LocalCat({1.5f, 0, 2});
  v.vehicle->LocalEnterVehicle();
  Seconds(0.5f);
  cat.pet->LocalMeow();
  Seconds(2.0f);
  cat.pet->LocalMeow();
  EXPECT_EQ(horns, std::vector<std::string>{"Vehicle_Horn"});
  // The third meow comes 2.6 s after the first but only 0.6 s after the second. It honks only if
  // the refused meow in between did not start the wait again.
  Seconds(0.6f);
  cat.pet->LocalMeow();
  EXPECT_EQ(horns.size(), 2u);
  EXPECT_LT(Vector3::Distance(hornPositions.back(), v.root->transform()->position()), 1e-4f);
  EXPECT_TRUE(sounds.empty()) << "no meow while seated";
}

TEST_F(VehicleTest, AnotherPlayersHornSoundsHereOnlyFromTheDriver) {
  VehicleParts v = MakeVehicle({.rigidbody = false});
  CatParts other = Cat(kOtherCatView, 2, {5, 0, 5});
  // The first value is the actor the call comes from, which is what the vehicle compares with its
  // driver.
  const net::MessageInfo fromDriver{2, 0.0, v.view->ViewID};
  const net::MessageInfo fromStranger{3, 0.0, v.view->ViewID};
  LogCapture log;
  v.view->InvokeRpc("Horn_RPC", {}, fromDriver);
  EXPECT_TRUE(horns.empty()) << "nobody drives yet";
  Deliver(v, "RequestSeat", 0, kOtherCatView, 2);
  v.view->InvokeRpc("Horn_RPC", {}, fromStranger);
  // The sender is the driver here, but the horn takes no arguments, so the extra one alone must
  // get the call dropped.
  v.view->InvokeRpc("Horn_RPC", {net::Value(int32_t(7))}, fromDriver);
  EXPECT_TRUE(horns.empty());
  v.view->InvokeRpc("Horn_RPC", {}, fromDriver);
  EXPECT_EQ(horns, std::vector<std::string>{"Vehicle_Horn"});
}

// =============================================================================
// State stream and blending
// =============================================================================

net::NetworkStream Update(const Vector3& pos, const Quaternion& rot) {
  // Position comes first and rotation second, the order in which the owner writes them; the
  // reading side relies on it because the stream carries no names.
  return net::NetworkStream(std::vector<net::Value>{net::Value(net::ToWire(pos)), net::Value(net::ToWire(rot))});
}

/// Offline every view is owned locally, so a remote copy here is a vehicle
/// whose own steps are off, fed stream reads directly and blended once per
/// frame, as a copy not owned locally does.
class VehicleStreamTest : public VehicleWorld {
 protected:
  VehicleParts RemoteCopy(const Vector3& at = {}) {
    VehicleParts v = MakeVehicle({.position = at, .rigidbody = false});
    // Switched off, the vehicle no longer runs its own steps, which would treat it as owned here.
    // The hook added below does the blending in their place, once per frame.
    v.vehicle->SetEnabled(false);
    VehicleController* vc = v.vehicle;
    // The hook holds a plain pointer to the vehicle and its number is kept in a single field, so a
    // test makes one such copy only; a second would leave the first hook without a way to remove
    // it.
    m_hook = world.AddHook(FramePhase::NetworkSend, [vc] { vc->Interpolate(); });
    return v;
  }
  static void Receive(VehicleController* vc, net::NetworkStream s) { vc->OnSerializeView(s, net::MessageInfo{}); }
  void TearDown() override {
    // The hook goes before the world is torn down, since it would otherwise still point at a
    // vehicle that is gone.
    if (m_hook) world.RemoveHook(m_hook);
    VehicleWorld::TearDown();
  }
  int m_hook = 0;
};

TEST_F(VehicleStreamTest, TheOwnerWritesItsWorldPositionThenRotation) {
  VehicleParts v = MakeVehicle({.position = {1, 2, 3}, .yaw = 40, .rigidbody = false});
  // This stream is for writing. Its values are then moved into a second one for reading, so both
  // the count and the order of what the owner sends are checked.
  net::NetworkStream w(true);
  v.vehicle->OnSerializeView(w, {});
  ASSERT_EQ(w.Count(), 2u);
  net::NetworkStream r(w.TakeValues());
  EXPECT_EQ(r.ReceiveVector3(), Vector3(1, 2, 3));
  EXPECT_LT(Quaternion::Angle(r.ReceiveQuaternion(), Quaternion::Euler(0, 40, 0)), 1e-3f);
}

TEST_F(VehicleStreamTest, ACopyWithoutAnUpdateStaysPut) {
  // The copy starts away from the origin, so blending toward an unset target would show as drift.
  VehicleParts v = RemoteCopy({2, 0, 2});
  Frames(10);
  EXPECT_EQ(v.root->transform()->position(), Vector3(2, 0, 2));
  EXPECT_FALSE(v.vehicle->InterpolationStarted());
}

TEST_F(VehicleStreamTest, ACopyGlidesToTheFirstUpdateThenPlaysTheStreamBackWithoutStopping) {
  VehicleParts v = RemoteCopy({0, 0, 0});
  Transform* t = v.root->transform();
  Receive(v.vehicle, Update({1, 0, 0}, Quaternion::Euler(0, 90, 0)));
  // The first update only starts the glide. The copy is still at its old place after one frame,
  // part of the way after 0.1 s and there by 0.3 s.
  Frames(1, 0.025f);
  EXPECT_EQ(t->position(), Vector3::Zero()) << "jumped to the first update";
  Frames(3, 0.025f);
  EXPECT_GT(t->position().x, 0.2f);
  EXPECT_LT(t->position().x, 0.9f);
  Frames(8, 0.025f);
  EXPECT_LT(Vector3::Distance(t->position(), {1, 0, 0}), 1e-5f);
  EXPECT_NEAR(Quaternion::Angle(t->rotation(), Quaternion::Euler(0, 90, 0)), 0.0f, 0.01f);

  // Then the driver goes at 2 units/s, sending every 0.1 s: the copy moves
  // in every frame once it plays the steady part.
  float last = t->position().x;
  // Each 0.025 s frame stands for 0.05 units of driving, and every fourth one brings an update, so
  // the updates lie 0.2 units apart.
  for (int f = 1; f <= 80; ++f) {
    if (f % 4 == 0) Receive(v.vehicle, Update({1 + f * 0.05f, 0, 0}, Quaternion::Euler(0, 90, 0)));
    Frames(1, 0.025f);
    // The first 12 frames are left out because the copy goes from standing still to moving in
    // them. After that a copy that waited at each update would show steps near 0 followed by a
    // jump, far outside the tolerance.
    if (f > 12) {
      EXPECT_NEAR(t->position().x - last, 0.05f, 0.01f) << "frame " << f;
    }
    last = t->position().x;
  }
}

TEST_F(VehicleStreamTest, AMalformedUpdateIsDroppedWhole) {
  VehicleParts v = RemoteCopy({0, 0, 0});
  const float nan = std::nanf("");
  std::vector<net::NetworkStream> bad;
  // The rows are a missing rotation, a number where the position belongs, a position that is not a
  // number, a rotation of length zero and a rotation that is not a number. The last two carry a
  // good position, which must not be applied by itself.
  bad.emplace_back(std::vector<net::Value>{net::Value(net::ToWire(Vector3(1, 0, 0)))});
  bad.emplace_back(std::vector<net::Value>{net::Value(int32_t(1)), net::Value(net::ToWire(Quaternion::Identity()))});
  bad.push_back(Update({nan, 0, 0}, Quaternion::Identity()));
  bad.push_back(Update({1, 0, 0}, Quaternion(0, 0, 0, 0)));
  bad.push_back(Update({1, 0, 0}, Quaternion(nan, 0, 0, 1)));
  for (auto& s : bad) Receive(v.vehicle, std::move(s));
  // An update accepted by mistake would need some frames before it moved the copy, so the position
  // is read only after ten.
  Frames(10);
  EXPECT_FALSE(v.vehicle->InterpolationStarted());
  EXPECT_EQ(v.root->transform()->position(), Vector3::Zero());
}

// =============================================================================
// Seat requests in the room's order
// =============================================================================

/// Stands in front of the vehicle's "RequestSeat": while holding, keeps the
/// calls as the room would on their way; otherwise passes them on.
class SeatRequestHold : public Behaviour {
 public:
  bool holding = false;
  // Each call is kept with its message info, so that it still comes from its original sender when
  // it is delivered later.
  std::vector<std::pair<net::RpcArgs, net::MessageInfo>> held;
  void RequestSeat(int seatId, int viewID, const net::MessageInfo& info) {
    net::RpcArgs args{net::Value(int32_t(seatId)), net::Value(int32_t(viewID))};
    if (holding)
      held.push_back({args, info});
    else
      net::NetworkView::InvokeRpcOn(*GetComponent<VehicleController>(), "RequestSeat", args, info);
  }
  // Registering under the controller's own call name is what puts this component in the way of
  // requests that arrive through the view.
  void Reflect(FieldVisitor& v) override { v.Rpc("RequestSeat", &SeatRequestHold::RequestSeat); }
};

/// Three players' cats next to one vehicle: ours (actor 1), actor 2's and
/// actor 3's. Our own request is held as the room would hold it and
/// delivered in the order a test chooses.
class VehicleSeatTest : public VehicleWorld {
 protected:
  void SetUp() override {
    VehicleWorld::SetUp();
    // The holder has to be on the object before the controller, so that a call to the view finds
    // it first. The callback also stores the pointer that the helpers below use.
    v = MakeVehicle({.rigidbody = false,
                     .beforeController = [this](GameObject* go) { hold = go->AddComponent<SeatRequestHold>(); }});
    // All three cats stand 0.5 from the vehicle, so none is favoured or ruled out by distance.
    ours = LocalCat({0.5f, 0, 0});
    two = Cat(kOtherCatView, 2, {-0.5f, 0, 0});
    three = Cat(kThirdCatView, 3, {0, 0, 0.5f});
  }
  /// The local player asks to enter; the call stays on its way.
  void EnterLocallyAndHold() {
    // Holding covers our own request only. Requests delivered afterwards pass straight through and
    // so overtake it, as they do when the room received them first.
    hold->holding = true;
    v.vehicle->LocalEnterVehicle();
    hold->holding = false;
    ASSERT_EQ(held().size(), 1u);
  }
  void DeliverHeld() {
    // The held calls go to the controller itself and not through the view, so they cannot end up
    // in the holder again.
    for (auto& [args, info] : held()) net::NetworkView::InvokeRpcOn(*v.vehicle, "RequestSeat", args, info);
    held().clear();
  }
  std::vector<std::pair<net::RpcArgs, net::MessageInfo>>& held() { return hold->held; }
  void ExpectSeated(const CatParts& c) {
    // The cat, its place in the hierarchy and the vehicle each keep their own record of who sits
    // there, and the three have to agree.
    EXPECT_TRUE(c.pet->HasVehicle());
    EXPECT_EQ(c.root->transform()->parent(), v.seat);
    EXPECT_EQ(v.vehicle->SeatedPet(), c.pet);
  }
  void ExpectOnFoot(const CatParts& c) {
    EXPECT_FALSE(c.pet->HasVehicle());
    EXPECT_EQ(c.root->transform()->parent(), nullptr);
  }

  VehicleParts v;
  CatParts ours, two, three;
  SeatRequestHold* hold = nullptr;
};

// Asking already marks the local player as in the vehicle and takes over its view; the cat is
// seated only when the request comes back. The tests below rely on this state in between.
TEST_F(VehicleSeatTest, OurRequestCarriesSeatZeroAndOurCatsViewAndTakesTheView) {
  EnterLocallyAndHold();
  const auto& [args, info] = held().front();
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(net::ValueAsInt(&args[0]), 0);
  EXPECT_EQ(net::ValueAsInt(&args[1]), kLocalCatView);
  EXPECT_EQ(info.SenderActor, kLocalActor);
  EXPECT_TRUE(v.vehicle->IsInVehicle()) << "entering";
  EXPECT_FALSE(ours.pet->HasVehicle()) << "not seated until the request comes back";
  EXPECT_EQ(v.view->OwnerActorNr(), kLocalActor);
}

TEST_F(VehicleSeatTest, BetweenOtherPlayersTheFirstRequestWinsWhicheverItIs) {
  Deliver(v, "RequestSeat", 0, kOtherCatView, 2);
  Deliver(v, "RequestSeat", 0, kThirdCatView, 3);
  ExpectSeated(two);
  ExpectOnFoot(three);
  EXPECT_EQ(v.vehicle->OccupiedSeats(), 1);
  EXPECT_FALSE(v.vehicle->IsInVehicle());
}

// These are the calls of the test before in the other order, so the winner cannot come from the
// actor number or from the cat.
TEST_F(VehicleSeatTest, ReverseOrderSeatsTheOther) {
  Deliver(v, "RequestSeat", 0, kThirdCatView, 3);
  Deliver(v, "RequestSeat", 0, kOtherCatView, 2);
  ExpectSeated(three);
  ExpectOnFoot(two);
  EXPECT_EQ(v.vehicle->OccupiedSeats(), 1);
}

TEST_F(VehicleSeatTest, OurLaterRequestIsRefusedAndOurCopyPutsItsStateBack) {
  EnterLocallyAndHold();
  // Our copy already counts itself as entering and owns the view when this arrives, so it has to
  // accept the other driver and then undo both once its own request is refused.
  Deliver(v, "RequestSeat", 0, kOtherCatView, 2);  // the room had actor 2's first
  DeliverHeld();
  ExpectSeated(two);
  ExpectOnFoot(ours);
  EXPECT_EQ(v.vehicle->OccupiedSeats(), 1);
  EXPECT_FALSE(v.vehicle->IsInVehicle()) << "no longer entering";
  EXPECT_EQ(v.view->OwnerActorNr(), 2) << "the stream goes back to the driver";

  // Our copy is back to plain "occupied by another player": the next press is refused locally.
  v.vehicle->LocalEnterVehicle();
  // If anything of the refused attempt were left behind, this press would send another request and
  // set the flag again.
  EXPECT_FALSE(v.vehicle->IsInVehicle());
  Frames(2);
  ExpectOnFoot(ours);
}

// The later request must not take the view either, or the pose would be streamed by a player who
// is not driving.
TEST_F(VehicleSeatTest, OurEarlierRequestWinsAndTheOtherIsRefused) {
  EnterLocallyAndHold();
  DeliverHeld();
  Deliver(v, "RequestSeat", 0, kOtherCatView, 2);
  ExpectSeated(ours);
  ExpectOnFoot(two);
  EXPECT_EQ(v.vehicle->OccupiedSeats(), 1);
  EXPECT_TRUE(v.vehicle->IsInVehicle());
  EXPECT_EQ(v.view->OwnerActorNr(), kLocalActor);
}

TEST_F(VehicleSeatTest, AnotherCatGettingOutDoesNotCancelOurRequestOnItsWay) {
  Deliver(v, "RequestSeat", 0, kOtherCatView, 2);
  // Our copy's count said free when we asked: actor 2's leave crossed our request.
  Deliver(v, "LeaveSeat", 0, kOtherCatView, 2);
  EnterLocallyAndHold();
  ASSERT_TRUE(v.vehicle->IsInVehicle());
  // Actor 3 gets in and out while our request is still held. Its leaving frees the seat but must
  // not clear our mark of entering, which belongs to another cat.
  Deliver(v, "RequestSeat", 0, kThirdCatView, 3);
  Deliver(v, "LeaveSeat", 0, kThirdCatView, 3);
  EXPECT_TRUE(v.vehicle->IsInVehicle()) << "still entering";
  DeliverHeld();
  ExpectSeated(ours);
  EXPECT_TRUE(v.vehicle->IsInVehicle());
}

TEST_F(VehicleSeatTest, AfterTheDriverLeavesALaterRequestIsAccepted) {
  Deliver(v, "RequestSeat", 0, kOtherCatView, 2);
  Deliver(v, "LeaveSeat", 0, kOtherCatView, 2);
  ExpectOnFoot(two);
  Deliver(v, "RequestSeat", 0, kThirdCatView, 3);
  ExpectSeated(three);
  EXPECT_EQ(v.vehicle->OccupiedSeats(), 1);
}

TEST_F(VehicleSeatTest, ACatAlreadySeatedElsewhereIsRefused) {
  // The second vehicle needs a view number of its own, since calls are addressed by view.
  VehicleParts other = MakeVehicle({.position = {4, 0, 0}, .viewId = 102, .rigidbody = false});
  Deliver(other, "RequestSeat", 0, kOtherCatView, 2);
  Deliver(v, "RequestSeat", 0, kOtherCatView, 2);
  // The cat stays under the first seat, and the vehicle that refused it must not count it either.
  EXPECT_EQ(two.root->transform()->parent(), other.seat);
  EXPECT_EQ(v.vehicle->OccupiedSeats(), 0);
}

// One raw call to a vehicle. The arguments are wire values, so a row can hold a wrong type or a
// wrong count.
struct ForgedCall {
  const char* what;
  std::string method;
  net::RpcArgs args;
  int sender;
};

// Two kinds of call must fail: those whose arguments do not fit, and those that fit but come from
// a player who does not own the cat or name a seat or view that does not match. A view with no cat
// behind it belongs to the second kind.
TEST_F(VehicleSeatTest, MalformedAndForgedSeatCallsChangeNothing) {
  const ForgedCall calls[] = {
      {"a cat seated by another player",
       "RequestSeat",
       {net::Value(int32_t(0)), net::Value(int32_t(kOtherCatView))},
       3},
      {"a seat the vehicle lacks", "RequestSeat", {net::Value(int32_t(1)), net::Value(int32_t(kOtherCatView))}, 2},
      {"a negative seat", "RequestSeat", {net::Value(int32_t(-1)), net::Value(int32_t(kOtherCatView))}, 2},
      {"an unknown view", "RequestSeat", {net::Value(int32_t(0)), net::Value(int32_t(777))}, 2},
      {"a view that is no cat", "RequestSeat", {net::Value(int32_t(0)), net::Value(int32_t(101))}, 0},
      {"no arguments", "RequestSeat", {}, 2},
      {"a string for the view", "RequestSeat", {net::Value(int32_t(0)), net::Value(std::string("2001"))}, 2},
      {"one argument too many",
       "RequestSeat",
       {net::Value(int32_t(0)), net::Value(int32_t(kOtherCatView)), net::Value(int32_t(0))},
       2},
  };
  LogCapture log;
  // The same vehicle takes every row, so the state is checked after each one; a call that got
  // through would otherwise spoil the rows after it.
  for (const auto& c : calls) {
    v.view->InvokeRpc(c.method, c.args, net::MessageInfo{c.sender, 0.0, v.view->ViewID});
    EXPECT_EQ(v.vehicle->OccupiedSeats(), 0) << c.what;
    EXPECT_FALSE(two.pet->HasVehicle()) << c.what;
  }

  // With a driver seated, a LeaveSeat that was wrongly accepted has something to undo.
  Deliver(v, "RequestSeat", 0, kOtherCatView, 2);
  const ForgedCall leaves[] = {
      {"another player lets the driver out",
       "LeaveSeat",
       {net::Value(int32_t(0)), net::Value(int32_t(kOtherCatView))},
       3},
      {"a cat that does not sit here", "LeaveSeat", {net::Value(int32_t(0)), net::Value(int32_t(kThirdCatView))}, 3},
      {"a seat the vehicle lacks", "LeaveSeat", {net::Value(int32_t(5)), net::Value(int32_t(kOtherCatView))}, 2},
      {"malformed", "LeaveSeat", {net::Value(2.5f)}, 2},
  };
  for (const auto& c : leaves) {
    v.view->InvokeRpc(c.method, c.args, net::MessageInfo{c.sender, 0.0, v.view->ViewID});
    EXPECT_EQ(v.vehicle->OccupiedSeats(), 1) << c.what;
    ExpectSeated(two);
  }
  EXPECT_FALSE(log.Lines().empty()) << "each refusal leaves a line";
}

// =============================================================================
// Teleports
// =============================================================================

TEST_F(VehicleSeatTest, ATeleportWhileSeatedLeavesTheVehicleFirst) {
  // Nothing is being held here, so the request passes through and seats the cat at once.
  v.vehicle->LocalEnterVehicle();
  ASSERT_TRUE(ours.pet->HasVehicle());
  const Vector3 to{7, 0.5f, -3};
  const Quaternion rot = Quaternion::Euler(0, 120, 0);
  ours.pet->Teleport(to, rot);
  ExpectOnFoot(ours);
  // Leaving puts the cat beside the vehicle. If it ran after the move it would overwrite the
  // target, so an exact match shows the order.
  EXPECT_EQ(ours.root->transform()->position(), to) << "the teleport came after the leave";
  EXPECT_EQ(v.vehicle->OccupiedSeats(), 0);
  EXPECT_FALSE(v.vehicle->IsInVehicle());
  EXPECT_TRUE(ours.shadow->gameObject()->activeSelf());
}

// Our cat is on foot, so its teleport has no seat to leave and must not empty the one another
// player's cat is using.
TEST_F(VehicleSeatTest, AnotherCatsTeleportLeavesTheDriverSeated) {
  Deliver(v, "RequestSeat", 0, kOtherCatView, 2);
  ours.pet->Teleport({7, 0, 7}, Quaternion::Identity());
  ExpectSeated(two);
  EXPECT_EQ(v.vehicle->OccupiedSeats(), 1);
}

}  // namespace
}  // namespace zb::game::testing

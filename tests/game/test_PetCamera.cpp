// The camera rig: where it starts, the point it eases to, the clearance
// probe against walls behind the follow point, the look direction, the
// landing bounce, and standing still at a time scale of 0.

#include "game/progression/Utility.h"
#include "test_PetFixture.h"

namespace zb::game::testing {
namespace {

class PetCameraTest : public PetWorld {};

struct ClearanceCase {
  const char* name;
  float wallBehind;  ///< distance from the probe's start to the wall, <= 0 for no wall
  float forward;     ///< expected slide towards the follow point
  float down;        ///< expected drop
};

class Clearance : public PetWorld, public ::testing::WithParamInterface<ClearanceCase> {};

TEST_P(Clearance, AWallBehindTheFollowPointPullsTheCameraInAndDown) {
  const ClearanceCase& c = GetParam();
  if (c.wallBehind > 0) Wall({0, 0.5f, -c.wallBehind - 0.5f}, {4, 2, 1});  // front face at z = -wallBehind
  GameObject* follow = world.CreateGameObject("Follow");
  const Vector3 p = PetCameraController::DesiredLocalPoint(*follow->transform());
  EXPECT_NEAR(p.x, 0.0f, 1e-5f);
  EXPECT_NEAR(p.y, 0.2f - c.down, 1e-4f);
  EXPECT_NEAR(p.z, -0.5f + c.forward, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Walls, Clearance,
                         ::testing::Values(ClearanceCase{"None", 0, 0, 0}, ClearanceCase{"Half", 0.5f, 0.4f, 0.05f},
                                           ClearanceCase{"Close", 0.97f, 0.03f, 0.03f},
                                           ClearanceCase{"BeyondReach", 1.2f, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PetCameraTest, TheCatsOwnColliderDoesNotCountAsAWall) {
  Floor();
  CatParts cat = MakeCat();
  Frames(2);
  const Vector3 p = PetCameraController::DesiredLocalPoint(*cat.camOffset);
  EXPECT_NEAR(p.z, -0.5f, 1e-4f);
  EXPECT_NEAR(p.y, 0.2f, 1e-4f);
}

TEST_F(PetCameraTest, AScaledFollowPointPushesTheCameraFurtherOut) {
  GameObject* follow = world.CreateGameObject("Follow");
  follow->transform()->SetLocalScale({0.5f, 0.5f, 0.5f});
  const Vector3 p = PetCameraController::DesiredLocalPoint(*follow->transform());
  EXPECT_NEAR(p.y, 0.4f, 1e-4f);
  EXPECT_NEAR(p.z, -1.0f, 1e-4f);
}

TEST_F(PetCameraTest, TheRigStartsTwoBehindThenEasesAndLooksAlongTheFollowPoint) {
  CatParts cat = MakeCat({.position = {1, 0, 1}, .yaw = 90, .rigidbody = false},
                         [](CatParts& c) { c.camOffset->SetLocalRotation(Quaternion::Euler(15, 0, 0)); });
  Transform* rig = cat.rig->transform();
  EXPECT_LT(Vector3::Distance(rig->position(), Vector3(-1, 0, 1)), 1e-4f);
  const Vector3 start = rig->localPosition();
  const Vector3 target = PetCameraController::DesiredLocalPoint(*cat.camOffset);
  Frames(1, 1.0f / 30);
  // One frame of 1/30 s covers a quarter of the way (7.5 per second).
  const Vector3 want = start + (target - start) * 0.25f;
  EXPECT_LT(Vector3::Distance(rig->localPosition(), want), 1e-4f);
  EXPECT_LT(Vector3::Angle(rig->forward(), cat.camOffset->forward()), 0.01f);
  EXPECT_NEAR(rig->right().y, 0.0f, 1e-5f);  // no roll: world up is the up reference
  Frames(60, 1.0f / 30);
  EXPECT_LT(Vector3::Distance(rig->localPosition(), target), 1e-3f);
}

TEST_F(PetCameraTest, EnteringAVehicleEasesToTheNewFollowPointInsteadOfJumping) {
  CatParts cat = MakeCat({.rigidbody = false});
  Frames(90, 1.0f / 30);
  Transform* rig = cat.rig->transform();
  const Vector3 before = rig->localPosition();
  FakeVehicle* kart = MakeVehicle();
  Seat(cat, kart);
  Frames(1, 1.0f / 30);
  const Vector3 target = PetCameraController::DesiredLocalPoint(*kart->Follow);
  const Vector3 want = before + (target - before) * 0.25f;
  EXPECT_LT(Vector3::Distance(rig->localPosition(), want), 1e-4f);
  EXPECT_LT(Vector3::Angle(rig->forward(), kart->Follow->forward()), 0.01f);
}

TEST_F(PetCameraTest, ShakeDropsTenCentimetresAndSettlesExactlyAfterFourTenths) {
  CatParts cat = MakeCat({.rigidbody = false});
  Transform* shaken = cat.shake->transform();
  Frames(3);
  EXPECT_EQ(shaken->localPosition(), Vector3::Zero());
  cat.shake->Shake(123.0f);  // the amount makes no difference
  Frames(1);
  EXPECT_NEAR(shaken->localPosition().y, -0.1f, 1e-6f);
  Frames(10);  // progress 0.5 when the position was written
  EXPECT_LT(Vector3::Distance(shaken->localPosition(), Utility::SimpleSpringVector3({0, -0.1f, 0}, {}, 0.5f)), 1e-6f);
  Frames(10);  // progress 1: 0.4 s after the landing
  EXPECT_EQ(shaken->localPosition(), Vector3::Zero());
  EXPECT_GE(cat.shake->Progress(), 1.0f);
}

TEST_F(PetCameraTest, ANewShakeRestartsFromTheFullDrop) {
  CatParts cat = MakeCat({.rigidbody = false});
  cat.shake->Shake();
  Frames(5);
  cat.shake->Shake();
  Frames(1);
  EXPECT_NEAR(cat.shake->transform()->localPosition().y, -0.1f, 1e-6f);
}

TEST_F(PetCameraTest, AtTimeScaleZeroNeitherTheRigNorTheBounceMoves) {
  CatParts cat = MakeCat({.rigidbody = false});
  Frames(2);
  cat.shake->Shake();
  Frames(1);
  Time::SetTimeScale(0.0f);
  Frames(1);  // shows the progress the last running frame reached
  const Vector3 rig = cat.rig->transform()->localPosition();
  const Vector3 shake = cat.shake->transform()->localPosition();
  const float progress = cat.shake->Progress();
  Frames(10);
  EXPECT_EQ(cat.rig->transform()->localPosition(), rig);
  EXPECT_EQ(cat.shake->transform()->localPosition(), shake);
  EXPECT_EQ(cat.shake->Progress(), progress);
}

}  // namespace
}  // namespace zb::game::testing

// Camera projection in the left-handed world and world <-> screen conversions.

#include <gtest/gtest.h>

#include "engine/core/World.h"
#include "engine/platform/Display.h"
#include "engine/render/Camera.h"

namespace zb {
namespace {

// Checks the camera's projection matrix, its conversions between world and screen in both
// directions, and the choice of main camera. The fixture gives each test its own world with one
// untagged camera on a 1280 by 720 headless display, so the screen centre is (640, 360). The
// expected numbers depend on these settings, so a change to the size, clip planes or field of view
// must be carried into the tests.
class CameraMath : public ::testing::Test {
 protected:
  void SetUp() override {
    Display::SetHeadlessSize(1280, 720);
    go = world.CreateGameObject("Cam");
    cam = go->AddComponent<Camera>();
    cam->NearClip = 0.5f;
    cam->FarClip = 100;
    cam->FieldOfView = 60;
  }
  World world;
  GameObject* go = nullptr;
  Camera* cam = nullptr;
};

TEST_F(CameraMath, DepthRangeMapsNearAndFarToClipLimits) {
  Matrix4 p = cam->ProjectionMatrix();
  for (auto [z, ndc] : {std::pair{0.5f, -1.0f}, std::pair{100.0f, 1.0f}}) {
    // The point lies on the view axis, so x and y are zero and just the depth and translation
    // columns contribute.
    float cz = p.At(2, 2) * z + p.At(2, 3);
    float w = p.At(3, 2) * z;
    EXPECT_NEAR(cz / w, ndc, 1e-4f);
  }
}

TEST_F(CameraMath, ScreenDirectionsFollowTheLeftHandedAxes) {
  go->transform()->SetPosition({0, 0, 0});
  Vector3 centre = cam->WorldToScreenPoint({0, 0, 10});
  EXPECT_NEAR(centre.x, 640, 1e-3f);
  EXPECT_NEAR(centre.y, 360, 1e-3f);
  EXPECT_NEAR(centre.z, 10, 1e-4f);
  EXPECT_GT(cam->WorldToScreenPoint({1, 0, 10}).x, 640);  // +x is right
  EXPECT_GT(cam->WorldToScreenPoint({0, 1, 10}).y, 360);  // +y is up (screen origin bottom-left)
  EXPECT_LT(cam->WorldToScreenPoint({0, 0, -5}).z, 0);    // behind the camera
  // The frustum edge at 60 degrees vertical: y = tan(30) * z reaches the top.
  EXPECT_NEAR(cam->WorldToScreenPoint({0, std::tan(30 * kDeg2Rad) * 10, 10}).y, 720, 0.05f);
}

TEST_F(CameraMath, RoundTripsThroughTheScreen) {
  go->transform()->SetPosition({3, 4, -6});
  go->transform()->SetRotation(Quaternion::Euler(25, -40, 5));
  const Vector3 points[] = {{0, 0, 0}, {3, 4.5f, 2}, {-8, 1, 10}, {10, -2, 3}};
  for (bool ortho : {false, true}) {
    cam->Orthographic = ortho;
    for (const Vector3& p : points) {
      // s.z holds the distance along the view axis, which ScreenToWorldPoint needs to find the
      // point again.
      Vector3 s = cam->WorldToScreenPoint(p);
      Vector3 back = cam->ScreenToWorldPoint(s);
      EXPECT_NEAR(back.x, p.x, 2e-3f) << (ortho ? "ortho" : "persp");
      EXPECT_NEAR(back.y, p.y, 2e-3f);
      EXPECT_NEAR(back.z, p.z, 2e-3f);
    }
  }
}

TEST_F(CameraMath, ScreenRayPassesThroughThePoint) {
  go->transform()->SetPosition({1, 2, -3});
  go->transform()->LookAt({0, 0, 5});
  Vector3 target{0.5f, 0.2f, 4};
  Vector3 s = cam->WorldToScreenPoint(target);
  Ray r = cam->ScreenPointToRay({s.x, s.y});
  // The ray gets no depth, so directions are compared instead of positions; a dot product of 1
  // means parallel.
  Vector3 toTarget = (target - r.origin).Normalized();
  EXPECT_NEAR(Vector3::Dot(toTarget, r.direction), 1.0f, 1e-4f);
}

TEST_F(CameraMath, MainCameraPrefersTheTaggedOne) {
  GameObject* other = world.CreateGameObject("Main");
  Camera* tagged = other->AddComponent<Camera>();
  EXPECT_EQ(Camera::main(), cam);
  other->tag = "MainCamera";
  EXPECT_EQ(Camera::main(), tagged);
  // A disabled camera loses its preference even though its tag is still set.
  tagged->SetEnabled(false);
  EXPECT_EQ(Camera::main(), cam);
}

}  // namespace
}  // namespace zb

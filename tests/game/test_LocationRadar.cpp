// The radar: hit angles about the camera, the pivot's turn, and the
// three-second display with its fade and restart.
#include <gtest/gtest.h>

#include <cmath>

#include "WorldFixture.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "game/world/LocationPointer.h"
#include "game/world/LocationRadar.h"

using namespace zb;
using namespace zb::game;
using zb::game::testing::WorldFixture;

namespace {

// One row of the hit angle table. Angles are in degrees, 0 straight ahead, positive to the right
// and negative to the left.
struct AngleCase {
  const char* what;
  Vector3 forward;
  Vector3 source;  ///< the player stands at the origin
  float angle;
};

class HitAngle : public ::testing::TestWithParam<AngleCase> {};

}  // namespace

TEST_P(HitAngle, SignedAboutTheUpAxis) {
  const AngleCase& c = GetParam();
  // The function takes the direction the hit travels, from source to player, so the source
  // position is negated here. A source at (5, 0, 0) gives (-1, 0, 0) and must come out as 90, on
  // the right.
  const Vector3 incoming = (Vector3::Zero() - c.source).Normalized();
  EXPECT_NEAR(LocationRadar::HitAngleFromForward(c.forward, incoming), c.angle, 1e-3f) << c.what;
}

// Height must not count on either side: the source at (3, 4, 3) is still 45 degrees off, and the
// camera tilted by (0, -0.6, 0.8) still heads along +z. The last two rows have no usable
// direction, a source on the camera and a camera looking straight down, and must give 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, HitAngle,
    ::testing::Values(AngleCase{"ahead", {0, 0, 1}, {0, 0, 5}, 0}, AngleCase{"right", {0, 0, 1}, {5, 0, 0}, 90},
                      AngleCase{"left", {0, 0, 1}, {-5, 0, 0}, -90}, AngleCase{"behind", {0, 0, 1}, {0, 0, -5}, 180},
                      AngleCase{"ahead right, above", {0, 0, 1}, {3, 4, 3}, 45},
                      AngleCase{"tilted camera keeps its heading", {0, -0.6f, 0.8f}, {-2, 0, 2}, -45},
                      AngleCase{"facing east, source north", {1, 0, 0}, {0, 0, 5}, -90},
                      AngleCase{"at the camera itself", {0, 0, 1}, {0, 0, 0}, 0},
                      AngleCase{"camera straight down", {0, -1, 0}, {4, 0, 1}, 0}));

TEST(HitAngleTransform, UsesTheTransformsForward) {
  World world;
  GameObject* cam = world.CreateGameObject("Cam");
  cam->transform()->SetEulerAngles({0, 90, 0});  // facing +x
  // The second argument is again the direction of travel: (0, 0, -1) comes from a source at +z,
  // which lies to the left of a camera facing +x.
  EXPECT_NEAR(LocationRadar::GetHitAngle(*cam->transform(), {0, 0, -1}), -90, 1e-3f) << "a source at +z is on the left";
}

namespace {

class RadarTest : public WorldFixture {
 protected:
  void SetUp() override {
    WorldFixture::SetUp();
    // The objects stay dormant until the pivot, image and pointer list are wired, then a single
    // Awaken on the root starts them, so waking code finds its references set.
    GameObject* root = world.CreateDormant(world.ActiveScene(), "Radar");
    GameObject* pivotObj = world.CreateDormant(world.ActiveScene(), "Pivot", root->transform());
    GameObject* arrowObj = world.CreateDormant(world.ActiveScene(), "Arrow", pivotObj->transform());
    arrowRect = arrowObj->AddComponent<RectTransform>();
    // The arrow rests 300 units left of the pivot, so an unturned pivot already points left. That
    // is where the extra 90 in the pivot angle, -(hit angle + 90), comes from.
    arrowRect->AnchoredPosition = {-300, 0};
    image = arrowObj->AddComponent<Image>();
    image->Color = Color{0.9f, 0.5f, 0.4f, 1};
    pointer = pivotObj->AddComponent<LocationPointer>();
    pointer->Pivot = pivotObj;
    pointer->Image = image;
    radar = root->AddComponent<LocationRadar>();
    radar->Pointers.push_back(pointer);
    world.Awaken(root);
    pivot = pivotObj;
    camera->transform()->SetPositionAndRotation({0, 1.5f, 0}, Quaternion::Identity());  // looking along +z
  }
  float PivotZ() const { return pointer->PivotAngle(); }

  LocationRadar* radar = nullptr;
  LocationPointer* pointer = nullptr;
  GameObject* pivot = nullptr;
  Image* image = nullptr;
  RectTransform* arrowRect = nullptr;
};

}  // namespace

// Nothing has called ShowLocation yet, so waking alone must have hidden the pivot.
TEST_F(RadarTest, PivotsStartHidden) { EXPECT_FALSE(pivot->activeSelf()); }

// A source behind has hit angle 180, so the pivot goes to -(180 + 90) = -270.
TEST_F(RadarTest, AMeowStraightBehindTurnsThePivotByMinus270) {
  radar->ShowLocation({0, 0, -6});
  world.Frame(0.05f);
  EXPECT_TRUE(pivot->activeSelf());
  EXPECT_FLOAT_EQ(PivotZ(), -270.0f);
  const Quaternion expected = Quaternion::Euler(0, 0, -270);
  // A quaternion and its negative are the same rotation, so the dot product may be 1 or -1; its
  // absolute value is compared.
  EXPECT_NEAR(std::fabs(Quaternion::Dot(pivot->transform()->localRotation(), expected)), 1.0f, 1e-5f);
  // The graphic drawn left of the pivot swings to the bottom of the screen.
  EXPECT_NEAR(arrowRect->AnchoredPosition.x, 0, 1e-3f);
  // Turning (-300, 0) by -270 degrees gives (0, -300). The turn shows in the arrow's own anchored
  // position, not just in the pivot's rotation.
  EXPECT_NEAR(arrowRect->AnchoredPosition.y, -300, 1e-3f);
}

TEST_F(RadarTest, ASourceAheadPointsUpAndOneOnTheRightPointsRight) {
  radar->ShowLocation({0, 0, 8});
  world.Frame(0.05f);
  EXPECT_FLOAT_EQ(PivotZ(), -90.0f);
  EXPECT_NEAR(arrowRect->AnchoredPosition.x, 0, 1e-3f);
  EXPECT_NEAR(arrowRect->AnchoredPosition.y, 300, 1e-3f);
  // The second source arrives while the first is still on display. The arrow must be placed from
  // its resting offset: -180 applied to (-300, 0) gives (300, 0), whereas applied to the already
  // moved (0, 300) it would give (0, -300).
  radar->ShowLocation({8, 0, 0});
  world.Frame(0.05f);
  EXPECT_FLOAT_EQ(PivotZ(), -180.0f);
  EXPECT_NEAR(arrowRect->AnchoredPosition.x, 300, 1e-3f);
  EXPECT_NEAR(arrowRect->AnchoredPosition.y, 0, 1e-3f);
}

TEST_F(RadarTest, TheDisplayFadesOverThreeSecondsThenHides) {
  radar->ShowLocation({3, 0, 3});
  RunSeconds(1.5f);
  EXPECT_NEAR(image->Color.a, 0.5f, 0.02f);
  EXPECT_FLOAT_EQ(image->Color.r, 0.9f) << "only the opacity changes";
  // This brings the total to 2.9 s, just short of the end; the next 0.2 s pass the three-second
  // mark.
  RunSeconds(1.4f);
  EXPECT_TRUE(pivot->activeSelf());
  RunSeconds(0.2f);
  EXPECT_FALSE(pivot->activeSelf());
  EXPECT_FALSE(radar->IsShowing());
}

TEST_F(RadarTest, ASecondMeowRestartsAtFullOpacityAndPointsAtTheNewCat) {
  radar->ShowLocation({0, 0, 8});
  RunSeconds(1.0f);
  // After one second the opacity is about 1 - 1/3 = 0.67. The test stops here if no fade has
  // happened, since the check for a restart below would then prove nothing.
  ASSERT_LT(image->Color.a, 0.7f);
  radar->ShowLocation({-8, 0, 0});
  world.Frame(0.05f);
  // One 0.05 s frame into the new display the opacity should be about 0.98.
  EXPECT_GT(image->Color.a, 0.95f);
  EXPECT_FLOAT_EQ(PivotZ(), 0.0f) << "left: -(-90 + 90)";
  EXPECT_TRUE(pivot->activeSelf());
  RunSeconds(2.5f);  // 3.55 s after the first meow, 2.55 s after the second
  EXPECT_TRUE(pivot->activeSelf());
  RunSeconds(0.6f);
  EXPECT_FALSE(pivot->activeSelf());
}

TEST_F(RadarTest, WithoutACameraThePivotShowsButDoesNotTurn) {
  gm->MainCamera = nullptr;
  radar->ShowLocation({0, 0, -6});
  world.Frame(0.05f);
  EXPECT_TRUE(pivot->activeSelf());
  // The angle keeps its starting value of 0. A source behind would have given -270, and a hit
  // angle defaulting to 0 would have given -90, so this shows that the turn was skipped
  // altogether.
  EXPECT_FLOAT_EQ(PivotZ(), 0.0f);
}

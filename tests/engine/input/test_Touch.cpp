// The on-screen controls: stick maths, button layout and multi-touch.
#include <gtest/gtest.h>

#include "InputTestEvents.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/input/InputSystem.h"
#include "engine/input/TouchControls.h"
#include "engine/input/TouchLayout.h"

using namespace zb;

namespace {

// Checks the on-screen controls from plain geometry up to a running InputSystem.
// TouchScreen::FromWindow gives a size and a scale in units per millimetre, TouchLayout::Compute
// turns these into centres and radii, and StickValue turns a thumb offset into axes. The fixture
// reads the device's layout back, so that its finger events land on the computed targets, and the
// results are read through Input after BeginFrame. The last test sets values on a TouchControls
// component and lets World::Frame carry them to the device.
struct StickCase {
  const char* what;
  Vector2 thumb;  ///< relative to where the thumb landed, in units of the radius (screen y down)
  float x, y;
};

class StickValue : public ::testing::TestWithParam<StickCase> {};

// The row {2, -2} puts the thumb 160 right of and 160 above the origin, about 226 away with a
// radius of 80. The result is cut to length 1 along the same direction, 0.707 and 0.707, with y
// flipped so that up the screen is positive.
TEST_P(StickValue, ThumbOffsetGivesAxes) {
  const StickCase& c = GetParam();
  const float radius = 80.0f;
  Vector2 origin{200, 500};
  Vector2 v = TouchLayout::StickValue(origin, origin + c.thumb * radius, radius);
  EXPECT_NEAR(v.x, c.x, 1e-5f);
  EXPECT_NEAR(v.y, c.y, 1e-5f);
  // Unlike two keys held together, the touch stick never exceeds length 1; the small allowance is
  // for rounding.
  EXPECT_LE(v.Magnitude(), 1.0f + 1e-6f);
}

// The 0.03 row shows that StickValue applies no dead zone: small offsets come through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, StickValue,
    ::testing::Values(StickCase{"centre", {0, 0}, 0, 0}, StickCase{"up the screen is forward", {0, -1}, 0, 1},
                      StickCase{"down is back", {0, 1}, 0, -1}, StickCase{"right", {1, 0}, 1, 0},
                      StickCase{"half left", {-0.5f, 0}, -0.5f, 0}, StickCase{"beyond the rim clamps", {0, -3}, 0, 1},
                      StickCase{"diagonal beyond the rim keeps direction", {2, -2}, 0.70710677f, 0.70710677f},
                      StickCase{"small deflection stays raw", {0.03f, -0.03f}, 0.03f, 0.03f}),
    [](const auto& info) {
      // Turns the label into a valid GoogleTest name: anything but letters and digits becomes an
      // underscore, and the results must stay unique.
      std::string n = info.param.what;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(TouchLayout, TargetsAreAtLeastEightMillimetresAndApart) {
  // A 6-inch phone in landscape at 400 dpi, and a tablet at 160 dpi.
  for (auto [w, h, dpi] : {std::tuple{2400.f, 1080.f, 400.f}, std::tuple{1280.f, 800.f, 160.f}}) {
    // There are 25.4 mm to the inch, so 400 dpi gives about 15.7 units per millimetre and 160 dpi
    // about 6.3.
    const float mm = dpi / 25.4f;
    // The smaller design size is held to the same kMinTargetMm as the larger, so Compute itself
    // has to apply the minimum.
    for (float designMm : {14.0f, 4.0f}) {
      TouchLayout l = TouchLayout::Compute({w, h}, mm, 12.0f, designMm);
      EXPECT_GE(2 * l.buttonRadius / mm, TouchLayout::kMinTargetMm - 1e-4f);
      EXPECT_GT(l.buttonHitRadius, l.buttonRadius);
      // Both buttons on the right half, fully on screen.
      for (Vector2 c : {l.action1Centre, l.action2Centre}) {
        EXPECT_GT(c.x - l.buttonRadius, w * 0.5f);
        EXPECT_LE(c.x + l.buttonRadius, w);
        EXPECT_GE(c.y - l.buttonRadius, 0.0f);
        EXPECT_LE(c.y + l.buttonRadius, h);
      }
      EXPECT_GT((l.action1Centre - l.action2Centre).Magnitude(), 2 * l.buttonRadius) << "drawn buttons overlap";
      // HitButton answers 1 for Action1, 2 for Action2 and 0 for neither. The point tested for 0
      // is in the right half but high above both buttons.
      EXPECT_EQ(l.HitButton(l.action1Centre), 1);
      EXPECT_EQ(l.HitButton(l.action2Centre), 2);
      EXPECT_EQ(l.HitButton({w * 0.75f, h * 0.1f}), 0);
      EXPECT_TRUE(l.InStickZone({w * 0.25f, h * 0.5f}));
      EXPECT_FALSE(l.InStickZone({w * 0.75f, h * 0.5f}));
    }
  }
}

// The same controls must keep their size on the glass whatever the pixel
// density: a phone browser at device pixel ratio 1, 2 or 3 (the video layer
// reports 96 dpi per CSS pixel times the ratio), a display that reports no
// DPI, and a desktop. The layout is in drawable pixels, the UI's space.
struct ScreenCase {
  const char* what;
  // Window size and drawable size. Their ratio is the device pixel ratio; a drawable of {0, 0}
  // means it is not known yet.
  Vector2 points, pixels;
  // Both 0 and a negative value stand for no reported DPI.
  float reportedDpi;
  float buttonPoints;  ///< expected drawn button diameter in window points
};

TEST(TouchScreen, ButtonsKeepTheirSizeInPointsAtAnyPixelRatio) {
  const float fromCss = 14.0f * 96.0f / 25.4f;        // 14 mm at 96 per inch: 52.9 points
  // This comes to about 88.2 points.
  const float fromFallback = 14.0f * 160.0f / 25.4f;  // 14 mm at 160 points per inch
  // At ratio 2, 14 mm at 192 dpi is 105.8 pixels, and with 2 pixels to a point that is 52.9
  // points, the same as at ratio 1.
  const ScreenCase cases[] = {
      {"browser at ratio 1", {390, 844}, {390, 844}, 96.0f, fromCss},
      {"browser at ratio 2", {390, 844}, {780, 1688}, 192.0f, fromCss},
      {"browser at ratio 3", {390, 844}, {1170, 2532}, 288.0f, fromCss},
      {"no DPI at ratio 1", {844, 390}, {844, 390}, 0.0f, fromFallback},
      {"no DPI at ratio 2", {844, 390}, {1688, 780}, 0.0f, fromFallback},
      {"no DPI at ratio 3", {844, 390}, {2532, 1170}, -1.0f, fromFallback},
      {"desktop at 96 dpi", {1280, 720}, {1280, 720}, 96.0f, fromCss},
      {"no drawable size yet", {1280, 720}, {0, 0}, 0.0f, fromFallback},
  };
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TouchScreen s = TouchScreen::FromWindow(c.points, c.pixels, c.reportedDpi);
    // Without a drawable size the window size is expected in its place, which makes the ratio
    // below 1.
    const Vector2 drawable = c.pixels.x > 0 ? c.pixels : c.points;
    EXPECT_EQ(s.size.x, drawable.x);
    EXPECT_EQ(s.size.y, drawable.y);
    const float pixelsPerPoint = drawable.x / c.points.x;
    const TouchLayout l = TouchLayout::Compute(s.size, s.unitsPerMm);
    EXPECT_NEAR(2 * l.buttonRadius / pixelsPerPoint, c.buttonPoints, 0.01f);
    EXPECT_GE(2 * l.buttonRadius / pixelsPerPoint, 44.0f) << "a finger needs about 44 points";
    // Everything lies inside the drawable, Action1 in its bottom-right corner.
    EXPECT_LE(l.action1Centre.x + l.buttonRadius, drawable.x);
    EXPECT_LE(l.action1Centre.y + l.buttonRadius, drawable.y);
    EXPECT_GT(l.action1Centre.x, 0.75f * drawable.x);
    EXPECT_GT(l.action1Centre.y, 0.5f * drawable.y);
    EXPECT_GE(l.stickRestCentre.x - l.stickRadius, 0.0f);
    EXPECT_LE(l.stickRestCentre.y + l.stickRadius, drawable.y);
  }
}

// Runs a touch device on a fixed 1000 by 500 screen. The input system refers to the world, so
// world is declared first and destroyed last.
class TouchInput : public ::testing::Test {
 protected:
  void SetUp() override {
    InputConfig c;
    c.openControllers = false;
    c.listenToEventPump = false;
    input = std::make_unique<InputSystem>(world, c);
    input->SetHasTouchScreen(true);
    // The layout is copied after the screen is set, since the tests place fingers by its centres
    // and radii.
    input->Touch().SetScreen({1000, 500}, 10.0f);  // 10 units per millimetre
    layout = input->Touch().Layout();
  }
  // Events carry positions as fractions of the screen, so {300, 300} is sent as 0.3 and 0.6.
  // Setting the screen again before each event keeps those fractions matched to the size the
  // layout was computed for.
  void Finger(Uint32 type, SDL_FingerID id, Vector2 p) {
    input->Touch().SetScreen({1000, 500}, 10.0f);
    input->HandleEvent(zb::test::Finger(type, id, p.x / 1000.0f, p.y / 500.0f));
  }
  World world;
  std::unique_ptr<InputSystem> input;
  TouchLayout layout;
};

TEST_F(TouchInput, TheStickFloatsWhereTheThumbLands) {
  Vector2 landing{300, 300};
  // The landing point becomes the stick's centre, so touching down gives 0 on both axes wherever
  // in the zone the thumb lands.
  Finger(SDL_FINGERDOWN, 7, landing);
  input->BeginFrame();
  EXPECT_FLOAT_EQ(Input::GetAxis("LeftStickX"), 0.0f);
  EXPECT_FLOAT_EQ(Input::GetAxis("LeftStickY"), 0.0f);
  Finger(SDL_FINGERMOTION, 7, landing + Vector2(0, -0.5f * layout.stickRadius));
  input->BeginFrame();
  EXPECT_NEAR(Input::GetAxis("LeftStickY"), 0.5f, 1e-4f);
  EXPECT_TRUE(input->Touch().StickActive());
  Finger(SDL_FINGERUP, 7, landing);
  input->BeginFrame();
  EXPECT_FLOAT_EQ(Input::GetAxis("LeftStickY"), 0.0f) << "letting go recentres";
  EXPECT_FALSE(input->Touch().StickActive());
}

TEST_F(TouchInput, StickAndButtonsWorkTogether) {
  Finger(SDL_FINGERDOWN, 1, {200, 250});
  // One full radius to the right of the landing point gives exactly 1.
  Finger(SDL_FINGERMOTION, 1, {200 + layout.stickRadius, 250});
  Finger(SDL_FINGERDOWN, 2, layout.action1Centre);
  input->BeginFrame();
  EXPECT_FLOAT_EQ(Input::GetAxis("LeftStickX"), 1.0f);
  EXPECT_TRUE(Input::GetButtonDown("Action1"));
  EXPECT_FALSE(Input::GetButtonDown("Action2"));

  // The button thumb stays down: pressed once. The other button is pressed.
  Finger(SDL_FINGERDOWN, 3, layout.action2Centre + Vector2(layout.buttonRadius * 1.1f, 0));
  // Finger 3 landed 1.1 radii from the centre of Action2, outside the drawn circle.
  input->BeginFrame();
  EXPECT_FALSE(Input::GetButtonDown("Action1"));
  EXPECT_TRUE(Input::GetButton("Action1"));
  EXPECT_TRUE(Input::GetButtonDown("Action2")) << "the hit area is larger than the drawn circle";

  // A second thumb in the left half does not take the stick over.
  Finger(SDL_FINGERDOWN, 4, {100, 100});
  // Had finger 4 taken the stick, this drag down the screen would pull Y below 0 and X back to 0.
  Finger(SDL_FINGERMOTION, 4, {100, 400});
  input->BeginFrame();
  EXPECT_FLOAT_EQ(Input::GetAxis("LeftStickX"), 1.0f);
  EXPECT_FLOAT_EQ(Input::GetAxis("LeftStickY"), 0.0f);

  // Fingers are told apart by id: lifting finger 2 releases Action1, while finger 3 goes on
  // holding Action2.
  Finger(SDL_FINGERUP, 2, layout.action1Centre);
  input->BeginFrame();
  EXPECT_FALSE(Input::GetButton("Action1"));
  EXPECT_TRUE(Input::GetButton("Action2"));
}

TEST_F(TouchInput, ATouchOnTheRightOutsideTheButtonsDoesNothing) {
  Finger(SDL_FINGERDOWN, 1, {800, 50});
  // A finger's role is settled where it lands, so dragging to the middle of the screen does not
  // start the stick. The touch still makes touch the active device.
  Finger(SDL_FINGERMOTION, 1, {500, 50});
  input->BeginFrame();
  EXPECT_EQ(Input::ActiveDevice(), &input->Touch());
  EXPECT_FLOAT_EQ(Input::GetAxis("LeftStickX"), 0.0f);
  EXPECT_FALSE(Input::GetButtonDown("Action1"));
  EXPECT_FALSE(Input::GetButtonDown("Action2"));
}

TEST_F(TouchInput, FocusLossLiftsEveryFinger) {
  Finger(SDL_FINGERDOWN, 1, {200, 250});
  Finger(SDL_FINGERMOTION, 1, {200, 250 - layout.stickRadius});
  Finger(SDL_FINGERDOWN, 2, layout.action1Centre);
  input->BeginFrame();
  // No finger-up events follow; the focus event alone must recentre the stick and release the
  // button.
  input->HandleEvent(zb::test::FocusLost());
  input->BeginFrame();
  EXPECT_FLOAT_EQ(Input::GetAxis("LeftStickY"), 0.0f);
  EXPECT_FALSE(Input::GetButton("Action1"));
}

}  // namespace

namespace {

TEST(TouchControls, TheSceneSetUpReachesTheTouchDevice) {
  World world;
  InputConfig c;
  c.openControllers = false;
  c.listenToEventPump = false;
  InputSystem input(world, c);
  auto* tc = world.CreateGameObject("Controls")->AddComponent<TouchControls>();
  tc->Opacity = 0.8f;
  tc->ButtonDiameterMm = 3.0f;  // below the minimum target
  world.Frame(0.02f);
  EXPECT_FLOAT_EQ(input.Touch().Opacity, 0.8f);
  EXPECT_FLOAT_EQ(input.Touch().ButtonDiameterMm, TouchLayout::kMinTargetMm);
  // Changing the value after the first frame shows that the component's settings are not handed
  // over just once. Opacity above 1 is cut to 1.
  tc->Opacity = 4.0f;
  world.Frame(0.02f);
  EXPECT_FLOAT_EQ(input.Touch().Opacity, 1.0f);
}

}  // namespace

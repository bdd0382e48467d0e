// Which device the game reads: the one used last. Pads are SDL virtual
// controllers, so the real open/mapping/event path runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <span>

#include "InputTestEvents.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/input/InputSystem.h"
#include "engine/platform/EventPump.h"
#include "tests/engine/input/VirtualPad.h"

using namespace zb;
using zb::test::Key;
using zb::test::VirtualPad;

namespace {

// Feeds input to an InputSystem built on a World and checks, through the static Input calls, which
// device answers. Input arrives by two routes: a VirtualPad changes joystick state that SDL
// reports when it is pumped, while Send and HandleEvent deliver hand-made events. The values read
// are those latched by BeginFrame, so the tests alternate between feeding input and running a
// frame. Pad tests run one Frame straight after plugging in, because the pad has to be noticed and
// opened before it is listed in Gamepads().
class ActiveDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    InputConfig c;
    c.openControllers = true;
    input = std::make_unique<InputSystem>(world, c);
  }
  // Locals of a test body are destroyed before this runs, so a pad is unplugged first and the
  // input system goes next, while the world it was built on is still alive.
  void TearDown() override { input.reset(); }
  /// What a frame does: pump SDL's queue, then latch.
  void Frame() {
    // Pumping comes first so that events queued before this call belong to the frame being
    // latched. The other way round they would show up one frame late.
    events.Pump();
    input->BeginFrame();
  }
  void Send(const SDL_Event& e) {
    // SDL_PushEvent takes a non-const pointer and copies the event into its queue, so a local copy
    // is enough and may end with this call.
    SDL_Event copy = e;
    SDL_PushEvent(&copy);
  }
  // Declaration order matters: events is constructed from world, so world has to come first.
  World world;
  EventPump events{world};
  std::unique_ptr<InputSystem> input;
};

TEST_F(ActiveDevice, PadStickAndButtonsMapToTheControls) {
  VirtualPad pad("Test Pad");
  ASSERT_TRUE(pad.Ok()) << SDL_GetError();
  Frame();
  ASSERT_EQ(input->Gamepads().size(), 1u);
  EXPECT_EQ(input->Gamepads()[0]->DisplayName(), "Test Pad");

  pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
  pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);  // SDL: up is negative
  pad.Button(SDL_CONTROLLER_BUTTON_A, true);
  Frame();
  ASSERT_EQ(Input::ActiveDevice(), input->Gamepads()[0].get());
  EXPECT_FLOAT_EQ(Input::GetAxis("LeftStickX"), 1.0f);
  // -32768 divided by 32767 would be about 1.00003, outside the tolerance here, so the negative
  // end must be limited to 1 as well as flipped.
  EXPECT_FLOAT_EQ(Input::GetAxis("LeftStickY"), 1.0f) << "forward is positive";
  EXPECT_TRUE(Input::GetButtonDown("Action1"));
  EXPECT_FALSE(Input::GetButtonDown("Action2"));

  pad.Button(SDL_CONTROLLER_BUTTON_B, true);
  pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, -16384);
  Frame();
  EXPECT_FALSE(Input::GetButtonDown("Action1")) << "still held, pressed once";
  EXPECT_TRUE(Input::GetButtonDown("Action2"));
  EXPECT_NEAR(Input::GetAxis("LeftStickX"), -0.5f, 1e-3f);

  // Other buttons feed no control.
  pad.Button(SDL_CONTROLLER_BUTTON_X, true);
  // A and B are still held from the earlier frames, so the two checks below also show that holding
  // them does not count as a new press.
  Frame();
  EXPECT_FALSE(Input::GetButtonDown("Action1"));
  EXPECT_FALSE(Input::GetButtonDown("Action2"));
}

TEST_F(ActiveDevice, TheDpadWorksTheStickAndItsTapsAreNotLost) {
  VirtualPad pad("Test Pad");
  ASSERT_TRUE(pad.Ok()) << SDL_GetError();
  Frame();
  ASSERT_EQ(input->Gamepads().size(), 1u);

  // Held: the d-pad reads full deflection over the stick's own value.
  pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 8000);
  // The d-pad events are queued by hand under the pad's instance id. A virtual button set down and
  // up again between two pumps leaves SDL no change to report, and the tap further down needs both
  // events.
  Send(zb::test::PadButton(pad.Id(), SDL_CONTROLLER_BUTTON_DPAD_LEFT, true));
  Send(zb::test::PadButton(pad.Id(), SDL_CONTROLLER_BUTTON_DPAD_UP, true));
  Frame();
  ASSERT_EQ(Input::ActiveDevice(), input->Gamepads()[0].get()) << "a d-pad press picks the pad up";
  EXPECT_FLOAT_EQ(Input::GetAxis("LeftStickX"), -1.0f);
  EXPECT_FLOAT_EQ(Input::GetAxis("LeftStickY"), 1.0f);
  // Left is still held, so the sum is -1 + 1 = 0. The stick's own 8000, about 0.24, must not show
  // through while d-pad buttons are down.
  Send(zb::test::PadButton(pad.Id(), SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true));
  Frame();
  EXPECT_FLOAT_EQ(Input::GetAxis("LeftStickX"), 0.0f) << "opposite buttons cancel";
  Send(zb::test::PadButton(pad.Id(), SDL_CONTROLLER_BUTTON_DPAD_LEFT, false));
  Send(zb::test::PadButton(pad.Id(), SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false));
  Send(zb::test::PadButton(pad.Id(), SDL_CONTROLLER_BUTTON_DPAD_UP, false));
  Frame();
  // No new axis event was sent: the device has kept the stick value from the first frame
  // underneath the d-pad.
  EXPECT_NEAR(Input::GetAxis("LeftStickX"), 8000 / 32767.0f, 1e-4f) << "let go: the stick again";
  EXPECT_FLOAT_EQ(Input::GetAxis("LeftStickY"), 0.0f);

  // A tap down and up before the frame reads 0 now, but is one push.
  Send(zb::test::PadButton(pad.Id(), SDL_CONTROLLER_BUTTON_DPAD_DOWN, true));
  Send(zb::test::PadButton(pad.Id(), SDL_CONTROLLER_BUTTON_DPAD_DOWN, false));
  Frame();
  EXPECT_FLOAT_EQ(Input::GetAxis("LeftStickY"), 0.0f);
  // Polling the axis misses the tap, but the push list keeps it. The list covers this frame alone,
  // so the earlier left, up and right presses are not in it, and down has sign -1 because forward
  // is positive.
  std::span<const StickPush> pushes = Input::ActiveDevice()->StickPushesThisFrame();
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushes[0].axis, InputControl::LeftStickY);
  EXPECT_EQ(pushes[0].sign, -1);
}

TEST_F(ActiveDevice, AStickFlickRecordsHowFarItWent) {
  VirtualPad pad("Test Pad");
  ASSERT_TRUE(pad.Ok()) << SDL_GetError();
  Frame();
  // at() throws if no pad was opened, which fails the test here rather than reading past the end.
  GamepadDevice* p = input->Gamepads().at(0).get();
  // Events straight to the device: the flick is out and back before the frame.
  for (int16_t v : {int16_t{9000}, int16_t{20000}, int16_t{29000}, int16_t{12000}, int16_t{0}}) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = pad.Id();
    e.caxis.axis = SDL_CONTROLLER_AXIS_LEFTX;
    e.caxis.value = v;
    // Calling the device path directly lets it see all five values in order.
    input->HandleEvent(e);
  }
  input->BeginFrame();
  ASSERT_EQ(p->StickPushesThisFrame().size(), 1u) << "one push out and back";
  // The peak is the largest value on the way, 29000 / 32767 or about 0.885. Passing 12000 on the
  // way back neither lowers it nor starts a second push.
  EXPECT_NEAR(p->StickPushesThisFrame()[0].peak, 29000 / 32767.0f, 1e-4f);
  EXPECT_FLOAT_EQ(p->Axis(InputControl::LeftStickX), 0.0f);
}

TEST_F(ActiveDevice, ValuesAreRawWithoutADeadZone) {
  VirtualPad pad("Drifty Pad");
  ASSERT_TRUE(pad.Ok()) << SDL_GetError();
  Frame();
  // The button press is what makes the pad active, since a deflection of 0.03 is too small to do
  // that.
  pad.Button(SDL_CONTROLLER_BUTTON_A, true);
  pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 983);  // 0.03
  Frame();
  EXPECT_NEAR(Input::GetAxis("LeftStickX"), 0.03f, 1e-4f);
}

TEST_F(ActiveDevice, TheLastUsedDeviceWins) {
  VirtualPad pad("Test Pad");
  ASSERT_TRUE(pad.Ok()) << SDL_GetError();
  Frame();
  GamepadDevice* padDevice = input->Gamepads().at(0).get();

  Send(Key(SDL_SCANCODE_W, true));
  Frame();
  EXPECT_EQ(Input::ActiveDevice(), &input->Keyboard());
  EXPECT_FLOAT_EQ(Input::GetAxis("LeftStickY"), 1.0f);

  // A stick resting slightly off centre does not steal the focus...
  pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 3000);
  // 3000 is about 0.09 of full deflection and 30000 further down is about 0.92, so the threshold
  // for taking over lies between them.
  Frame();
  EXPECT_EQ(Input::ActiveDevice(), &input->Keyboard());
  EXPECT_FLOAT_EQ(Input::GetAxis("LeftStickY"), 1.0f);

  // ...a real push does, and then only the pad is read.
  pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 30000);
  Frame();
  EXPECT_EQ(Input::ActiveDevice(), padDevice);
  EXPECT_FLOAT_EQ(Input::GetAxis("LeftStickY"), 0.0f) << "W is still held, but the keyboard is not active";
  EXPECT_GT(Input::GetAxis("LeftStickX"), 0.9f);

  // Any key brings the keyboard back.
  Send(Key(SDL_SCANCODE_Q, true));
  // It takes a new press: W was held throughout the previous frame and did not win the focus back.
  Frame();
  EXPECT_EQ(Input::ActiveDevice(), &input->Keyboard());
}

TEST_F(ActiveDevice, UnpluggingTheActivePadFallsBack) {
  auto pad = std::make_unique<VirtualPad>("Test Pad");
  ASSERT_TRUE(pad->Ok()) << SDL_GetError();
  Frame();
  pad->Button(SDL_CONTROLLER_BUTTON_A, true);
  Frame();
  // Without the pad being active first, the fallback below would prove nothing.
  ASSERT_EQ(Input::ActiveDevice()->Kind(), InputDeviceKind::Gamepad);
  // Destroying the pad detaches it from SDL, and the input system learns of that in the next
  // Frame.
  pad.reset();
  Frame();
  EXPECT_TRUE(input->Gamepads().empty());
  // The pad's device has left the list, so the active device must have moved on within the same
  // frame. The keyboard takes over without a key press, and the A button held at the moment of
  // unplugging is not carried across.
  ASSERT_NE(Input::ActiveDevice(), nullptr);
  EXPECT_EQ(Input::ActiveDevice()->Kind(), InputDeviceKind::Keyboard);
  EXPECT_FALSE(Input::GetButtonDown("Action1"));
}

TEST_F(ActiveDevice, TouchShowsTheOverlayAndKeyboardHidesIt) {
  EXPECT_FALSE(input->TouchOverlayVisible()) << "no touch screen on this machine";
  Send(zb::test::Finger(SDL_FINGERDOWN, 1, 0.9f, 0.2f));
  // If this click counted as a mouse, the keyboard device would become active right after the
  // touch and hide the overlay.
  Send(zb::test::MouseButton(/*fromTouch=*/true));  // SDL's synthetic click for the touch
  Frame();
  EXPECT_TRUE(input->HasTouchScreen());
  EXPECT_EQ(Input::ActiveDevice(), &input->Touch());
  EXPECT_TRUE(input->TouchOverlayVisible());

  Send(Key(SDL_SCANCODE_SPACE, true));
  Frame();
  EXPECT_EQ(Input::ActiveDevice(), &input->Keyboard());
  EXPECT_FALSE(input->TouchOverlayVisible());

  Send(zb::test::Finger(SDL_FINGERUP, 1, 0.9f, 0.2f));
  Send(zb::test::Finger(SDL_FINGERDOWN, 2, 0.2f, 0.5f));
  Frame();
  EXPECT_TRUE(input->TouchOverlayVisible());

  // A click whose source is not SDL_TOUCH_MOUSEID is credited to the keyboard device.
  Send(zb::test::MouseButton(/*fromTouch=*/false));  // a real mouse
  Frame();
  EXPECT_EQ(Input::ActiveDevice(), &input->Keyboard());
}

TEST_F(ActiveDevice, OnATouchScreenTheTouchDeviceIsActiveFromTheStart) {
  input->SetHasTouchScreen(true);
  // No event is sent: the flag alone selects touch.
  input->BeginFrame();
  EXPECT_EQ(Input::ActiveDevice(), &input->Touch());
  EXPECT_TRUE(input->TouchOverlayVisible());
}

TEST_F(ActiveDevice, AScriptStaysActiveWhateverElseHappens) {
  input->InstallScript(InputScript::Parse("1 stick 0.25 -1\n"));
  // D would read as 1.0 on the X axis, so the 0.25 below can only come from the script.
  Send(Key(SDL_SCANCODE_D, true));
  Frame();
  EXPECT_EQ(Input::ActiveDevice()->Kind(), InputDeviceKind::Script);
  EXPECT_FLOAT_EQ(Input::GetAxis("LeftStickX"), 0.25f);
  EXPECT_FLOAT_EQ(Input::GetAxis("LeftStickY"), -1.0f);
  input->ClearScript();
  Frame();
  // D is still down and no new event arrives, so the keyboard's state was tracked while the script
  // was active.
  EXPECT_EQ(Input::ActiveDevice(), &input->Keyboard());
  EXPECT_FLOAT_EQ(Input::GetAxis("LeftStickX"), 1.0f);
}

TEST_F(ActiveDevice, MappingFilesAreReadAndBadOnesReported) {
  // A mapping in SDL's text format for an imaginary pad.
  const auto dir = std::filesystem::temp_directory_path() / ("zb_input_mappings_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    std::FILE* f = std::fopen((dir / "gamecontrollerdb.txt").string().c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("# test\n03000000aaaa0000bbbb000000000000,Imaginary Pad,a:b0,b:b1,leftx:a0,lefty:a1,platform:Linux,\n",
               f);
    // Closing flushes the buffered text to disk before the loader opens the file.
    std::fclose(f);
  }
  // The comment line is not counted. SDL accepts mappings for the platform it runs on, so the
  // result of 1 goes with the platform field written above.
  EXPECT_EQ(input->LoadControllerMappings(dir / "gamecontrollerdb.txt"), 1);
  EXPECT_EQ(input->LoadControllerMappings(dir / "missing.txt"), -1);
  std::filesystem::remove_all(dir);
}

}  // namespace

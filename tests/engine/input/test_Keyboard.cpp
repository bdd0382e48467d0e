// Keyboard mapping and the pressed-in-this-frame rule.
#include <gtest/gtest.h>

#include <span>
#include <utility>
#include <vector>

#include "InputTestEvents.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/input/InputSystem.h"

using namespace zb;
using zb::test::Key;

namespace {

// Feeds made-up SDL key events to an InputSystem and checks what the static Input reads and the
// keyboard device report once BeginFrame has latched them. A typical test builds its own World and
// then its own InputSystem, with controllers and the event pump switched off so that its
// HandleEvent calls are the only input. Being declared after the world it refers to, the system is
// destroyed first, and the next test starts with no current system. The order is events, then
// BeginFrame, then reads: what arrives after a BeginFrame shows up at the next one.
InputConfig NoPads() {
  InputConfig c;
  c.openControllers = false;
  c.listenToEventPump = false;
  return c;
}

// One table row: keys held together and the readings expected after a single latch. Rows hold no
// releases, so letting go is tested separately.
struct KeyCase {
  const char* what;
  std::vector<SDL_Scancode> held;
  // Expected axes are not normalised: W with D gives 1 and 1, a vector about 1.41 long.
  float x, y;
  bool action1, action2;
};

class KeyMapping : public ::testing::TestWithParam<KeyCase> {};

// The keys go down before the first BeginFrame, so a bound button is newly pressed as well as
// held, and GetButtonDown can stand for both.
TEST_P(KeyMapping, HeldKeysGiveControls) {
  const KeyCase& k = GetParam();
  World world;
  InputSystem input(world, NoPads());
  for (SDL_Scancode sc : k.held) input.HandleEvent(Key(sc, true));
  input.BeginFrame();
  EXPECT_FLOAT_EQ(Input::GetAxis("LeftStickX"), k.x);
  EXPECT_FLOAT_EQ(Input::GetAxis("LeftStickY"), k.y);
  EXPECT_EQ(Input::GetButtonDown("Action1"), k.action1);
  EXPECT_EQ(Input::GetButtonDown("Action2"), k.action2);
  // Holds for the "nothing" row too: with no event at all the keyboard is already the active
  // device.
  EXPECT_EQ(Input::ActiveDevice(), &input.Keyboard());
}

// Besides the single keys, the rows fix how keys combine: W and S add up to 0, while W and Up,
// both forward, give 1 and not 2.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyMapping,
    ::testing::Values(KeyCase{"nothing", {}, 0, 0, false, false},
                      KeyCase{"W forward", {SDL_SCANCODE_W}, 0, 1, false, false},
                      KeyCase{"S back", {SDL_SCANCODE_S}, 0, -1, false, false},
                      KeyCase{"A left", {SDL_SCANCODE_A}, -1, 0, false, false},
                      KeyCase{"D right", {SDL_SCANCODE_D}, 1, 0, false, false},
                      KeyCase{"Up forward", {SDL_SCANCODE_UP}, 0, 1, false, false},
                      KeyCase{"Down back", {SDL_SCANCODE_DOWN}, 0, -1, false, false},
                      KeyCase{"Left left", {SDL_SCANCODE_LEFT}, -1, 0, false, false},
                      KeyCase{"Right right", {SDL_SCANCODE_RIGHT}, 1, 0, false, false},
                      KeyCase{"W and D diagonal, raw", {SDL_SCANCODE_W, SDL_SCANCODE_D}, 1, 1, false, false},
                      KeyCase{"W and S cancel", {SDL_SCANCODE_W, SDL_SCANCODE_S}, 0, 0, false, false},
                      KeyCase{"W and Up stay 1", {SDL_SCANCODE_W, SDL_SCANCODE_UP}, 0, 1, false, false},
                      KeyCase{"Space is Action1", {SDL_SCANCODE_SPACE}, 0, 0, true, false},
                      KeyCase{"E is Action2", {SDL_SCANCODE_E}, 0, 0, false, true},
                      KeyCase{"both buttons", {SDL_SCANCODE_SPACE, SDL_SCANCODE_E}, 0, 0, true, true},
                      KeyCase{"unbound key", {SDL_SCANCODE_Q}, 0, 0, false, false}),
    [](const auto& info) {
      // GoogleTest wants unique test names made of letters, digits and underscores, so "W and D
      // diagonal, raw" becomes "W_and_D_diagonal__raw". Labels differing only in punctuation would
      // collide.
      std::string n = info.param.what;
      // The cast below is needed because isalnum is undefined for negative char values.
      for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

// With A and D both down the axis is 0. Releasing A must take away only its own share and leave
// D's full 1, not reset the axis.
TEST(Keyboard, ReleasingAKeyReturnsTheAxis) {
  World world;
  InputSystem input(world, NoPads());
  input.HandleEvent(Key(SDL_SCANCODE_A, true));
  input.HandleEvent(Key(SDL_SCANCODE_D, true));
  input.HandleEvent(Key(SDL_SCANCODE_A, false));
  input.BeginFrame();
  EXPECT_FLOAT_EQ(Input::GetAxis("LeftStickX"), 1.0f);
  input.HandleEvent(Key(SDL_SCANCODE_D, false));
  input.BeginFrame();
  EXPECT_FLOAT_EQ(Input::GetAxis("LeftStickX"), 0.0f);
}

TEST(PressedThisFrame, AHeldButtonCountsInItsFirstFrameOnly) {
  World world;
  InputSystem input(world, NoPads());
  input.HandleEvent(Key(SDL_SCANCODE_SPACE, true));
  input.BeginFrame();
  EXPECT_TRUE(Input::GetButtonDown("Action1"));
  EXPECT_TRUE(Input::GetButton("Action1"));
  // Held across frames, with the OS's auto-repeat arriving meanwhile.
  for (int frame = 0; frame < 5; ++frame) {
    // An auto-repeat is another key-down event, so it must be told from a real press by its repeat
    // flag, or the button would count as pressed in every frame.
    input.HandleEvent(Key(SDL_SCANCODE_SPACE, true, /*repeat=*/true));
    input.BeginFrame();
    EXPECT_FALSE(Input::GetButtonDown("Action1")) << "frame " << frame;
    EXPECT_TRUE(Input::GetButton("Action1"));
  }
  input.HandleEvent(Key(SDL_SCANCODE_SPACE, false));
  input.BeginFrame();
  EXPECT_FALSE(Input::GetButton("Action1"));
  input.HandleEvent(Key(SDL_SCANCODE_SPACE, true));
  input.BeginFrame();
  EXPECT_TRUE(Input::GetButtonDown("Action1")) << "a new press counts again";
}

// Down and up both arrive between two latches, so the press has to be remembered apart from the
// held state: GetButtonDown is true while GetButton is already false.
TEST(PressedThisFrame, ATapBetweenTwoFramesIsNotLost) {
  World world;
  InputSystem input(world, NoPads());
  input.BeginFrame();
  input.HandleEvent(Key(SDL_SCANCODE_E, true));
  input.HandleEvent(Key(SDL_SCANCODE_E, false));
  input.BeginFrame();
  EXPECT_TRUE(Input::GetButtonDown("Action2"));
  EXPECT_FALSE(Input::GetButton("Action2"));
  // A latch with no new events clears the remembered press.
  input.BeginFrame();
  EXPECT_FALSE(Input::GetButtonDown("Action2"));
}

struct Push {
  InputControl axis;
  int sign;
};
// Compares axis and sign only. Any further property of a push goes unchecked here.
bool operator==(const StickPush& a, const Push& b) { return a.axis == b.axis && a.sign == b.sign; }

struct PushCase {
  const char* what;
  std::vector<std::pair<SDL_Scancode, bool>> events;  ///< between two frames, in order
  std::vector<Push> pushes;                           ///< what the next frame reports
};

TEST(StickPushes, EveryPushSinceTheLastFrameIsReportedInOrder) {
  constexpr auto X = InputControl::LeftStickX, Y = InputControl::LeftStickY;
  // The lists follow the summed axis. A down, D down, A up takes it through -1, 0, 1, hence two
  // pushes. W down, Up down, W up leaves it at 1 throughout, hence one.
  const PushCase cases[] = {
      {"nothing", {}, {}},
      {"a tap let go before the frame", {{SDL_SCANCODE_DOWN, true}, {SDL_SCANCODE_DOWN, false}}, {{Y, -1}}},
      {"a press still held", {{SDL_SCANCODE_D, true}}, {{X, +1}}},
      {"two taps of one key",
       {{SDL_SCANCODE_S, true}, {SDL_SCANCODE_S, false}, {SDL_SCANCODE_S, true}, {SDL_SCANCODE_S, false}},
       {{Y, -1}, {Y, -1}}},
      {"taps on both axes keep their order",
       {{SDL_SCANCODE_RIGHT, true}, {SDL_SCANCODE_RIGHT, false}, {SDL_SCANCODE_UP, true}, {SDL_SCANCODE_UP, false}},
       {{X, +1}, {Y, +1}}},
      {"a second key for the same way is the same push",
       {{SDL_SCANCODE_W, true}, {SDL_SCANCODE_UP, true}, {SDL_SCANCODE_W, false}},
       {{Y, +1}}},
      {"opposite keys: the first, then the other once the first lets go",
       {{SDL_SCANCODE_A, true}, {SDL_SCANCODE_D, true}, {SDL_SCANCODE_A, false}},
       {{X, -1}, {X, +1}}},
      {"buttons are no stick push", {{SDL_SCANCODE_SPACE, true}, {SDL_SCANCODE_SPACE, false}}, {}},
  };
  for (const PushCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh system for each case keeps keys from leaking over: "a press still held" ends with D
    // down.
    World world;
    InputSystem input(world, NoPads());
    input.BeginFrame();
    for (auto [sc, down] : c.events) input.HandleEvent(Key(sc, down));
    input.BeginFrame();
    // The span does not own its elements, so it is compared before the next BeginFrame and fetched
    // again afterwards.
    std::span<const StickPush> got = Input::ActiveDevice()->StickPushesThisFrame();
    // Must be an ASSERT, since the loop below indexes the expected list by the size of the
    // reported one.
    ASSERT_EQ(got.size(), c.pushes.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == c.pushes[i]) << "push " << i;
    input.BeginFrame();
    EXPECT_TRUE(Input::ActiveDevice()->StickPushesThisFrame().empty()) << "a push is reported in one frame only";
  }
}

TEST(StickPushes, AKeyHeldAcrossFramesIsOnePush) {
  World world;
  InputSystem input(world, NoPads());
  input.HandleEvent(Key(SDL_SCANCODE_LEFT, true));
  input.BeginFrame();
  EXPECT_EQ(input.Keyboard().StickPushesThisFrame().size(), 1u);
  for (int frame = 0; frame < 3; ++frame) {
    input.HandleEvent(Key(SDL_SCANCODE_LEFT, true, /*repeat=*/true));
    input.BeginFrame();
    EXPECT_TRUE(input.Keyboard().StickPushesThisFrame().empty()) << "frame " << frame;
  }
}

// Each down and up pair is one push, so the loop makes five more than the cap within one frame.
// The size must be exactly the cap; which pushes are kept is not checked.
TEST(StickPushes, ABurstBeyondTheCapIsCutNotOverrun) {
  World world;
  InputSystem input(world, NoPads());
  for (size_t i = 0; i < InputDevice::kMaxPushesPerFrame + 5; ++i) {
    input.HandleEvent(Key(SDL_SCANCODE_W, true));
    input.HandleEvent(Key(SDL_SCANCODE_W, false));
  }
  input.BeginFrame();
  EXPECT_EQ(input.Keyboard().StickPushesThisFrame().size(), InputDevice::kMaxPushesPerFrame);
}

TEST(PressedThisFrame, ReadsWithinAFrameAgree) {
  // Events that arrive after the latch belong to the next frame.
  World world;
  InputSystem input(world, NoPads());
  input.BeginFrame();
  // This press comes after the latch, so reads stay false until the next BeginFrame.
  input.HandleEvent(Key(SDL_SCANCODE_SPACE, true));
  EXPECT_FALSE(Input::GetButtonDown("Action1"));
  input.BeginFrame();
  EXPECT_TRUE(Input::GetButtonDown("Action1"));
}

TEST(Keyboard, FocusLossReleasesEverything) {
  World world;
  InputSystem input(world, NoPads());
  input.HandleEvent(Key(SDL_SCANCODE_W, true));
  input.HandleEvent(Key(SDL_SCANCODE_SPACE, true));
  input.BeginFrame();
  // No key-up events are sent for W and Space; the focus event alone has to release them.
  input.HandleEvent(zb::test::FocusLost());
  input.BeginFrame();
  EXPECT_FLOAT_EQ(Input::GetAxis("LeftStickY"), 0.0f);
  EXPECT_FALSE(Input::GetButton("Action1"));
}

TEST(Controls, UnknownNameWarnsOnceAndReadsZero) {
  World world;
  InputSystem input(world, NoPads());
  // Must exist before the reads below, whose warnings it collects.
  LogCapture log;
  input.HandleEvent(Key(SDL_SCANCODE_SPACE, true));
  input.BeginFrame();
  EXPECT_FALSE(Input::GetButtonDown("Jump"));
  EXPECT_FALSE(Input::GetButtonDown("Jump"));
  EXPECT_FLOAT_EQ(Input::GetAxis("RightStickX"), 0.0f);
  size_t jumpLines = 0;
  // The comparison adds 1 for each line that quotes the name, so two reads of "Jump" must leave a
  // count of 1.
  for (const LogLine& l : log.Lines()) jumpLines += l.text.find("\"Jump\"") != std::string::npos;
  EXPECT_EQ(jumpLines, 1u);
  EXPECT_TRUE(log.Contains("RightStickX", LogLevel::Warning));
}

TEST(InputService, ASecondInputSystemInOneWorldIsRefusedAndTheFirstKeepsReading) {
  World world;
  InputSystem first(world, NoPads());
  {
    LogCapture log;
    InputSystem second(world, NoPads());
    EXPECT_TRUE(log.Contains("one InputSystem", LogLevel::Error));
    EXPECT_EQ(InputSystem::Current(), &first);
    // The event goes to the refused system only. If that one were read, the axis would be 1.
    second.HandleEvent(Key(SDL_SCANCODE_D, true));
    world.Frame(0.02f);
    EXPECT_FLOAT_EQ(Input::GetAxis("LeftStickX"), 0.0f) << "the refused one is not read";
  }
  // The second system has been destroyed by now, and its destructor must not clear the first one's
  // registration.
  EXPECT_EQ(InputSystem::Current(), &first) << "the refused one leaves the first in place";
  first.HandleEvent(Key(SDL_SCANCODE_D, true));
  world.Frame(0.02f);
  EXPECT_FLOAT_EQ(Input::GetAxis("LeftStickX"), 1.0f) << "latched by the world's frame";
}

TEST(InputService, ANewWorldHasNoInputUntilItGetsItsOwn) {
  {
    World world;
    InputSystem input(world, NoPads());
    input.HandleEvent(Key(SDL_SCANCODE_D, true));
    input.BeginFrame();
    ASSERT_FLOAT_EQ(Input::GetAxis("LeftStickX"), 1.0f);
  }
  // A new World alone brings no input system, so Current stays null and reads give 0 until one is
  // constructed.
  World next;
  EXPECT_EQ(InputSystem::Current(), nullptr);
  EXPECT_FLOAT_EQ(Input::GetAxis("LeftStickX"), 0.0f);
  InputSystem own(next, NoPads());
  EXPECT_EQ(InputSystem::Current(), &own);
  EXPECT_EQ(Input::ActiveDevice(), &own.Keyboard());
}

// Relies on earlier tests in the same process having destroyed their systems, as the current one
// is reached through static calls.
TEST(Controls, WithoutAnInputSystemEverythingReadsIdle) {
  EXPECT_EQ(Input::ActiveDevice(), nullptr);
  EXPECT_FLOAT_EQ(Input::GetAxis("LeftStickX"), 0.0f);
  EXPECT_FALSE(Input::GetButtonDown("Action1"));
}

}  // namespace

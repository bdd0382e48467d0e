// Keyboard mapping and the pressed-in-this-frame rule.
#include <gtest/gtest.h>

#include <vector>

#include "InputTestEvents.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/input/InputSystem.h"

using namespace zb;
using zb::test::Key;

namespace {

InputConfig NoPads() {
  InputConfig c;
  c.openControllers = false;
  c.listenToEventPump = false;
  return c;
}

struct KeyCase {
  const char* what;
  std::vector<SDL_Scancode> held;
  float x, y;
  bool action1, action2;
};

class KeyMapping : public ::testing::TestWithParam<KeyCase> {};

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
  EXPECT_EQ(Input::ActiveDevice(), &input.Keyboard());
}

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
      std::string n = info.param.what;
      for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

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

TEST(PressedThisFrame, ATapBetweenTwoFramesIsNotLost) {
  World world;
  InputSystem input(world, NoPads());
  input.BeginFrame();
  input.HandleEvent(Key(SDL_SCANCODE_E, true));
  input.HandleEvent(Key(SDL_SCANCODE_E, false));
  input.BeginFrame();
  EXPECT_TRUE(Input::GetButtonDown("Action2"));
  EXPECT_FALSE(Input::GetButton("Action2"));
  input.BeginFrame();
  EXPECT_FALSE(Input::GetButtonDown("Action2"));
}

TEST(PressedThisFrame, ReadsWithinAFrameAgree) {
  // Events that arrive after the latch belong to the next frame.
  World world;
  InputSystem input(world, NoPads());
  input.BeginFrame();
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
  input.HandleEvent(zb::test::FocusLost());
  input.BeginFrame();
  EXPECT_FLOAT_EQ(Input::GetAxis("LeftStickY"), 0.0f);
  EXPECT_FALSE(Input::GetButton("Action1"));
}

TEST(Controls, UnknownNameWarnsOnceAndReadsZero) {
  World world;
  InputSystem input(world, NoPads());
  LogCapture log;
  input.HandleEvent(Key(SDL_SCANCODE_SPACE, true));
  input.BeginFrame();
  EXPECT_FALSE(Input::GetButtonDown("Jump"));
  EXPECT_FALSE(Input::GetButtonDown("Jump"));
  EXPECT_FLOAT_EQ(Input::GetAxis("RightStickX"), 0.0f);
  size_t jumpLines = 0;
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
    second.HandleEvent(Key(SDL_SCANCODE_D, true));
    world.Frame(0.02f);
    EXPECT_FLOAT_EQ(Input::GetAxis("LeftStickX"), 0.0f) << "the refused one is not read";
  }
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
  World next;
  EXPECT_EQ(InputSystem::Current(), nullptr);
  EXPECT_FLOAT_EQ(Input::GetAxis("LeftStickX"), 0.0f);
  InputSystem own(next, NoPads());
  EXPECT_EQ(InputSystem::Current(), &own);
  EXPECT_EQ(Input::ActiveDevice(), &own.Keyboard());
}

TEST(Controls, WithoutAnInputSystemEverythingReadsIdle) {
  EXPECT_EQ(Input::ActiveDevice(), nullptr);
  EXPECT_FLOAT_EQ(Input::GetAxis("LeftStickX"), 0.0f);
  EXPECT_FALSE(Input::GetButtonDown("Action1"));
}

}  // namespace

// The cat's input reader: the dead zone on the combined stick, disabled
// input, button order and presses, driven through a scripted input device.

#include "engine/input/InputScript.h"
#include "engine/input/InputSystem.h"
#include "test_PetFixture.h"

namespace zb::game::testing {
namespace {

// Tests PetInput at two levels. The DeadZone cases call StickToMovement directly with raw axes,
// while the PetInputTest cases run an InputSystem fed by a text script. Their results are read
// from the cat's MoveInput and JumpTime, from the recorded sounds, or from the calls that a seated
// cat passes on to a FakeVehicle.
struct StickCase {
  float x, y;
  Vector3 expected;
};

class DeadZone : public ::testing::TestWithParam<StickCase> {};

// Stick y becomes forward z and height stays 0. The pair 0.04, 0.04 tells the two rules apart:
// each axis is below 0.05, but the combined length is not.
TEST_P(DeadZone, TestsTheCombinedLengthNotEachAxis) {
  const StickCase& c = GetParam();
  Vector3 m = PetInput::StickToMovement(c.x, c.y);
  EXPECT_FLOAT_EQ(m.x, c.expected.x);
  EXPECT_FLOAT_EQ(m.y, 0.0f);
  EXPECT_FLOAT_EQ(m.z, c.expected.z);
}

// A length of exactly 0.05 passes, and values beyond the dead zone are neither rescaled nor
// clamped: the corner -1, 1 comes through whole although its length is about 1.41.
INSTANTIATE_TEST_SUITE_P(Sticks, DeadZone,
                         ::testing::Values(StickCase{0.03f, 0.03f, {0, 0, 0}},          // length 0.042: none
                                           StickCase{0.04f, 0.04f, {0.04f, 0, 0.04f}},  // length 0.057: unchanged
                                           StickCase{0.049f, 0.0f, {0, 0, 0}}, StickCase{0.0f, 0.05f, {0, 0, 0.05f}},
                                           StickCase{-1.0f, 1.0f, {-1, 0, 1}}));

class PetInputTest : public PetWorld {
 protected:
  void SetUp() override {
    PetWorld::SetUp();
    InputConfig c;
    // With controllers and the event pump off, a device on the test machine cannot mix with the
    // script.
    c.openControllers = false;
    c.listenToEventPump = false;
    input = std::make_unique<InputSystem>(world, c);
  }
  void TearDown() override {
    // The input system was built on the world, so it goes before the base class tears that down.
    input.reset();
    PetWorld::TearDown();
  }
  void Script(const std::string& text) {
    std::string error;
    auto s = InputScript::Parse(text, &error);
    // A fatal assertion leaves only this helper, so after a parse error the calling test carries
    // on without a script.
    ASSERT_TRUE(s) << error;
    input->InstallScript(std::move(s));
  }
  CatParts InputCat() { return MakeCat({.rigidbody = false, .withInput = true, .withStick = false}); }

  std::unique_ptr<InputSystem> input;
};

TEST_F(PetInputTest, TheStickDrivesTheCatThroughItsSmoothedInput) {
  Script("1 stick 0.5 -1\n");
  CatParts cat = InputCat();
  Frames(30);
  EXPECT_FLOAT_EQ(cat.pet->MoveInput().x, 0.5f);
  EXPECT_FLOAT_EQ(cat.pet->MoveInput().y, 0.0f);
  EXPECT_FLOAT_EQ(cat.pet->MoveInput().z, -1.0f);
}

TEST_F(PetInputTest, WithInputDisabledTheCatCoastsToAStopAndIgnoresButtons) {
  Script("1 stick 0 1\n20 press Action1 Action2\n");
  Floor();  // on the ground, so a jump would be allowed
  CatParts cat = InputCat();
  Frames(15);
  ASSERT_FLOAT_EQ(cat.pet->MoveInput().z, 1.0f);
  // Input goes off after 15 frames, ahead of the scripted press at 20. The 13 frames that follow
  // run past it, so the press arrives while input is disabled.
  cat.input->ToggleInput(false);
  Frames(3);
  EXPECT_GT(cat.pet->MoveInput().z, 0.0f);  // still running down
  EXPECT_LT(cat.pet->MoveInput().z, 1.0f);
  Frames(10);
  EXPECT_FLOAT_EQ(cat.pet->MoveInput().z, 0.0f);
  EXPECT_LE(cat.pet->JumpTime(), 0.0f);
  EXPECT_TRUE(sounds.empty());
}

TEST_F(PetInputTest, BothButtonsInOneFrameJumpFirstThenMeow) {
  // Seated, both actions reach the vehicle, which records their order.
  Script("3 press Action2 Action1\n");
  CatParts cat = InputCat();
  FakeVehicle* kart = MakeVehicle();
  Seat(cat, kart);
  Frames(5);
  std::vector<std::string> actions;
  for (auto& c : kart->Calls)
    if (c != "SetInput") actions.push_back(c);
  // SetInput calls were filtered out above because movement is passed to the vehicle as well and
  // would bury the two button actions.
  EXPECT_EQ(actions, (std::vector<std::string>{"Jump", "LocalHorn"}));
}

TEST_F(PetInputTest, HoldingJumpJumpsOnce) {
  Script("3 hold Action1\n");
  CatParts cat = InputCat();
  FakeVehicle* kart = MakeVehicle();
  Seat(cat, kart);
  Frames(30);
  EXPECT_EQ(std::count(kart->Calls.begin(), kart->Calls.end(), "Jump"), 1);
}

TEST_F(PetInputTest, IsJumpAnswersEvenWithInputDisabled) {
  Script("3 press Action1\n");
  Floor();
  CatParts cat = InputCat();
  cat.input->ToggleInput(false);
  bool seen = false;
  // IsJump() is sampled after every frame, so a press that shows for a single frame is not missed.
  for (int i = 0; i < 5; ++i) {
    Frames(1);
    seen = seen || cat.input->IsJump();
  }
  EXPECT_TRUE(seen);
  EXPECT_LE(cat.pet->JumpTime(), 0.0f);  // the cat itself did not jump
}

TEST_F(PetInputTest, MeowButtonMeows) {
  Script("3 press Action2\n");
  InputCat();
  Frames(5);
  // Comparing the whole list also rules out a second meow or any other sound.
  EXPECT_EQ(sounds, (std::vector<std::string>{"Cat_Meow"}));
}

}  // namespace
}  // namespace zb::game::testing

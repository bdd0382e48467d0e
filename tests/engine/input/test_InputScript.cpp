// Scripted input: the file format, frame timing and playback in a world.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/input/InputSystem.h"

using namespace zb;

namespace {

// Checks scripted input at three levels: parsing text, stepping a script by hand, and playing one
// inside a World. A parsed script stands before frame 1 and each BeginFrame moves it on by one, so
// the loops step to a frame and then read its axes and buttons. Bad input gives a null script,
// with the message in the string passed to Parse or in the log for Load. The configuration built
// here serves the World test and keeps controllers and pumped events out, leaving the script to
// supply the input.
InputConfig NoPads() {
  InputConfig c;
  c.openControllers = false;
  c.listenToEventPump = false;
  return c;
}

struct BadScript {
  const char* text;
  const char* error;  ///< expected part of the message
};

class MalformedScript : public ::testing::TestWithParam<BadScript> {};

TEST_P(MalformedScript, IsRejectedWithTheLine) {
  std::string error;
  EXPECT_EQ(InputScript::Parse(GetParam().text, &error), nullptr);
  // Matching a fragment leaves the rest of the wording free, and a failure prints the whole
  // message.
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MalformedScript,
    ::testing::Values(BadScript{"1 jump", "line 1: unknown command \"jump\""},
                      BadScript{"# ok\n\n2 press Jump", "line 3: unknown control \"Jump\""},
                      BadScript{"0 press Action1", "frame number from 1"},
                      BadScript{"-5 press Action1", "frame number"}, BadScript{"x press Action1", "frame number"},
                      BadScript{"1.5 press Action1", "frame number"},
                      BadScript{"99999999999 press Action1", "frame number"}, BadScript{"1", "missing command"},
                      BadScript{"1 stick 0.5", "two values"}, BadScript{"1 stick 0 2", "from -1 to 1"},
                      BadScript{"1 stick 0 nan", "from -1 to 1"}, BadScript{"1 stick 0 1e99", "from -1 to 1"},
                      BadScript{"1 stick 0 0.5x", "from -1 to 1"}, BadScript{"1 press", "needs a button"},
                      BadScript{"1 press LeftStickX", "an axis, not a button"},
                      BadScript{"1 axis Action1 1", "a button, not an axis"},
                      BadScript{"1 axis LeftStickY", "a control and a value"},
                      BadScript{"5 end\n6 press Action1", "line 2: command after \"end\""},
                      BadScript{"5 end now", "no arguments"}, BadScript{"1 as", "one device"},
                      BadScript{"1 as mouse", "unknown device \"mouse\""}, BadScript{"1 as pad touch", "one device"}));

TEST(InputScript, StandsForTheKeyboardUntilToldAnotherDevice) {
  auto s = InputScript::Parse("3 as pad\n5 as touch\n7 as keyboard\n");
  ASSERT_NE(s, nullptr);
  const InputDeviceKind expect[] = {InputDeviceKind::Keyboard, InputDeviceKind::Keyboard, InputDeviceKind::Gamepad,
                                    InputDeviceKind::Gamepad,  InputDeviceKind::Touch,    InputDeviceKind::Touch,
                                    InputDeviceKind::Keyboard};
  // A change applies from the very frame it names: frames 1 and 2 are keyboard, 3 and 4 pad, 5 and
  // 6 touch, and 7 keyboard again.
  for (int frame = 1; frame <= 7; ++frame) {
    s->BeginFrame();
    EXPECT_EQ(s->StandsFor(), expect[frame - 1]) << "frame " << frame;
  }
  // The device being imitated changes, but the script's own kind does not.
  EXPECT_EQ(s->Kind(), InputDeviceKind::Script);
}

TEST(InputScript, EmptyAndCommentOnlyScriptsAreValid) {
  auto s = InputScript::Parse("# nothing yet\n   \n\t# still nothing\r\n");
  ASSERT_NE(s, nullptr);
  // With no commands there is nothing to wait for, so the script is finished before its first
  // frame.
  EXPECT_TRUE(s->Finished());
}

TEST(InputScript, CommandsTakeEffectOnTheirFrame) {
  auto s = InputScript::Parse(
      "# a short walk\n"
      "3 stick 0.5 1      # trailing comment\n"
      "5 press Action1\n"
      "5 press Action2\n"
      "8 hold Action1\n"
      "10 release Action1\n"
      "12 axis LeftStickX -0.25\n"
      "14 stick 0 0\n");
  ASSERT_NE(s, nullptr);
  struct Expect {
    int64_t frame;
    float x, y;
    bool down1, held1, down2;
  };
  // A press lasts one frame: down and held on 5, neither on 6. A hold is down on 8, only held on
  // 9, and ends with the release on 10. The axis command on 12 changes X and leaves Y at 1 from
  // frame 3.
  const Expect table[] = {
      {1, 0, 0, false, false, false},       {2, 0, 0, false, false, false},   {3, 0.5f, 1, false, false, false},
      {4, 0.5f, 1, false, false, false},    {5, 0.5f, 1, true, true, true},   {6, 0.5f, 1, false, false, false},
      {8, 0.5f, 1, true, true, false},      {9, 0.5f, 1, false, true, false}, {10, 0.5f, 1, false, false, false},
      {12, -0.25f, 1, false, false, false}, {14, 0, 0, false, false, false},
  };
  // Rows must be in ascending order, because a script only steps forward. Frames without a row,
  // such as 7 and 11, are still stepped through.
  for (const Expect& e : table) {
    while (s->Frame() < e.frame) s->BeginFrame();
    SCOPED_TRACE("frame " + std::to_string(e.frame));
    EXPECT_FLOAT_EQ(s->GetAxis("LeftStickX"), e.x);
    EXPECT_FLOAT_EQ(s->GetAxis("LeftStickY"), e.y);
    EXPECT_EQ(s->GetButtonDown("Action1"), e.down1);
    EXPECT_EQ(s->GetButton("Action1"), e.held1);
    EXPECT_EQ(s->GetButtonDown("Action2"), e.down2);
  }
  EXPECT_TRUE(s->Finished());
}

TEST(InputScript, PressesOnConsecutiveFramesCountEachTime) {
  auto s = InputScript::Parse("1 press Action1\n2 press Action1\n3 hold Action1\n4 press Action1\n");
  ASSERT_NE(s, nullptr);
  // Each frame must report a new press although the button was down on the frame before, including
  // the press on 4 that follows the hold on 3.
  for (int f = 1; f <= 4; ++f) {
    s->BeginFrame();
    EXPECT_TRUE(s->GetButtonDown("Action1")) << "frame " << f;
  }
  // The press on frame 4 also ends the hold begun on frame 3, so on frame 5 the button is up
  // without a release command.
  s->BeginFrame();
  EXPECT_FALSE(s->GetButton("Action1"));
  EXPECT_TRUE(s->Finished());
}

TEST(InputScript, OutOfOrderLinesAreSortedByFrame) {
  // Walking the lines in text order would wait for frame 4 before reaching the command for frame
  // 2.
  auto s = InputScript::Parse("4 stick 0 -1\n2 stick 0 1\n");
  ASSERT_NE(s, nullptr);
  s->BeginFrame();
  s->BeginFrame();
  EXPECT_FLOAT_EQ(s->GetAxis("LeftStickY"), 1.0f);
  s->BeginFrame();
  s->BeginFrame();
  EXPECT_FLOAT_EQ(s->GetAxis("LeftStickY"), -1.0f);
}

TEST(InputScript, EndMarksTheLastFrame) {
  auto s = InputScript::Parse("2 press Action1\n50 end\n");
  ASSERT_NE(s, nullptr);
  // The end command stretches the script well past its last press on frame 2.
  EXPECT_EQ(s->LastFrame(), 50);
  // This makes 49 steps and stops on frame 49, one short of the end. The next step reaches 50 and
  // finishes the script.
  for (int f = 1; f < 50; ++f) s->BeginFrame();
  EXPECT_FALSE(s->Finished());
  s->BeginFrame();
  EXPECT_TRUE(s->Finished());
}

TEST(InputScript, LoadReportsTheFileAndLine) {
  const auto dir = std::filesystem::temp_directory_path() / ("zb_input_script_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "adir");
  {
    // Each temporary stream is closed at the end of its statement, so the files are complete
    // before Load opens them.
    std::ofstream(dir / "good.txt") << "1 stick 1 0\n";
    std::ofstream(dir / "bad.txt") << "1 stick 1 0\n2 wiggle\n";
    // Saved by an editor that writes a UTF-8 byte-order mark first.
    std::ofstream(dir / "bom.txt", std::ios::binary) << "\xEF\xBB\xBF"
                                                     << "1 press Action1\n";
  }
  struct Case {
    const char* file;
    bool loads;
    const char* logged;  ///< expected in an error line, or null
  };
  const Case cases[] = {
      {"good.txt", true, nullptr},
      {"bom.txt", true, nullptr},
      {"bad.txt", false, "bad.txt: line 2: unknown command \"wiggle\""},
      {"missing.txt", false, "missing.txt: no such file"},
      // A directory opens and reads as an empty, valid script: it must not.
      {"adir", false, "adir: is a directory, not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // A fresh capture for each case keeps one file's error from satisfying the check for another.
    LogCapture log;
    auto script = InputScript::Load(dir / c.file);
    EXPECT_EQ(script != nullptr, c.loads);
    if (c.logged) {
      EXPECT_TRUE(log.Contains(c.logged, LogLevel::Error));
    }
  }
  // Loading without an error is not enough, since a reader could drop the first line along with
  // the mark. Playing frame 1 shows that its press survived.
  auto bom = InputScript::Load(dir / "bom.txt");
  ASSERT_NE(bom, nullptr);
  bom->BeginFrame();
  EXPECT_TRUE(bom->IsHeld(InputControl::Action1)) << "the first line after the mark is read";
  std::filesystem::remove_all(dir);
}

TEST(InputScript, OversizedFilesAreRefused) {
  // The text is one long comment, which would be valid at a smaller size, so its length is the
  // only reason to refuse it.
  std::string big(InputScript::kMaxFileBytes + 10, '#');
  std::string error;
  EXPECT_EQ(InputScript::Parse(big, &error), nullptr);
  EXPECT_NE(error.find("larger than"), std::string::npos);
}

/// Reads the controls every Update, as the cat's input reader does.
class Recorder : public Behaviour {
 public:
  struct Sample {
    int64_t frame;
    float y;
    bool jump;
  };
  std::vector<Sample> samples;
  void Update() override {
    samples.push_back({Time::FrameCount(), Input::GetAxis("LeftStickY"), Input::GetButtonDown("Action1")});
  }
};

TEST(InputScript, PlaysBackInAWorldFrameByFrame) {
  World world;
  InputSystem input(world, NoPads());
  input.InstallScript(InputScript::Parse("1 stick 0 1\n3 press Action1\n4 stick 0 0\n"));
  auto* rec = world.CreateGameObject("Reader")->AddComponent<Recorder>();
  // The test never steps the script itself: running the world's frames does that.
  for (int i = 0; i < 5; ++i) world.Frame(1.0f / 30.0f);
  ASSERT_EQ(rec->samples.size(), 5u);
  for (auto& s : rec->samples) {
    SCOPED_TRACE("frame " + std::to_string(s.frame));
    // The sample for frame 1 must already read 1, so the script has to advance before Update runs.
    // It also ties the world's frame count to the script's, both starting at 1: Y drops to 0 on
    // frame 4 and the press is seen on 3 alone.
    EXPECT_EQ(s.y, s.frame < 4 ? 1.0f : 0.0f);
    EXPECT_EQ(s.jump, s.frame == 3);
  }
  EXPECT_TRUE(input.Script()->Finished());
}

}  // namespace

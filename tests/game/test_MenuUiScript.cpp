// The scripted-click format used by end-to-end runs.
#include <gtest/gtest.h>

#include "game/ui/menu/UiScript.h"
#include "test_MenuFixture.h"

using namespace zb::game;

TEST(UiScriptParse, ReadsCommandsQuotedArgumentsAndTheRestOfTheLine) {
  std::vector<UiScript::Command> c;
  std::string err;
  ASSERT_TRUE(
      UiScript::Parse("# comment\n\nclick A/B\ntype A/Input  hello there \nclickin A/List \"E2E Kitchen\" Join\n"
                      "fieldis A/Input\nkeyboard  you idiot\nwait 1.5\n",
                      "s.txt", c, err))
      << err;
  ASSERT_EQ(c.size(), 6u);
  EXPECT_EQ(c[0].line, 3);
  EXPECT_EQ(c[0].args, (std::vector<std::string>{"A/B"}));
  // The last argument takes the rest of the line, trimmed at both ends, so "  hello there "
  // arrives as "hello there" with its inner space kept.
  EXPECT_EQ(c[1].args, (std::vector<std::string>{"A/Input", "hello there"}));
  // Quotes hold an argument with a space together; without them "E2E" and "Kitchen" would fall
  // into separate arguments.
  EXPECT_EQ(c[2].args, (std::vector<std::string>{"A/List", "E2E Kitchen", "Join"}));
  EXPECT_EQ(c[3].args, (std::vector<std::string>{"A/Input"}));
  EXPECT_EQ(c[4].args, (std::vector<std::string>{"you idiot"}));
  EXPECT_EQ(c[5].op, "wait");
}

TEST(UiScriptParse, AByteOrderMarkBeforeTheFirstCommandIsSkipped) {
  std::vector<UiScript::Command> c;
  std::string err;
  ASSERT_TRUE(
      UiScript::Parse("\xEF\xBB\xBF"
                      "click A/B\n",
                      "s.txt", c, err))
      << err;
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].op, "click");
}

TEST(UiScriptParse, ErrorsNameTheFileAndLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The good first line does not save the text: one bad line makes the whole parse return false.
  // "clickin A B" fails because it has two of its three arguments.
  for (Case k : {Case{"click A\npress B\n", "s.txt: line 2: unknown command \"press\""},
                 Case{"clickin A B\n", "s.txt: line 1: \"clickin\" needs 3 argument(s)"},
                 Case{"type\n", "s.txt: line 1: \"type\" needs 2 argument(s)"}}) {
    std::vector<UiScript::Command> c;
    std::string err;
    EXPECT_FALSE(UiScript::Parse(k.text, "s.txt", c, err));
    EXPECT_EQ(err, k.error);
  }
}

namespace {
class UiScriptRun : public zb::game::testing::MenuFixture {
 protected:
  // Parses the text, hands the commands to the world and steps it. The returned script can be
  // stepped further with Frames, as the pause test does.
  UiScript* Run(const std::string& text, int frames) {
    std::vector<UiScript::Command> c;
    std::string err;
    EXPECT_TRUE(UiScript::Parse(text, "s.txt", c, err)) << err;
    UiScript* s = UiScript::Install(world, std::move(c));
    Frames(frames);
    return s;
  }
};
}  // namespace

TEST_F(UiScriptRun, AbsentFailsAtOnceWhileThePathIsShownAndPassesWhenItIsNot) {
  LoadMenu();
  UiScript* passes = Run("absent Menu/Canvas/Character\nabsent Menu/Nowhere\nwaitfor Menu/Canvas/Start\n", 5);
  EXPECT_TRUE(passes->Finished());
  EXPECT_FALSE(passes->Failed());

  UiScript* fails = Run("absent Menu/Canvas/Start\nwaitfor Menu/Canvas/Start\n", 5);
  EXPECT_TRUE(fails->Failed()) << "no waiting: the start screen is shown now";
  // The index stays on the command that failed, so the waitfor after it was never reached.
  EXPECT_EQ(fails->NextCommand(), 0u);
}

TEST_F(UiScriptRun, ACommandTimesOutWhileTheGameIsPausedAndAWaitDoesNotRunOn) {
  LoadMenu();
  zb::Time::SetTimeScale(0);
  // The timeout has to run on unscaled time: 45 frames are 1.5 s, past the limit of 1 s, though
  // the time scale is 0.
  UiScript* stuck = Run("timeout 1\nwaitfor Menu/Nowhere\n", 45);  // 1.5 s of frames
  EXPECT_TRUE(stuck->Failed()) << "a paused game must not hold a script forever";
  UiScript* waiting = Run("wait 0.5\n", 45);
  EXPECT_FALSE(waiting->Finished()) << "wait counts game time, which stands still";
  zb::Time::SetTimeScale(1);
  // With the scale back at 1, 20 frames of 1/30 s give about 0.67 s of game time, enough for the
  // wait of 0.5.
  Frames(20);
  EXPECT_TRUE(waiting->Finished());
  EXPECT_FALSE(waiting->Failed());
}

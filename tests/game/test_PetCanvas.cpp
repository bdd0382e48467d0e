// Name tags and chat bubbles: scale and hiding by distance, the bubble's
// three lines and its clear 5 s after the last, no tag over the own cat.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/render/TextMesh.h"
#include "game/multiplayer/ChatMenu.h"
#include "game/multiplayer/ChatText.h"
#include "game/multiplayer/PetCanvas.h"
#include "game/pet/PetController.h"
#include "test_MenuFixture.h"

using namespace zb;
using namespace zb::game;
using namespace zb::game::testing;

// Calls the static rules of PetCanvas directly with numbers, then runs the component itself in the
// menu fixture's world. The rule tests cover size, fade, message keeping and line wrapping, and
// need no scene. The component tests get their tag either from MakeTag, which wires one by hand,
// or from AttachTo and PetCanvasAttacher, which tag a real cat. Time passes only through
// RunSeconds and Frames, so the bubble's clearing can be checked just before and just after its
// limit.
TEST(PetCanvasRules, TheTagKeepsAReadableHeightOnScreenAtEveryDistance) {
  // The scale the tag gets, projected back: the line's height in pixels.
  auto drawnPixels = [](float distance, float screenHeight) {
    // The 60 degree view and the 0.16 line height are repeated in the inverse below; change both
    // places together, or the projected height no longer matches the scale.
    const float s = PetCanvas::ScaleForPixels(PetCanvas::PixelHeightAt(distance, screenHeight), distance, 60.0f,
                                              screenHeight, 0.16f);
    // A 60 degree view spans 2 * d * tan(30) units at distance d. At d = 2 that is about 2.31
    // units, so a line of 0.16 at scale 1 would cover about 50 of 720 pixels.
    return 0.16f * s / (2.0f * distance * std::tan(30.0f * 3.14159265f / 180.0f)) * screenHeight;
  };
  for (float distance : {0.8f, 1.5f, 3.0f, 8.0f, 20.0f, 40.0f}) {
    const float px = drawnPixels(distance, 720);
    EXPECT_GE(px, 13.9f) << distance;
    EXPECT_LE(px, 24.1f) << distance;
  }
  EXPECT_GT(drawnPixels(2, 720), drawnPixels(20, 720)) << "closer is a little bigger";
  EXPECT_NEAR(drawnPixels(2, 1440), 2 * drawnPixels(2, 720), 0.01f) << "in proportion on a taller screen";
  // Proportion alone would give two thirds of the height at 720, so the minimum has to hold in
  // real pixels on a short screen.
  EXPECT_GE(drawnPixels(40, 480), 13.9f) << "never smaller than readable";
}

TEST(PetCanvasRules, TheTagFadesFarOffAndTheNameHidesRightNextToTheLocalCat) {
  EXPECT_FLOAT_EQ(PetCanvas::AlphaAt(5), 1.0f);
  EXPECT_FLOAT_EQ(PetCanvas::AlphaAt(PetCanvas::kFadeFrom), 1.0f);
  // The midpoint is worked out from the two constants, so the fade distances can be retuned
  // without touching this test.
  EXPECT_FLOAT_EQ(PetCanvas::AlphaAt((PetCanvas::kFadeFrom + PetCanvas::kFadeTo) / 2), 0.5f);
  EXPECT_FLOAT_EQ(PetCanvas::AlphaAt(PetCanvas::kFadeTo), 0.0f);
  EXPECT_FALSE(PetCanvas::NameVisibleAt(1.0f));
  // Exactly 1.5 still hides the name; the limit belongs to the hidden side.
  EXPECT_FALSE(PetCanvas::NameVisibleAt(1.5f));
  EXPECT_TRUE(PetCanvas::NameVisibleAt(1.51f));
}

TEST(PetCanvasRules, TheBubbleKeepsTwoEarlierMessagesTrimmed) {
  using V = std::vector<std::string>;
  EXPECT_EQ(PetCanvas::KeepMessages({}, " hi "), V{"hi"});
  EXPECT_EQ(PetCanvas::KeepMessages({"a", "b"}, "c"), (V{"a", "b", "c"}));
  // Three messages is the most the bubble holds: adding "d" pushes out "a", the oldest, and the
  // order of the rest stays.
  EXPECT_EQ(PetCanvas::KeepMessages({"a", "b", "c"}, "d"), (V{"b", "c", "d"}));
  EXPECT_EQ(PetCanvas::KeepMessages({"a"}, "   "), V{"a"}) << "a blank line adds nothing";
}

TEST(PetCanvasRules, BubbleLinesWrapToANarrowColumnAndEndInAnEllipsis) {
  const std::string ell = "\xE2\x80\xA6";
  const ChatMeasure width = ChatMeasureAt(1);  // in line heights, as the bubble measures
  // Keeps empty pieces and pushes the rest after the last newline, so even an empty text gives one
  // line and lines.back() has something to read.
  auto split = [](const std::string& bubble) {
    std::vector<std::string> out;
    size_t s = 0;
    for (size_t e; (e = bubble.find('\n', s)) != std::string::npos; s = e + 1) out.push_back(bubble.substr(s, e - s));
    out.push_back(bubble.substr(s));
    return out;
  };
  const std::string sentence = "the quick brown fox jumps over the lazy dog and runs off";
  struct Case {
    std::vector<std::string> messages;
    // May name fewer lines than the bubble has; only the leading ones are compared. In the "old"
    // case this shows that the earlier message was dropped whole.
    std::vector<std::string> startsWith;  ///< the lines begin so, in order
    size_t lines;
    bool ellipsis;
  } cases[] = {
      {{"a", "b", "c"}, {"a", "b", "c"}, 3, false},
      {{sentence}, {"the quick"}, 2, false},
      {{std::string(70, 'x')}, {"xxxx", "xxxx", "xxxx"}, 3, false},  // no space to break at
      // Earlier messages only while they fit whole; the newest is at the bottom.
      {{"one two", "eight", "nine"}, {"one two", "eight", "nine"}, 3, false},
      {{"old", std::string(100, 'y')}, {"yyyy"}, 4, false},
      {{std::string(200, 'z')}, {"zzzz", "zzzz", "zzzz", "zzzz"}, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.messages.back());
    std::vector<std::string> lines = split(PetCanvas::LayoutBubble(c.messages));
    // Must stop the test on a mismatch, because the loop below indexes lines by the expected
    // starts.
    ASSERT_EQ(lines.size(), c.lines);
    // A search backwards from position 0 can match only at the start, so a result of 0 means the
    // line begins with the expected text.
    for (size_t k = 0; k < c.startsWith.size(); ++k) EXPECT_EQ(lines[k].rfind(c.startsWith[k], 0), 0u) << lines[k];
    for (const std::string& l : lines) EXPECT_LE(width(l), PetCanvas::kBubbleWidth) << l;
    // The ellipsis is three bytes in UTF-8. The size check comes first because size() - 3 would
    // wrap around on a short line such as "c".
    EXPECT_EQ(lines.back().size() >= 3 && lines.back().substr(lines.back().size() - 3) == ell, c.ellipsis);
  }
  // A bubble of wide Cyrillic letters breaks sooner than one of narrow Latin ones.
  std::string wide, narrow;
  // Both strings hold 40 letters and no space, so each bubble has to break inside the run if it
  // breaks at all.
  for (int i = 0; i < 40; ++i) wide += "\xD0\x96", narrow += "i";
  EXPECT_GT(split(PetCanvas::LayoutBubble({wide})).size(), split(PetCanvas::LayoutBubble({narrow})).size());
}

namespace {
class PetCanvasTest : public MenuFixture {
 protected:
  /// A tag with a two-layer bubble, forced active (outside a room it hides
  /// itself; the bubble works the same either way).
  PetCanvas* MakeTag() {
    Scene& s = world.ActiveScene();
    // Stays dormant until the name text and both layers are assigned, so the tag wakes with its
    // references in place.
    GameObject* go = world.CreateDormant(s, "Tag");
    PetCanvas* tag = go->AddComponent<PetCanvas>();
    tag->TxtNickname = world.CreateDormant(s, "Name", go->transform())->AddComponent<TextMesh>();
    tag->TxtMeshChat = {world.CreateDormant(s, "Back", go->transform())->AddComponent<TextMesh>(),
                        world.CreateDormant(s, "Face", go->transform())->AddComponent<TextMesh>()};
    world.Awaken(go);
    go->SetActive(true);
    return tag;
  }
};
}  // namespace

TEST_F(PetCanvasTest, FourLinesLeaveTheLastThreeAndTheBubbleClearsFiveSecondsAfterTheFourth) {
  PetCanvas* tag = MakeTag();
  for (const char* l : {"one", "two", "three"}) {
    tag->ShowBubble(l);
    RunSeconds(1.0f);
  }
  // The clear time counts from this line. At the 4.9 s check "two" has been up for 6.9 s and still
  // stands, so a new line restarts the wait for the whole bubble.
  tag->ShowBubble("four");
  EXPECT_EQ(tag->BubbleText(), "two\nthree\nfour");
  EXPECT_EQ(tag->TxtMeshChat[0]->text(), tag->TxtMeshChat[1]->text()) << "every layer shows the same text";
  RunSeconds(4.9f);
  EXPECT_EQ(tag->BubbleText(), "two\nthree\nfour");
  // Brings the wait to 5.1 s, just past the limit.
  RunSeconds(0.2f);
  EXPECT_EQ(tag->BubbleText(), "");
  EXPECT_FALSE(tag->BubbleTimerRunning());
}

TEST_F(PetCanvasTest, OutsideARoomTheTagHidesItself) {
  Scene& s = world.ActiveScene();
  GameObject* cat = world.CreateDormant(s, "Cat");
  cat->AddComponent<PetController>();
  world.Awaken(cat);
  PetCanvas* tag = PetCanvas::AttachTo(cat->GetComponent<PetController>());
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->Controller(), cat->GetComponent<PetController>());
  EXPECT_NE(tag->TxtNickname.Get(), nullptr) << "the prefab's name text";
  EXPECT_EQ(tag->TxtMeshChat.size(), 2u) << "the prefab's two bubble layers";
  EXPECT_FALSE(tag->gameObject()->activeSelf());
}

TEST_F(PetCanvasTest, NoTagOverTheOwnCatAndTheOwnLinesNeverBubble) {
  // A room must exist here, otherwise the tag would hide for lack of one and the test would say
  // nothing about the own cat.
  net::Network::SetOfflineMode(true);
  net::Network::CreateRoom("", {});
  Scene& s = world.ActiveScene();
  GameObject* cat = world.CreateDormant(s, "Cat");
  cat->AddComponent<PetController>();
  world.Awaken(cat);
  GameObject* attacher = world.CreateGameObject("NameTags");
  attacher->AddComponent<PetCanvasAttacher>();
  Frames(1);
  // The flag takes in inactive objects; the tag is expected to be hidden already.
  PetCanvas* tag = cat->GetComponentInChildren<PetCanvas>(true);
  ASSERT_NE(tag, nullptr) << "the attacher tags every cat";
  EXPECT_FALSE(tag->gameObject()->activeSelf()) << "the own cat (offline every cat is) shows no tag";
  // Gives the attacher a second pass over a cat that already has its tag.
  Frames(1);
  EXPECT_EQ(cat->GetComponentsInChildren<PetCanvas>(true).size(), 1u) << "one tag per cat";
  // Shown by force, so that an empty bubble below comes from the sender and not from a hidden tag.
  tag->gameObject()->SetActive(true);
  tag->OnEvent(ChatMenu::EV_CHAT, net::Value(net::ObjectArray{net::Value("me")}),
               net::Network::LocalPlayer()->ActorNumber);
  EXPECT_EQ(tag->BubbleText(), "");
}

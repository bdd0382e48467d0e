// Name tags and chat bubbles: scale and hiding by distance, the bubble's
// three lines and its clear 5 s after the last, no tag over the own cat.
#include <gtest/gtest.h>

#include "engine/render/TextMesh.h"
#include "game/multiplayer/ChatMenu.h"
#include "game/multiplayer/PetCanvas.h"
#include "game/pet/PetController.h"
#include "test_MenuFixture.h"

using namespace zb;
using namespace zb::game;
using namespace zb::game::testing;

TEST(PetCanvasRules, TagScaleFollowsTheSquaredDistance) {
  struct Case {
    float d2, scale;
  };
  for (Case c : {Case{0.5f, 0.25f}, Case{4, 0.25f}, Case{16, 0.25f}, Case{36, 0.5625f}, Case{48, 0.75f}, Case{63.9f, 63.9f / 64},
                 Case{64, 1}, Case{400, 1}})
    EXPECT_FLOAT_EQ(PetCanvas::ScaleForDistanceSq(c.d2), c.scale) << "d2 = " << c.d2;
}

TEST(PetCanvasRules, TheNameHidesRightNextToTheLocalCat) {
  EXPECT_FALSE(PetCanvas::NameVisibleAt(1.0f));
  EXPECT_FALSE(PetCanvas::NameVisibleAt(1.5f));
  EXPECT_TRUE(PetCanvas::NameVisibleAt(1.51f));
  EXPECT_FLOAT_EQ(PetCanvas::ScaleForDistanceSq(1.51f), 0.25f) << "it reappears at the smallest scale";
}

TEST(PetCanvasRules, TheBubbleKeepsTwoEarlierLinesTrimmed) {
  EXPECT_EQ(PetCanvas::ComposeBubble("", " hi "), "hi");
  EXPECT_EQ(PetCanvas::ComposeBubble("a", "b"), "a\nb");
  EXPECT_EQ(PetCanvas::ComposeBubble("a\nb", "c"), "a\nb\nc");
  EXPECT_EQ(PetCanvas::ComposeBubble("a\nb\nc", "d"), "b\nc\nd");
  EXPECT_EQ(PetCanvas::ComposeBubble("  a \n", "d"), "a\nd") << "blank lines go";
  EXPECT_EQ(PetCanvas::ComposeBubble("a\n\n", "d"), "d") << "three lines, the oldest dropped, the blank ones skipped";
}

namespace {
class PetCanvasTest : public MenuFixture {
 protected:
  /// A tag with a two-layer bubble, forced active (outside a room it hides
  /// itself; the bubble works the same either way).
  PetCanvas* MakeTag() {
    Scene& s = world.ActiveScene();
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
  tag->ShowBubble("four");
  EXPECT_EQ(tag->BubbleText(), "two\nthree\nfour");
  EXPECT_EQ(tag->TxtMeshChat[0]->text(), tag->TxtMeshChat[1]->text()) << "every layer shows the same text";
  RunSeconds(4.9f);
  EXPECT_EQ(tag->BubbleText(), "two\nthree\nfour");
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
  EXPECT_FALSE(tag->gameObject()->activeSelf());
}

TEST_F(PetCanvasTest, NoTagOverTheOwnCatAndTheOwnLinesNeverBubble) {
  net::Network::SetOfflineMode(true);
  net::Network::CreateRoom("", {});
  Scene& s = world.ActiveScene();
  GameObject* cat = world.CreateDormant(s, "Cat");
  cat->AddComponent<PetController>();
  world.Awaken(cat);
  GameObject* attacher = world.CreateGameObject("NameTags");
  attacher->AddComponent<PetCanvasAttacher>();
  Frames(1);
  PetCanvas* tag = cat->GetComponentInChildren<PetCanvas>(true);
  ASSERT_NE(tag, nullptr) << "the attacher tags every cat";
  EXPECT_FALSE(tag->gameObject()->activeSelf()) << "the own cat (offline every cat is) shows no tag";
  Frames(1);
  EXPECT_EQ(cat->GetComponentsInChildren<PetCanvas>(true).size(), 1u) << "one tag per cat";
  tag->gameObject()->SetActive(true);
  tag->OnEvent(ChatMenu::EV_CHAT, net::Value(net::ObjectArray{net::Value("me")}), net::Network::LocalPlayer()->ActorNumber);
  EXPECT_EQ(tag->BubbleText(), "");
}

// The real "Menu" scene, clicked through headless: start screen, character
// menu, single-player dialog, back buttons, keyboard and pad navigation.
#include <gtest/gtest.h>

#include "engine/ui/Button.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Label.h"
#include "game/multiplayer/MenuLocalHostGame.h"
#include "game/progression/GameSettings.h"
#include "game/ui/menu/MenuCharacter.h"
#include "game/ui/menu/MenuNavigator.h"
#include "test_MenuFixture.h"

using namespace zb;
using namespace zb::game;
using namespace zb::game::testing;

namespace {
// Common start of the widget paths below, which Find looks up in the active scene.
const std::string C = "Menu/Canvas";

// Adds nothing to MenuFixture; it gives these tests a suite name of their own.
class MenuFlowTest : public MenuFixture {};
}  // namespace

TEST_F(MenuFlowTest, OpensOnTheStartScreenWithTheCharacterMenuHiddenAndNothingConnected) {
  LoadMenu();
  EXPECT_TRUE(Active(C + "/Start"));
  EXPECT_FALSE(Active(C + "/Character"));
  EXPECT_FALSE(Active(C + "/Browser"));
  EXPECT_FALSE(Active(C + "/LocalHost"));
  EXPECT_FALSE(net::Network::IsConnected());
  EXPECT_FALSE(Active("MessageBox")) << "the networking set-up closes the box";
  EXPECT_FLOAT_EQ(Time::TimeScale(), 1.0f);
}

TEST_F(MenuFlowTest, SinglePlayerGoesThroughTheCharacterMenuAndTheDialogIntoTheLevel) {
  LoadMenu();
  // ClickPath returns false when the widget is missing, not selectable or cannot be hit, so the
  // test stops at the step that failed. After a click it runs three frames, which is why the new
  // screen can be checked at once.
  ASSERT_TRUE(ClickPath(C + "/Start/Singleplayer"));
  EXPECT_FALSE(Active(C + "/Start"));
  ASSERT_TRUE(Active(C + "/Character"));
  EXPECT_TRUE(net::Network::OfflineMode());
  EXPECT_EQ(Get<Label>(C + "/Character/Card/TxtMode")->text(), "Singleplayer");
  EXPECT_TRUE(Active(C + "/Character/Card/Select")) << "offline: the select button shows";

  ASSERT_TRUE(ClickPath(C + "/Character/Card/Select"));
  ASSERT_TRUE(Active(C + "/LocalHost"));
  EXPECT_TRUE(Active(C + "/Character")) << "the character menu stays beneath the dialog";
  auto* humans = Get<Dropdown>(C + "/LocalHost/Card/Humans/Dropdown");
  ASSERT_NE(humans, nullptr);
  EXPECT_EQ(humans->Options, (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6"}));
  // SetValue takes an index. The options start at "0", so index 5 is also the text "5", and the
  // count is stored at once, before Create is pressed.
  humans->SetValue(5);
  EXPECT_EQ(GameSettings::Temp::HumanCount(), 5);
  ASSERT_TRUE(ClickPath(C + "/LocalHost/Card/Modes/Time"));
  ASSERT_TRUE(ClickPath(C + "/LocalHost/Card/Create"));

  ASSERT_TRUE(net::Network::InRoom());
  const net::Room* room = net::Network::CurrentRoom();
  // The Time button pressed above is what should put mode 1 into the room's properties.
  EXPECT_EQ(net::ValueAsInt(room->CustomProperties.Find("mode")), 1);
  EXPECT_EQ(*net::ValueAsString(room->CustomProperties.Find("name")), "");
  EXPECT_EQ(net::ValueAsString(room->CustomProperties.Find("pw"))->size(), 32u) << "the placeholder password is hashed";
  // The offline room has one place and is not listed, since nobody else can join it.
  EXPECT_EQ(room->MaxPlayers, 1);
  EXPECT_FALSE(room->IsVisible);
  // The fixture records the scene name instead of loading it. The level's session therefore never
  // starts, and the room and the held message queue can be examined as the menu left them.
  EXPECT_EQ(loads, (std::vector<std::string>{"Smith1"}));
  EXPECT_FALSE(net::Network::IsMessageQueueRunning()) << "held until the level's session resumes it";
  EXPECT_EQ(net::ValueAsInt(net::Network::LocalPlayerProperties().Find("lvl")),
            GameSettings::Experience::CurrentLevelBoosted());
}

TEST_F(MenuFlowTest, BackAndCloseButtonsReturnToTheScreenBefore) {
  LoadMenu();
  ASSERT_TRUE(ClickPath(C + "/Start/Singleplayer"));
  ASSERT_TRUE(ClickPath(C + "/Character/Card/Select"));
  // Each button goes back one screen: Close leaves the dialog for the character menu, and Back
  // leaves that for the start screen.
  ASSERT_TRUE(ClickPath(C + "/LocalHost/Card/Close"));
  EXPECT_FALSE(Active(C + "/LocalHost"));
  EXPECT_TRUE(Active(C + "/Character"));
  ASSERT_TRUE(ClickPath(C + "/Character/Card/Back"));
  EXPECT_FALSE(Active(C + "/Character"));
  EXPECT_TRUE(Active(C + "/Start"));
}

TEST_F(MenuFlowTest, WhileMultiplayerIsStillConnectingTheSelectButtonIsHidden) {
  LoadMenu();
  // The address has to be set before the click, because pressing Multiplayer begins the
  // connection. With no answer, the client is still connecting when the checks run.
  net::Network::SetServerAddress("127.0.0.1", 9);  // nothing answers there
  ASSERT_TRUE(ClickPath(C + "/Start/Multiplayer"));
  ASSERT_TRUE(Active(C + "/Character"));
  EXPECT_FALSE(net::Network::OfflineMode());
  EXPECT_EQ(Get<Label>(C + "/Character/Card/TxtMode")->text(), "Multiplayer");
  EXPECT_FALSE(Active(C + "/Character/Card/Select"));
  ASSERT_TRUE(Active(C + "/Character/Card/Connection")) << "the player is told what the wait is for";
  EXPECT_EQ(Get<Label>(C + "/Character/Card/Connection")->text(), "Connecting...");
  ASSERT_TRUE(ClickPath(C + "/Character/Card/Back"));
  EXPECT_TRUE(Active(C + "/Start"));
  EXPECT_FALSE(net::Network::IsConnected()) << "the start screen always comes up disconnected";

  // Shown with no connection attempt running (a failed one, say): no false hope.
  Find(C + "/Start")->SetActive(false);
  // Show is called directly, bypassing the Multiplayer button that would start a connection. The
  // client stays disconnected, so the hint must say so rather than "Connecting...".
  Get<MenuCharacter>(C + "/Character")->Show();
  Frames(1);
  EXPECT_FALSE(Active(C + "/Character/Card/Select"));
  EXPECT_EQ(Get<Label>(C + "/Character/Card/Connection")->text(), "Not connected.");

  // Offline, the select button is back and the hint gone.
  net::Network::SetOfflineMode(true);
  // One frame is enough, without another Show: the menu follows the network state in its update.
  Frames(1);
  EXPECT_TRUE(Active(C + "/Character/Card/Select"));
  EXPECT_FALSE(Active(C + "/Character/Card/Connection"));
}

TEST_F(MenuFlowTest, TheStickMovesBetweenReachableButtonsAndTheActionButtonsPressAndGoBack) {
  LoadMenu();
  auto* nav = Get<MenuNavigator>(C);
  ASSERT_NE(nav, nullptr);
  // Negative y is down. With nothing selected yet, the first push selects a control and does not
  // step past it; the second push moves on to Multiplayer.
  nav->Move({0, -1});
  ASSERT_NE(nav->Selected(), nullptr);
  EXPECT_EQ(nav->Selected()->gameObject()->name, "Singleplayer") << "the first push picks the top-left control";
  nav->Move({0, -1});
  EXPECT_EQ(nav->Selected()->gameObject()->name, "Multiplayer");
  // Back up to Singleplayer, so that Activate presses that button and opens the character menu
  // without a connection attempt.
  nav->Move({0, 1});
  nav->Activate();
  Frames(1);
  ASSERT_TRUE(Active(C + "/Character"));
  Frames(1);
  // The start screen's buttons are gone from reach; only this screen's count.
  for (Widget* w : nav->Reachable()) EXPECT_NE(w->gameObject()->transform()->parent()->gameObject()->name, "Start");
  // Going back from the character menu should have the same result as clicking its Back button.
  nav->GoBack();
  Frames(2);
  EXPECT_TRUE(Active(C + "/Start"));
}

// The character menu stays active beneath the dialog, so being active is not enough for a control
// to be reachable; it has to belong to the dialog on top.
TEST_F(MenuFlowTest, ADialogKeepsTheNavigationToItself) {
  LoadMenu();
  ASSERT_TRUE(ClickPath(C + "/Start/Singleplayer"));
  ASSERT_TRUE(ClickPath(C + "/Character/Card/Select"));
  Frames(1);
  auto* nav = Get<MenuNavigator>(C);
  std::vector<Widget*> reach = nav->Reachable();
  // An empty list would let the loop below pass without checking a single widget.
  ASSERT_FALSE(reach.empty());
  GameObject* dialog = Find(C + "/LocalHost");
  for (Widget* w : reach) {
    bool inside = false;
    // Walks from the widget up through its parents to the root. A widget counts as inside if the
    // dialog appears anywhere on that path, however deeply it is nested.
    for (Transform* t = w->transform(); t; t = t->parent()) inside |= t->gameObject() == dialog;
    EXPECT_TRUE(inside) << w->gameObject()->Path();
  }
}

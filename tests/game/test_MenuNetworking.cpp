// The menu's connection and room answers: lobby after connecting, failure
// messages, the joined-room steps, the password dialog's answers.
#include <gtest/gtest.h>

#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "game/multiplayer/MenuJoinPassword.h"
#include "game/multiplayer/MenuNetworking.h"
#include "game/progression/GameSettings.h"
#include "game/progression/Utility.h"
#include "game/ui/MenuGameMessage.h"
#include "test_MenuFixture.h"

using namespace zb;
using namespace zb::game;
using namespace zb::game::testing;

namespace {

// Builds only a message box and a MenuNetworking by hand, with no LoadMenu call, so the tests can
// call the network callbacks directly or go through offline mode and read the answer off the box.
class MenuNetworkingTest : public MenuFixture {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    Scene& s = world.ActiveScene();
    // Both objects are created dormant so that TxtMessage and GameMessage are wired before Awaken
    // lets the components run; waking them first would start them with those fields unset.
    GameObject* boxObj = world.CreateDormant(s, "MessageBox");
    box = boxObj->AddComponent<MenuGameMessage>();
    box->TxtMessage = world.CreateDormant(s, "Text", boxObj->transform())->AddComponent<Label>();
    GameObject* n = world.CreateDormant(s, "Networking");
    networking = n->AddComponent<MenuNetworking>();
    networking->GameMessage = box;
    world.Awaken(boxObj);
    world.Awaken(n);
  }
  // Needs the box open as well as the exact text, so a message left over in a closed box does not
  // count.
  bool BoxShows(const std::string& text) const {
    return box->gameObject()->activeSelf() && box->TxtMessage->text() == text;
  }
  MenuGameMessage* box = nullptr;
  MenuNetworking* networking = nullptr;
};

}  // namespace

TEST_F(MenuNetworkingTest, SetUpRegistersTheInstanceAndClosesTheMessageBox) {
  EXPECT_EQ(MenuNetworking::Instance(), networking);
  EXPECT_FALSE(box->gameObject()->activeSelf());
  EXPECT_EQ(net::ValueAsInt(net::Network::LocalPlayerProperties().Find("lvl")), 176) << "published when enabled";
}

TEST_F(MenuNetworkingTest, OfflineConnectingOnlyLogsAndJoinsNoLobby) {
  // The capture has to exist before offline mode is switched on, or a line logged during that call
  // would be missed.
  LogCapture log;
  net::Network::SetOfflineMode(true);
  Frames(1);
  EXPECT_TRUE(log.Contains("Connected to: "));
  EXPECT_FALSE(net::Network::InLobby());
  EXPECT_NE(net::Network::State(), net::ClientState::JoiningLobby);
}

namespace {
struct CauseCase {
  net::DisconnectCause cause;
  bool message;
};
// Each cause runs as its own test with a fresh SetUp, so the box starts closed and an earlier
// cause cannot leave it open.
class DisconnectCauseTest : public MenuNetworkingTest, public ::testing::WithParamInterface<CauseCase> {};
}  // namespace

TEST_P(DisconnectCauseTest, OnlyTheTwoExceptionCausesSayFailedToConnect) {
  networking->OnDisconnected(GetParam().cause);
  EXPECT_EQ(BoxShows("Failed to connect."), GetParam().message);
  // BoxShows is also false when the box is open with some other text, so the silent causes must
  // prove that it stayed closed.
  if (!GetParam().message) {
    EXPECT_FALSE(box->gameObject()->activeSelf());
  }
}

INSTANTIATE_TEST_SUITE_P(Causes, DisconnectCauseTest,
                         ::testing::Values(CauseCase{net::DisconnectCause::ExceptionOnConnect, true},
                                           CauseCase{net::DisconnectCause::Exception, true},
                                           CauseCase{net::DisconnectCause::Timeout, false},
                                           CauseCase{net::DisconnectCause::DisconnectByServer, false},
                                           CauseCase{net::DisconnectCause::DisconnectByClient, false},
                                           CauseCase{net::DisconnectCause::None, false}));

TEST_F(MenuNetworkingTest, RefusedCreateAndJoinShowTheServersReason) {
  // The refusals players meet read from the tables; any other as the server words it.
  networking->OnCreateRoomFailed(static_cast<int>(net::ErrorCode::BadRequest), "Room id too long.");
  EXPECT_TRUE(BoxShows("Failed to create room: Room id too long."));
  // RoomLimit shows which wording wins: the server's text passed here differs from the one
  // expected in the box, whereas BadRequest above passes its text through unchanged.
  networking->OnCreateRoomFailed(static_cast<int>(net::ErrorCode::RoomLimit), "Too many of your rooms are open.");
  EXPECT_TRUE(BoxShows("Failed to create room: Too many rooms; try again later."));
  networking->OnJoinRoomFailed(static_cast<int>(net::ErrorCode::RoomFull), "Room is full.");
  EXPECT_TRUE(BoxShows("Failed to join room: Room is full."));
  // No frames run between the three refusals, so the time counts from the last one; 2.1 s is just
  // past the 2 s limit.
  RunSeconds(2.1f);
  EXPECT_FALSE(box->gameObject()->activeSelf()) << "the box closes itself after 2 s";
}

TEST_F(MenuNetworkingTest, AWrongPasswordWithNoDialogWaitingIsStillReported) {
  networking->OnJoinRoomFailed(static_cast<int>(net::ErrorCode::WrongPassword), "Wrong password.");
  EXPECT_TRUE(BoxShows("Failed to join room: Wrong password."));
}

TEST_F(MenuNetworkingTest, AJoinedRoomPublishesTheLevelLoadsTheLevelAndHoldsTheQueue) {
  // Points are earned after SetUp has already published level 176, so the property can only match
  // the new level if joining publishes it again.
  GameSettings::Experience::EarnPoints(500);
  net::Network::SetOfflineMode(true);
  Utility::HostGame("", 0, 1, 1, false, "*");
  ASSERT_TRUE(net::Network::InRoom());
  EXPECT_EQ(loads, (std::vector<std::string>{"Smith1"}));
  EXPECT_FALSE(net::Network::IsMessageQueueRunning());
  EXPECT_EQ(net::ValueAsInt(net::Network::LocalPlayerProperties().Find("lvl")),
            GameSettings::Experience::CurrentLevelBoosted());
  // Guards the check above: had the points not raised the level, the stale 176 would pass as
  // freshly published.
  EXPECT_GT(GameSettings::Experience::CurrentLevelBoosted(), 176);
}

TEST_F(MenuNetworkingTest, ADisabledMenuHearsNothing) {
  networking->gameObject()->SetActive(false);
  net::Network::SetOfflineMode(true);
  // The same call loads "Smith1" in the test before, so an empty list here shows that the load
  // comes from the enabled component and not from HostGame itself.
  Utility::HostGame("", 0, 1, 1, false, "*");
  EXPECT_TRUE(loads.empty());
}

// The multiplayer menu against a real room server on loopback: the real
// "Menu" scene clicked and typed into, with other players as bare room
// clients. The password dialog across list updates and a room that goes,
// the room list across a reconnect, the browser while a room is created, and
// chat bubbles over the speaker's cat.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "game/localisation/Loc.h"
#include "game/multiplayer/ChatMenu.h"
#include "game/multiplayer/MenuServerBrowser.h"
#include "game/multiplayer/PetCanvas.h"
#include "game/multiplayer/ServerBrowserEntry.h"
#include "game/pet/PetController.h"
#include "game/progression/GameSettings.h"
#include "game/progression/Utility.h"
#include "net/NetworkView.h"
#include "net/transport/RoomClient.h"
#include "server/Server.h"
#include "test_MenuFixture.h"
#include "tests/server/LoopbackServer.h"

using namespace zb;
using namespace zb::game;
using namespace zb::game::testing;

namespace {

const std::string C = "Menu/Canvas";

class MenuOnlineTest : public MenuFixture {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    srv = std::make_unique<server::Server>(zb::test::LoopbackServerConfig());
    ASSERT_TRUE(srv->Start()) << srv->Error();
    net::Network::SetServerAddress("127.0.0.1", srv->Port());
  }
  void TearDown() override {
    others.clear();
    net::Network::Reset();
    srv->Shutdown();
    MenuFixture::TearDown();
  }

  /// Frames (with the server and the other players serviced) until `done`, at most ~5 s.
  template <typename F>
  bool Until(F done, int seconds = 5) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
      Step();
      if (done()) return true;
    }
    return false;
  }
  void Step() {
    srv->Service(1);
    for (auto& o : others) {
      o->Service(0);
      net::ClientEvent ev;
      while (o->Poll(ev)) {}
    }
    world.Frame(1.0f / 30.0f);
  }
  bool Click(const std::string& path) {
    bool ok = ClickPath(path);
    for (int i = 0; i < 3; ++i) Step();
    return ok;
  }

  /// Another player who hosts room `name` (locked with `password` unless empty).
  net::RoomClient* Host(const std::string& name, const std::string& password = "") {
    auto c = std::make_unique<net::RoomClient>();
    EXPECT_TRUE(c->Connect("127.0.0.1", srv->Port(), "Host of " + name));
    net::RoomClient* raw = c.get();
    others.push_back(std::move(c));
    EXPECT_TRUE(Until([&] { return raw->IsConnected(); }));
    net::CreateRoomRequest r;
    r.Properties.Set(std::string("name"), net::Value(name));
    r.Properties.Set(std::string("map"), net::Value(int32_t(0)));
    r.Properties.Set(std::string("mode"), net::Value(int32_t(2)));
    r.LobbyProperties = {"name", "map", "mode", "pw"};
    r.MaxPlayers = 8;
    r.PasswordHash = Utility::GetMD5Hash(password);
    EXPECT_TRUE(raw->CreateRoom(r));
    EXPECT_TRUE(Until([&] { return raw->InRoom(); }));
    return raw;
  }

  /// The menu player goes from the start screen to the room browser.
  void IntoTheBrowser() {
    ASSERT_TRUE(Click(C + "/Start/Multiplayer"));
    ASSERT_TRUE(Until([&] { return net::Network::InLobby() && Active(C + "/Character/Card/Select"); }));
    ASSERT_TRUE(Click(C + "/Character/Card/Select"));
    ASSERT_TRUE(Click(C + "/Nickname/Card/Okay"));
    ASSERT_TRUE(Active(C + "/Browser"));
  }
  MenuServerBrowser* Browser() { return Get<MenuServerBrowser>(C + "/Browser"); }
  ServerBrowserEntry* Row(const std::string& name) {
    for (ServerBrowserEntry* e : Browser()->Rows())
      if (e->ReadableRoomName() == name) return e;
    return nullptr;
  }
  bool Listed(const std::string& name) { return Row(name) != nullptr; }
  /// A real click on the Join button of the row named `name`.
  bool ClickJoin(const std::string& name) {
    ServerBrowserEntry* row = Row(name);
    if (!row || !row->BtnJoin) return false;
    bool ok = ui->Click(*row->BtnJoin.Get());
    for (int i = 0; i < 3; ++i) Step();
    return ok;
  }
  /// Clicks the field and types into it with text events.
  void TypeInto(const std::string& path, const std::string& text) {
    auto* f = Get<InputField>(path);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(ui->Click(*f));
    Step();
    ASSERT_EQ(ui->Focused(), f);
    ui->TypeText(text);
    ui->PressKey(UiKey::Return);
    Step();
  }
  std::string MessageBoxText() {
    Label* l = Get<Label>("MessageBox/Box/Text");
    return l && Active("MessageBox") ? l->text() : std::string();
  }

  std::unique_ptr<server::Server> srv;
  std::vector<std::unique_ptr<net::RoomClient>> others;
};

}  // namespace

TEST_F(MenuOnlineTest, ThePasswordDialogJoinsAfterTheListWasRebuilt) {
  Host("Kitchen", "secret");
  LoadMenu();
  IntoTheBrowser();
  ASSERT_TRUE(Until([&] { return Listed("Kitchen"); }));
  ServerBrowserEntry* opened = Row("Kitchen");
  ASSERT_TRUE(ClickJoin("Kitchen"));
  ASSERT_TRUE(Active(C + "/JoinPassword"));

  // Another room comes: every row is built anew while the dialog is up.
  Host("Attic");
  ASSERT_TRUE(Until([&] { return Listed("Attic"); }));
  EXPECT_NE(Row("Kitchen"), opened) << "the row the dialog came from is gone";

  TypeInto(C + "/JoinPassword/Card/Input", "wrong");
  ASSERT_TRUE(Click(C + "/JoinPassword/Card/Join"));
  ASSERT_TRUE(Until([&] { return Get<InputField>(C + "/JoinPassword/Card/Input")->text().empty(); }))
      << "a wrong password empties the field";
  EXPECT_TRUE(Active(C + "/JoinPassword"));
  TypeInto(C + "/JoinPassword/Card/Input", "secret");
  ASSERT_TRUE(Click(C + "/JoinPassword/Card/Join"));
  ASSERT_TRUE(Until([&] { return net::Network::InRoom(); }));
  EXPECT_EQ(*net::ValueAsString(net::Network::CurrentRoom()->CustomProperties.Find("name")), "Kitchen");
  EXPECT_EQ(loads, (std::vector<std::string>{"Smith1"}));
}

TEST_F(MenuOnlineTest, JoiningARoomThatWentSaysSoAndClosesTheDialog) {
  net::RoomClient* host = Host("Kitchen", "secret");
  LoadMenu();
  IntoTheBrowser();
  ASSERT_TRUE(Until([&] { return Listed("Kitchen"); }));
  ASSERT_TRUE(ClickJoin("Kitchen"));
  ASSERT_TRUE(Active(C + "/JoinPassword"));
  host->Disconnect();
  ASSERT_TRUE(Until([&] { return !Listed("Kitchen"); }));
  EXPECT_TRUE(Active(C + "/JoinPassword"));
  TypeInto(C + "/JoinPassword/Card/Input", "secret");
  ASSERT_TRUE(Click(C + "/JoinPassword/Card/Join"));
  EXPECT_EQ(MessageBoxText(), "Failed to join room: Room not found.");
  EXPECT_FALSE(Active(C + "/JoinPassword"));
  EXPECT_FALSE(net::Network::InRoom());
  EXPECT_TRUE(loads.empty());
}

TEST_F(MenuOnlineTest, RoomsThatClosedWhileAwayAreNotListedAfterComingBack) {
  net::RoomClient* kitchen = Host("Kitchen");
  LoadMenu();
  IntoTheBrowser();
  ASSERT_TRUE(Until([&] { return Listed("Kitchen"); }));
  // Back to the start screen: the connection ends.
  ASSERT_TRUE(Click(C + "/Browser/Card/Back"));
  ASSERT_TRUE(Click(C + "/Character/Card/Back"));
  ASSERT_TRUE(Until([&] { return !net::Network::IsConnected(); }));
  kitchen->Disconnect();
  Host("Attic");
  for (int i = 0; i < 30; ++i) Step();  // the server is done with the closed room
  IntoTheBrowser();
  ASSERT_TRUE(Until([&] { return Listed("Attic"); }));
  for (int i = 0; i < 10; ++i) Step();
  EXPECT_FALSE(Listed("Kitchen")) << "closed while the player was away";
  EXPECT_EQ(Browser()->Rows().size(), 1u);
  EXPECT_EQ(Get<Label>(C + "/Browser/Card/TxtServerCount")->text(), "1 room(s)");
}

TEST_F(MenuOnlineTest, AfterCreateTheBrowserSaysTheRoomIsComingNotThatThereAreNone) {
  LoadMenu();
  IntoTheBrowser();
  Label* hint = Get<Label>(C + "/Browser/Card/Empty");
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(Active(C + "/Browser/Card/Empty"));
  EXPECT_EQ(hint->text(), "No rooms yet. Host one!");
  ASSERT_TRUE(ClickPath(C + "/Browser/Card/Host"));
  ASSERT_TRUE(ClickPath(C + "/HostGame/Card/Create"));
  EXPECT_TRUE(Active(C + "/Browser/Card/Empty"));
  EXPECT_EQ(hint->text(), "Creating room...");
  ASSERT_TRUE(Until([&] { return net::Network::InRoom(); }));
  EXPECT_EQ(loads, (std::vector<std::string>{"Smith1"}));
}

// --- Chat bubbles in a room -------------------------------------------------------

namespace {

/// The menu player hosts a room (through the real code path) and two more
/// players join as bare clients; each has a cat whose view they own.
class BubbleOnlineTest : public MenuOnlineTest {
 protected:
  void SetUp() override {
    MenuOnlineTest::SetUp();
    ASSERT_TRUE(net::Network::ConnectUsingSettings());
    ASSERT_TRUE(Until([] { return net::Network::State() == net::ClientState::ConnectedToMaster; }));
    Utility::HostGame("Den", 0, 0, 8, true, "");
    ASSERT_TRUE(Until([] { return net::Network::InRoom(); }));
    for (const char* who : {"Anna", "Ben"}) {
      auto c = std::make_unique<net::RoomClient>();
      ASSERT_TRUE(c->Connect("127.0.0.1", srv->Port(), who));
      net::RoomClient* raw = c.get();
      others.push_back(std::move(c));
      ASSERT_TRUE(Until([&] { return raw->IsConnected(); }));
      raw->JoinRoom(net::Network::CurrentRoom()->Name);
      ASSERT_TRUE(Until([&] { return raw->InRoom(); }));
    }
    ASSERT_TRUE(Until([] { return net::Network::CurrentRoom()->PlayerCount() == 3; }));
    world.CreateGameObject("NameTags")->AddComponent<PetCanvasAttacher>();
    for (auto& o : others) cats.push_back(CatOf(o->LocalActor()));
    Step();
  }
  PetController* CatOf(int actor) {
    GameObject* go = world.CreateDormant(world.ActiveScene(), "Cat" + std::to_string(actor));
    go->AddComponent<net::NetworkView>()->SetOwner(actor);
    PetController* pet = go->AddComponent<PetController>();
    world.Awaken(go);
    return pet;
  }
  static std::string Bubble(PetController* pet) {
    PetCanvas* tag = pet->GetComponentInChildren<PetCanvas>(true);
    return tag ? tag->BubbleText() : std::string("(no tag)");
  }
  std::vector<PetController*> cats;
};

}  // namespace

TEST_F(BubbleOnlineTest, ALineShowsOverItsSpeakersCatOnly) {
  ASSERT_EQ(cats.size(), 2u);
  for (PetController* pet : cats) ASSERT_TRUE(pet->GetComponentInChildren<PetCanvas>(true)->gameObject()->activeSelf());
  others[0]->RaiseEvent(ChatMenu::EV_CHAT, net::Value(net::ObjectArray{net::Value("hello")}), net::EventReceivers::All);
  ASSERT_TRUE(Until([&] { return Bubble(cats[0]) == "hello"; }));
  for (int i = 0; i < 5; ++i) Step();
  EXPECT_EQ(Bubble(cats[1]), "") << "not over another player's cat";
  others[1]->RaiseEvent(ChatMenu::EV_CHAT, net::Value(net::ObjectArray{net::Value("hi Anna")}),
                        net::EventReceivers::All);
  ASSERT_TRUE(Until([&] { return Bubble(cats[1]) == "hi Anna"; }));
  EXPECT_EQ(Bubble(cats[0]), "hello");
}

// Lines over the server's chat limit never reach anyone: the sender's log
// says so instead of leaving the player to think the line went out.
TEST_F(BubbleOnlineTest, LinesOverTheChatLimitAreRefusedAndTheSenderIsTold) {
  GameSettings::SetChatEnabled(true);
  Scene& s = world.ActiveScene();
  GameObject* go = world.CreateDormant(s, "Chat");
  ChatMenu* chat = go->AddComponent<ChatMenu>();
  chat->TxtChat = world.CreateDormant(s, "Log", go->transform())->AddComponent<Label>();
  world.Awaken(go);
  Step();
  const std::string notice = Loc::Text("chat.too_fast");
  auto saysSo = [&] {
    for (const auto& e : chat->Entries())
      if (e.Message().find(notice) != std::string::npos) return true;
    return false;
  };
  EXPECT_FALSE(saysSo());

  const int sent = 9;  // the server takes a burst of 6
  for (int i = 0; i < sent; ++i) chat->SendChatMessage("line " + std::to_string(i));
  int heard = 0;
  bool told = false;  // lines age out in 5 s of game time: look every frame
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(3) && !(heard == 6 && told)) {
    srv->Service(1);
    for (auto& o : others) {
      o->Service(0);
      net::ClientEvent ev;
      while (o->Poll(ev))
        if (auto* e = std::get_if<net::EvCustomEvent>(&ev); e && e->Code == ChatMenu::EV_CHAT && o == others[0])
          ++heard;
    }
    world.Frame(1.0f / 30.0f);
    told = told || saysSo();
  }
  EXPECT_EQ(heard, 6) << "the lines within the burst arrive, the rest do not";
  EXPECT_TRUE(told) << "the sender's log says the rest were not sent";
}

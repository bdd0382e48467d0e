// The room browser and its rows (the real row template), the host dialog
// and the single-player dialog.
#include <gtest/gtest.h>

#include "engine/core/Random.h"
#include "engine/ui/Button.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "game/multiplayer/MenuHostGame.h"
#include "game/multiplayer/MenuJoinPassword.h"
#include "game/multiplayer/MenuLocalHostGame.h"
#include "game/multiplayer/MenuServerBrowser.h"
#include "game/multiplayer/ProfanityFilter.h"
#include "game/multiplayer/ServerBrowserEntry.h"
#include "game/progression/GameSettings.h"
#include "game/progression/Utility.h"
#include "test_MenuFixture.h"

using namespace zb;
using namespace zb::game;
using namespace zb::game::testing;

namespace {

// Builds a lobby entry as a host would publish it. The id goes into Name, while the name players
// see is the "name" property, so two rooms may read the same. By default the room is unlocked and
// in mode 2, Escape.
net::LobbyRoomInfo Room(const std::string& id, const std::string& name, int players, int max,
                        const std::string& pw = "", int mode = 2) {
  net::LobbyRoomInfo r;
  r.Name = id;
  r.PlayerCount = players;
  r.MaxPlayers = max;
  r.CustomProperties.Set(std::string("name"), net::Value(name));
  r.CustomProperties.Set(std::string("map"), net::Value(int32_t(0)));
  r.CustomProperties.Set(std::string("mode"), net::Value(int32_t(mode)));
  r.CustomProperties.Set(std::string("pw"), net::Value(pw));
  return r;
}

// Wires a browser, its cache and the password dialog by hand; tests then feed the cache and look
// at the rows, so the path from lobby change to visible row runs as a whole.
class ServerBrowserTest : public MenuFixture {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    // Row names pass through the filter, whose static list another test may have changed.
    ASSERT_TRUE(ProfanityFilter::LoadWords());
    Scene& s = world.ActiveScene();
    // Kept dormant until every reference is set, because the start of the browser already uses the
    // cache and the labels.
    GameObject* root = world.CreateDormant(s, "Browser");
    cache = root->AddComponent<RoomCache>();
    browser = root->AddComponent<MenuServerBrowser>();
    browser->RoomCacher = cache;
    browser->TxtServerCount = world.CreateDormant(s, "Count", root->transform())->AddComponent<Label>();
    browser->ScrollViewContent = world.CreateDormant(s, "List", root->transform());
    browser->EmptyHint = world.CreateDormant(s, "Empty", root->transform());
    GameObject* pw = world.CreateDormant(s, "Password");
    // The dialog starts closed, so that a test can tell when a row has opened it.
    pw->SetActive(false);
    password = pw->AddComponent<MenuJoinPassword>();
    password->TxtPassword = world.CreateDormant(s, "Input", pw->transform())->AddComponent<InputField>();
    browser->JoinPassword = password;
    world.Awaken(pw);
    world.Awaken(root);
  }
  std::vector<ServerBrowserEntry*> Rows() const { return browser->Rows(); }
  // Gives null for an id that is not listed, which is how a test sees that a row has gone.
  ServerBrowserEntry* Row(const std::string& id) const {
    for (ServerBrowserEntry* e : Rows())
      if (e->InternalRoomName() == id) return e;
    return nullptr;
  }
  // A missing component counts as not shown, so a row without a lock image or join button needs no
  // check of its own.
  static bool Shown(Component* c) { return c && c->gameObject()->activeSelf(); }

  RoomCache* cache = nullptr;
  MenuServerBrowser* browser = nullptr;
  MenuJoinPassword* password = nullptr;
};

}  // namespace

TEST_F(ServerBrowserTest, AnEmptyCacheShowsNoRowsAndZeroRooms) {
  EXPECT_TRUE(Rows().empty());
  // No update has come in yet: the browser writes the count and the hint when it starts.
  EXPECT_EQ(browser->TxtServerCount->text(), "0 room(s)");
  EXPECT_TRUE(browser->EmptyHint->activeSelf());
}

TEST_F(ServerBrowserTest, TheEmptyListHintGoesWithTheFirstRoomAndComesBackWithTheLast) {
  cache->OnRoomListUpdate({Room("a", "Kitchen", 1, 8)});
  EXPECT_FALSE(browser->EmptyHint->activeSelf()) << "no \"no rooms\" hint over a listed room";
  net::LobbyRoomInfo gone = Room("a", "Kitchen", 1, 8);
  // A room leaves the list through an entry that carries this flag, not by being absent from an
  // update.
  gone.RemovedFromList = true;
  cache->OnRoomListUpdate({gone});
  EXPECT_TRUE(browser->EmptyHint->activeSelf());
}

TEST_F(ServerBrowserTest, RowsShowNameModeCountLockAndJoinOnlyWithAFreePlace) {
  // The three rooms cover all three modes (0 Free, 1 Time, 2 Escape) and both sides of the limit:
  // 8 of 8 has no join button, 7 of 8 still has one. A lock does not take the button away.
  cache->OnRoomListUpdate(
      {Room("a", "Kitchen", 8, 8), Room("b", "Garden", 7, 8, "locked", 0), Room("c", "Attic", 1, 4, "", 1)});
  ASSERT_EQ(Rows().size(), 3u);
  EXPECT_EQ(browser->TxtServerCount->text(), "3 room(s)");
  struct Want {
    const char* id;
    const char* name;
    const char* mode;
    const char* count;
    bool join, lock;
  };
  for (const Want& w :
       {Want{"a", "Kitchen", "Escape", "8/8", false, false}, Want{"b", "Garden", "Free", "7/8", true, true},
        Want{"c", "Attic", "Time", "1/4", true, false}}) {
    ServerBrowserEntry* r = Row(w.id);
    ASSERT_NE(r, nullptr) << w.id;
    EXPECT_EQ(r->TxtRoomName->text(), w.name);
    EXPECT_EQ(r->TxtMode->text(), w.mode);
    EXPECT_EQ(r->TxtPlayerCount->text(), w.count);
    EXPECT_EQ(Shown(r->BtnJoin.Get()), w.join) << w.id << ": a full room stays listed without a join button";
    EXPECT_EQ(Shown(r->ImgLock.Get()), w.lock) << w.id;
  }
}

TEST_F(ServerBrowserTest, EveryUpdateRebuildsTheListAndTwelveRoomsReadTwelve) {
  std::vector<net::LobbyRoomInfo> rooms;
  // All twelve share one visible name and differ in id alone, so rows must not be merged by name.
  for (int i = 0; i < 12; ++i) rooms.push_back(Room("r" + std::to_string(i), "Room", 1, 8));
  cache->OnRoomListUpdate(rooms);
  EXPECT_EQ(Rows().size(), 12u);
  EXPECT_EQ(browser->TxtServerCount->text(), "12 room(s)");
  net::LobbyRoomInfo gone = Room("r3", "Room", 1, 8);
  gone.RemovedFromList = true;
  // The update names just the room that left. The other eleven have to come from the cache, which
  // is why the browser builds its list from there and not from the update.
  cache->OnRoomListUpdate({gone});
  EXPECT_EQ(Rows().size(), 11u);
  EXPECT_EQ(Row("r3"), nullptr);
  EXPECT_EQ(browser->TxtServerCount->text(), "11 room(s)");
}

TEST_F(ServerBrowserTest, AHiddenBrowserIsRebuiltFromTheCacheWhenItComesBack) {
  browser->gameObject()->SetActive(false);
  // The cache takes the change although the browser is hidden; the rows wait until the browser is
  // switched on again.
  cache->OnRoomListUpdate({Room("a", "Kitchen", 1, 8)});
  EXPECT_TRUE(Rows().empty()) << "not updated while hidden";
  browser->gameObject()->SetActive(true);
  EXPECT_EQ(Rows().size(), 1u);
  EXPECT_EQ(browser->TxtServerCount->text(), "1 room(s)");
}

TEST_F(ServerBrowserTest, OffendingRoomNamesAreShownFilteredAndNonTextNamesAsNone) {
  net::LobbyRoomInfo odd = Room("b", "", 1, 8);
  // Replaces the text with a number, as a foreign client could send. The row must show an empty
  // name and still be listed.
  odd.CustomProperties.Set(std::string("name"), net::Value(int32_t(7)));
  cache->OnRoomListUpdate({Room("a", "idiot cats.com", 1, 8), odd});
  // Both filters apply: five asterisks for the word, eight for the domain.
  EXPECT_EQ(Row("a")->TxtRoomName->text(), "***** ********");
  EXPECT_EQ(Row("b")->TxtRoomName->text(), "");
}

TEST_F(ServerBrowserTest, ALockedRowOpensThePasswordDialogKeepingItsText) {
  cache->OnRoomListUpdate({Room("a", "Kitchen", 1, 8, "locked")});
  // Opening the dialog must set the room without clearing the input.
  password->TxtPassword->SetText("typed before");
  Row("a")->JoinRoom();
  EXPECT_TRUE(password->gameObject()->activeSelf());
  // The dialog keeps the id, not the visible name, because the id is what identifies the room.
  EXPECT_EQ(password->RoomId(), "a");
  EXPECT_EQ(password->TxtPassword->text(), "typed before");
  password->Close();
  EXPECT_FALSE(password->gameObject()->activeSelf());
}

TEST_F(ServerBrowserTest, AnOpenRowJoinsWithoutTheDialog) {
  cache->OnRoomListUpdate({Room("a", "Kitchen", 1, 8)});
  Row("a")->JoinRoom();
  EXPECT_FALSE(password->gameObject()->activeSelf());
}

// --- Host dialog ------------------------------------------------------------------

namespace {
// Builds the host dialog with its inputs. Offline mode lets Create end in a joined room at once,
// whose properties the tests then read back.
class HostGameTest : public MenuFixture {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    // A fixed seed makes the random room names the same on every run.
    Random::Seed(3);
    Scene& s = world.ActiveScene();
    GameObject* root = world.CreateDormant(s, "Host");
    host = root->AddComponent<MenuHostGame>();
    host->TxtRoomName = world.CreateDormant(s, "Name", root->transform())->AddComponent<InputField>();
    host->InputPassword = world.CreateDormant(s, "Password", root->transform())->AddComponent<InputField>();
    host->BtnCreate = world.CreateDormant(s, "Create", root->transform())->AddComponent<Button>();
    players = world.CreateDormant(s, "Players", root->transform())->AddComponent<Dropdown>();
    players->Options = {"2", "3", "4", "5", "6", "7", "8"};
    // An index, not a player count: entry 2 of the options is "4", the limit expected in the room
    // later.
    players->Value = 2;
    host->DropdownPlayers = players;
    world.Awaken(root);
    net::Network::SetOfflineMode(true);  // rooms are created locally
  }
  // Checks the "Room " prefix and reads the number behind its five characters, so "Room 4821"
  // gives 4821.
  static int RoomNumber(const std::string& name) {
    EXPECT_EQ(name.rfind("Room ", 0), 0u) << name;
    return std::atoi(name.c_str() + 5);
  }
  // Needs a joined room and a text property under the key, as it follows both pointers unchecked;
  // the tests assert InRoom first.
  const std::string& Prop(const char* key) const {
    return *net::ValueAsString(net::Network::CurrentRoom()->CustomProperties.Find(key));
  }
  MenuHostGame* host = nullptr;
  Dropdown* players = nullptr;
};
}  // namespace

TEST_F(HostGameTest, StartsWithARandomRoomNameEscapeAndThePasswordHidden) {
  int n = RoomNumber(host->TxtRoomName->text());
  // The number has four or five digits.
  EXPECT_GE(n, 1000);
  EXPECT_LE(n, 99999);
  EXPECT_EQ(host->ActiveMode(), GameManager::EMode::Escape);
  EXPECT_FALSE(host->UsePassword());
  EXPECT_FALSE(host->InputPassword->gameObject()->activeSelf());
  EXPECT_TRUE(host->BtnCreate->interactable());
}

TEST_F(HostGameTest, ThePasswordSwitchWithAnEmptyPasswordBlocksCreate) {
  // Switching on shows the input and blocks Create at once, since a locked room with an empty
  // password would be the same as an open one.
  host->TogglePassword(true);
  EXPECT_TRUE(host->InputPassword->gameObject()->activeSelf());
  EXPECT_FALSE(host->BtnCreate->interactable());
  host->InputPassword->SetText("x");
  EXPECT_TRUE(host->BtnCreate->interactable()) << "typing calls TypePassword";
  host->InputPassword->SetText("");
  EXPECT_FALSE(host->BtnCreate->interactable());
  // With the switch off the empty input no longer matters.
  host->TogglePassword(false);
  EXPECT_TRUE(host->BtnCreate->interactable());
}

TEST_F(HostGameTest, CreateUsesTheTrimmedNameTheLimitAndTheHashedPassword) {
  // Blanks go at both ends, while the one between the words stays.
  host->TxtRoomName->SetText("  Kitchen Party ");
  host->SetActiveModeFree();
  host->TogglePassword(true);
  host->InputPassword->SetText("s3cret");
  host->Create();
  EXPECT_FALSE(host->gameObject()->activeSelf()) << "the dialog closes itself before it asks";
  ASSERT_TRUE(net::Network::InRoom());
  EXPECT_EQ(Prop("name"), "Kitchen Party");
  // The room carries the digest, so the password itself is not published with the properties.
  EXPECT_EQ(Prop("pw"), Utility::GetMD5Hash("s3cret"));
  EXPECT_EQ(net::ValueAsInt(net::Network::CurrentRoom()->CustomProperties.Find("mode")), 0);
  EXPECT_EQ(net::Network::CurrentRoom()->MaxPlayers, 4);
}

// The switch decides, not the text left in the input: "pw" stays empty, and the untouched mode is
// 2, Escape.
TEST_F(HostGameTest, APasswordTypedWithTheSwitchOffIsNotUsed) {
  host->InputPassword->SetText("s3cret");
  host->Create();
  ASSERT_TRUE(net::Network::InRoom());
  EXPECT_EQ(Prop("pw"), "");
  EXPECT_EQ(net::ValueAsInt(net::Network::CurrentRoom()->CustomProperties.Find("mode")), 2);
}

TEST_F(HostGameTest, ABlankNameGetsAFreshRoomNameThatTheInputShows) {
  const std::string before = host->TxtRoomName->text();
  host->TxtRoomName->SetText("   ");
  host->Create();
  ASSERT_TRUE(net::Network::InRoom());
  // Called for its check of the prefix; the number is not needed.
  RoomNumber(Prop("name"));
  // The fresh name goes into the input as well, so that the host sees the name the room really
  // has.
  EXPECT_EQ(Prop("name"), host->TxtRoomName->text());
}

TEST_F(HostGameTest, ALimitOptionThatIsNoWholeNumberCreatesNothing) {
  players->Options = {"many"};
  players->Value = 0;
  // Must exist before Create, as it catches only what is logged during its lifetime.
  LogCapture log;
  host->Create();
  EXPECT_FALSE(net::Network::InRoom());
  EXPECT_TRUE(log.Contains("not a whole number", LogLevel::Error));
}

// --- Single-player dialog ---------------------------------------------------------------

TEST_F(HostGameTest, SinglePlayerCreatesAHiddenRoomOfOneWithThePeopleCount) {
  Scene& s = world.ActiveScene();
  GameObject* root = world.CreateDormant(s, "Local");
  auto* local = root->AddComponent<MenuLocalHostGame>();
  auto* humans = world.CreateDormant(s, "Humans", root->transform())->AddComponent<Dropdown>();
  // Here the option's index and its text are the same number, so choosing 4 means four people
  // either way.
  humans->Options = {"0", "1", "2", "3", "4", "5", "6"};
  local->DropdownHumans = humans;
  world.Awaken(root);
  EXPECT_EQ(local->ActiveMode(), GameManager::EMode::Escape);
  // The choice goes straight into the temporary settings, before Create, where the test reads it
  // back.
  humans->SetValue(4);
  EXPECT_EQ(GameSettings::Temp::HumanCount(), 4);
  local->SetActiveModeTime();
  local->Create();
  ASSERT_TRUE(net::Network::InRoom());
  EXPECT_TRUE(root->activeSelf()) << "the dialog stays; the joined room loads the level";
  EXPECT_EQ(Prop("name"), "");
  // The room gets a digest although nobody typed a password. With the limit of one player and the
  // hidden flag below, it is closed to others in three ways.
  EXPECT_EQ(Prop("pw"), Utility::GetMD5Hash(MenuLocalHostGame::kPlaceholderPassword));
  EXPECT_EQ(std::string(MenuLocalHostGame::kPlaceholderPassword).size(), 1u);
  EXPECT_EQ(net::ValueAsInt(net::Network::CurrentRoom()->CustomProperties.Find("mode")), 1);
  EXPECT_EQ(net::Network::CurrentRoom()->MaxPlayers, 1);
  EXPECT_FALSE(net::Network::CurrentRoom()->IsVisible);
}

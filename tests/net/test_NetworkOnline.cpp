// The networking client against a real room server on loopback: the facade
// on one side, a bare room client as the other player.
#include <gtest/gtest.h>

#include <chrono>

#include "engine/core/World.h"
#include "net/Network.h"
#include "net/transport/RoomClient.h"
#include "server/Server.h"
#include "tests/server/LoopbackServer.h"

using namespace zb;
using namespace zb::net;

namespace {

// Each callback appends one text to the log in the order it arrives, so a test can compare the
// whole sequence or look for a single entry. Variable parts follow a colon, as in "entered:Other"
// or "disconnected:timeout".
struct Calls : ConnectionCallbacks, LobbyCallbacks, MatchmakingCallbacks, InRoomCallbacks, EventCallbacks {
  std::vector<std::string> log;
  std::vector<LobbyRoomInfo> lastRooms;
  void OnConnectedToMaster() override { log.push_back("master"); }
  void OnDisconnected(DisconnectCause c) override {
    log.push_back(std::string("disconnected:") + DisconnectCauseName(c));
  }
  void OnReconnecting() override { log.push_back("reconnecting"); }
  void OnRejoinedRoom() override { log.push_back("rejoined"); }
  void OnJoinedLobby() override { log.push_back("lobby"); }
  void OnRoomListUpdate(const std::vector<LobbyRoomInfo>& r) override {
    lastRooms = r;
    log.push_back("rooms");
  }
  void OnCreatedRoom() override { log.push_back("created"); }
  void OnJoinedRoom() override { log.push_back("joined"); }
  void OnJoinRoomFailed(int, const std::string& m) override { log.push_back("joinfailed:" + m); }
  void OnPlayerEnteredRoom(const Player& p) override { log.push_back("entered:" + p.NickName); }
  void OnPlayerLeftRoom(const Player& p) override { log.push_back("left:" + p.NickName); }
  void OnEvent(uint8_t code, const Value& v, int sender) override {
    // TryGet gives null when the payload is not a string, and the text part is then left empty: an
    // array sent with code 0 by actor 1 is logged as "event:0::1".
    auto* s = v.TryGet<std::string>();
    log.push_back("event:" + std::to_string(code) + ":" + (s ? *s : "") + ":" + std::to_string(sender));
  }
  // Matches whole entries, not prefixes, and looks at everything logged since the last clear. To
  // wait for a second "master", a test must clear the log first.
  bool Has(const std::string& what) const { return std::find(log.begin(), log.end(), what) != log.end(); }
};

/// Records who each "Ping" call came from.
class Pinged : public Behaviour {
 public:
  std::vector<int> senders;
  void Ping(const MessageInfo& info) { senders.push_back(info.SenderActor); }
  // The name registered here is the string that view->RPC and the EvRpc check use, so all of them
  // must change together.
  void Reflect(FieldVisitor& v) override { v.Rpc("Ping", &Pinged::Ping); }
};

// Runs the server, the facade and the second player in one thread. Nothing moves between them
// unless a test calls Until or steps them itself, so checks made right after a call see the state
// before any answer from the server.
class OnlineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server has to be running before the facade is set up, because its port is read back from
    // it below. Reset comes before Install so that nothing set on the static facade by an earlier
    // test carries over.
    srv = std::make_unique<server::Server>(zb::test::LoopbackServerConfig());
    ASSERT_TRUE(srv->Start()) << srv->Error();
    Network::Reset();
    Network::Install(world);
    Network::AddCallbackTarget(&calls);
    Network::SetServerAddress("127.0.0.1", srv->Port());
    Network::SetNickName("Facade");
  }
  void TearDown() override {
    // The facade is static and was handed the world and the callback log, both members of this
    // fixture, so it is reset before they are destroyed.
    Network::Reset();
    srv->Shutdown();
  }
  /// Steps the world, the server and the other player until `done` or ~5 s.
  template <typename F>
  bool Until(F done, int seconds = 5) {
    // The limit is wall-clock time, while each pass moves the world on by a fixed 0.02 s. The
    // number of frames in a wait therefore varies from run to run.
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
      srv->Service(1);
      if (other) other->Service(0);
      world.Frame(0.02f);
      // The condition is asked once per pass, after all sides have stepped. It may have side
      // effects such as draining events, and at least one step is taken even if it already holds.
      if (done()) return true;
    }
    // Running out of time is not an error in itself: some tests pass a condition that is always
    // false just to keep everything running for a second.
    return false;
  }
  // Leaves the facade in a room with the callbacks "master", "created" and "joined" behind it. A
  // failed ASSERT in here returns from this helper only, so the calling test still goes on.
  void ConnectAndCreateRoom(const std::string& pwHash = "") {
    ASSERT_TRUE(Network::ConnectUsingSettings());
    ASSERT_TRUE(Until([&] { return calls.Has("master"); }));
    RoomOptions o;
    o.MaxPlayers = 4;
    o.CustomRoomProperties.Set(std::string("name"), Value("Kitchen"));
    o.CustomRoomProperties.Set(std::string("mode"), Value(int32_t(1)));
    o.CustomRoomProperties.Set(std::string("pw"), Value(pwHash));
    // Names the properties shown in the lobby. The lobby test reads "pw" from the listing, so it
    // has to stay in this list; a name may be listed without being set, as "map" is here.
    o.CustomRoomPropertiesForLobby = {"name", "map", "mode", "pw"};
    ASSERT_TRUE(Network::CreateRoom("", o));
    ASSERT_TRUE(Until([&] { return Network::InRoom(); }));
  }
  // Needs the facade to be in a room already, as it takes the room's name from there. It returns
  // once the join is requested, not once it is done, so callers wait for "entered:Other"
  // themselves.
  void OtherJoins(const std::string& pwHash = "") {
    other = std::make_unique<RoomClient>();
    ASSERT_TRUE(other->Connect("127.0.0.1", srv->Port(), "Other"));
    ASSERT_TRUE(Until([&] { return other->IsConnected(); }));
    other->JoinRoom(Network::CurrentRoom()->Name, pwHash);
  }
  // Events are moved into otherEvents and kept there, so a condition that runs on every pass can
  // search the full history rather than just the newest batch.
  void DrainOther() {
    ClientEvent ev;
    while (other->Poll(ev)) otherEvents.push_back(ev);
  }

  // Members are destroyed in reverse order, so the world and the log outlive the server and the
  // other client.
  World world;
  Calls calls;
  std::unique_ptr<server::Server> srv;
  std::unique_ptr<RoomClient> other;
  std::vector<ClientEvent> otherEvents;
};

}  // namespace

TEST_F(OnlineTest, CreatesARoomWithItsPropertiesAndSeesOthersJoin) {
  ConnectAndCreateRoom();
  // Compares the complete log, so an extra, missing or reordered callback fails. It has to come
  // before the second player joins and adds entries.
  EXPECT_EQ(calls.log, (std::vector<std::string>{"master", "created", "joined"}));
  EXPECT_TRUE(Network::IsMasterClient());
  EXPECT_EQ(ValueAsInt(Network::CurrentRoom()->CustomProperties.Find(std::string_view("mode"))), 1);
  EXPECT_FALSE(Network::CurrentRoom()->Name.empty()) << "the server names the room";
  OtherJoins();
  ASSERT_TRUE(Until([&] { return calls.Has("entered:Other"); }));
  EXPECT_EQ(Network::CurrentRoom()->PlayerCount(), 2);
  other->Disconnect();
  ASSERT_TRUE(Until([&] { return calls.Has("left:Other"); }));
}

TEST_F(OnlineTest, TheLobbyListsTheRoomWithALockMarkerNotTheHash) {
  const std::string hash = "0123456789ABCDEF0123456789ABCDEF";
  ConnectAndCreateRoom(hash);
  // Built by hand instead of through OtherJoins, because this client has to look at the lobby
  // before it tries to enter the room.
  other = std::make_unique<RoomClient>();
  ASSERT_TRUE(other->Connect("127.0.0.1", srv->Port(), "Browser"));
  ASSERT_TRUE(Until([&] { return other->IsConnected(); }));
  other->JoinLobby();
  bool listed = false;
  ASSERT_TRUE(Until([&] {
    ClientEvent ev;
    while (other->Poll(ev))
      if (auto* list = std::get_if<EvRoomList>(&ev))
        for (auto& r : list->Rooms) {
          // Find may come back without a string, so both checks test the pointer first and a
          // missing property fails the test instead of crashing it.
          const std::string* pw = ValueAsString(r.Properties.Find(std::string_view("pw")));
          EXPECT_TRUE(pw && !pw->empty()) << "a locked room shows a lock";
          EXPECT_TRUE(pw && *pw != hash) << "the hash stays on the server";
          listed = true;
        }
    return listed;
  }));
  // Wrong candidate refused, right one admitted.
  other->JoinRoom(Network::CurrentRoom()->Name, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
  bool refused = false;
  ASSERT_TRUE(Until([&] {
    ClientEvent ev;
    // Each error overwrites the flag, so after a pass it tells whether the last error drained was
    // the wrong password.
    while (other->Poll(ev))
      if (auto* err = std::get_if<EvError>(&ev)) refused = err->Code == ErrorCode::WrongPassword;
    return refused;
  }));
  // The same client tries again on the same connection, which also shows that a refusal does not
  // cost it the connection.
  other->JoinRoom(Network::CurrentRoom()->Name, hash);
  ASSERT_TRUE(Until([&] { return calls.Has("entered:Browser"); }));
}

TEST_F(OnlineTest, RpcsGoThroughTheServerToEveryCopyIncludingTheCaller) {
  ConnectAndCreateRoom();
  Network::SetPrefabFactory(
      [this](const std::string&, const Vector3& p, const Quaternion& r, const BeforeAwake& before) -> GameObject* {
        // The object is created dormant so that its pose and components are in place, and the
        // before hook has run on them, by the time Awaken wakes it.
        GameObject* go = world.CreateDormant(world.ActiveScene(), "thing");
        go->transform()->SetPositionAndRotation(p, r);
        go->AddComponent<NetworkView>();
        go->AddComponent<Pinged>();
        before(go);
        world.Awaken(go);
        return go;
      });
  OtherJoins();
  ASSERT_TRUE(Until([&] { return calls.Has("entered:Other"); }));
  // Created only after the other player is in, so that player is told of the object as it appears
  // and must see it as an EvInstantiated.
  GameObject* go = Network::Instantiate("thing", {1, 0, 0}, Quaternion::Identity(), 0, {Value(int32_t(3))});
  ASSERT_NE(go, nullptr);
  auto* view = go->GetComponent<NetworkView>();
  std::vector<int>& senders = go->GetComponent<Pinged>()->senders;
  view->RPC("Ping", RpcTarget::All);
  // No step has run since the RPC call, so an entry here could only come from a local shortcut
  // past the server.
  EXPECT_TRUE(senders.empty()) << "online, the caller's copy runs when the server echoes it";
  ASSERT_TRUE(Until([&] { return !senders.empty(); }));
  EXPECT_EQ(senders[0], Network::LocalPlayer()->ActorNumber) << "the server stamps the sender";
  bool otherGotIt = false, otherSawObject = false;
  ASSERT_TRUE(Until([&] {
    DrainOther();
    // The whole history is searched on each pass and each matching event type overwrites its flag.
    // This works because the test makes one object and sends one RPC.
    for (auto& ev : otherEvents) {
      if (auto* inst = std::get_if<EvInstantiated>(&ev)) otherSawObject = inst->Prefab == "thing";
      if (auto* rpc = std::get_if<EvRpc>(&ev)) otherGotIt = rpc->Method == "Ping" && rpc->ViewId == view->ViewID;
    }
    return otherGotIt && otherSawObject;
  }));
}

TEST_F(OnlineTest, AfterADropTheSceneStaysAndCatchesUpWithTheRoom) {
  ConnectAndCreateRoom();
  Network::SetPrefabFactory(
      [this](const std::string&, const Vector3& p, const Quaternion& r, const BeforeAwake& before) -> GameObject* {
        GameObject* go = world.CreateDormant(world.ActiveScene(), "thing");
        go->transform()->SetPositionAndRotation(p, r);
        go->AddComponent<NetworkView>();
        before(go);
        world.Awaken(go);
        return go;
      });
  GameObject* mine = Network::Instantiate("thing", {1, 0, 0}, Quaternion::Identity());
  ASSERT_NE(mine, nullptr);
  // Kept by value to look the view up again after the reconnect and compare it with the one still
  // on the object.
  const int myView = mine->GetComponent<NetworkView>()->ViewID;
  OtherJoins();
  // Waits for both ends, since the facade may hear of the join at a different moment than the
  // other client, which is about to create objects.
  ASSERT_TRUE(Until([&] {
    DrainOther();
    return calls.Has("entered:Other") && other->InRoom();
  }));
  // Sends a creation request and returns the view id without waiting for it to arrive. It uses
  // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
  auto otherThing = [&] {
    InstantiateRequest r;
    r.Prefab = "thing";
    r.ViewIds = {other->AllocateViewId()};
    EXPECT_TRUE(other->Instantiate(r));
    return r.ViewIds[0];
  };
  const int stays = otherThing(), goes = otherThing();
  ASSERT_TRUE(Until([&] { return Network::GetView(stays) && Network::GetView(goes); }));
  const int actor = Network::LocalPlayer()->ActorNumber;

  // The connection goes; while it is away the other player destroys one
  // object and makes another.
  Network::Client()->DropConnection();
  // Checked before any step: during a reconnect the facade still counts as being in the room.
  EXPECT_TRUE(Network::IsReconnecting());
  EXPECT_TRUE(Network::InRoom());
  ASSERT_TRUE(other->Destroy(goes));
  const int made = otherThing();
  // No world frame runs between the drop and this flush, so the facade cannot start coming back
  // before both changes are sent.
  other->Flush();
  ASSERT_TRUE(Until([&] { return calls.Has("rejoined"); }, 10));
  EXPECT_TRUE(calls.Has("reconnecting"));
  EXPECT_FALSE(calls.Has("disconnected:timeout"));
  // The one "joined" comes from creating the room; the way back is reported as "rejoined" only.
  EXPECT_EQ(std::count(calls.log.begin(), calls.log.end(), "joined"), 1) << "no second join: the level stays";
  EXPECT_FALSE(Network::IsReconnecting());
  EXPECT_EQ(Network::LocalPlayer()->ActorNumber, actor);
  // The removal may be applied some frames after "rejoined", so it is waited for rather than
  // checked at once.
  ASSERT_TRUE(Until([&] { return Network::GetView(goes) == nullptr; }));
  // Compares pointers, so an object rebuilt under the same id would fail.
  EXPECT_EQ(Network::GetView(myView), mine->GetComponent<NetworkView>()) << "own objects are kept, not made again";
  EXPECT_NE(Network::GetView(stays), nullptr);
  ASSERT_NE(Network::GetView(made), nullptr);
  // The facade created the room as actor 1, which makes the second player actor 2.
  EXPECT_EQ(Network::GetView(made)->OwnerActorNr(), 2);
}

TEST_F(OnlineTest, APausedQueueHoldsRoomEventsUntilResumed) {
  ConnectAndCreateRoom();
  // Paused before the other player connects. OtherJoins waits on that client's own state, so the
  // pause does not hold it up.
  Network::SetIsMessageQueueRunning(false);
  OtherJoins();
  // The connection is serviced while paused, but nothing is delivered.
  for (int i = 0; i < 50; ++i) {
    // A fixed 50 rounds, one second of world time, because the test looks for something that must
    // not happen.
    srv->Service(1);
    other->Service(0);
    world.Frame(0.02f);
  }
  EXPECT_FALSE(calls.Has("entered:Other"));
  // Shows that the server has answered the other client by now, so the missing callback is due to
  // the pause and not to a slow join.
  EXPECT_TRUE(other->InRoom() || other->PendingEvents() > 0);
  Network::SetIsMessageQueueRunning(true);
  ASSERT_TRUE(Until([&] { return calls.Has("entered:Other"); }));
}

TEST_F(OnlineTest, ChatStyleEventsReachEveryoneWithTheSenderStamped) {
  ConnectAndCreateRoom();
  OtherJoins();
  ASSERT_TRUE(Until([&] { return calls.Has("entered:Other"); }));
  // Only the acceptance of the event is checked here. The payload is an array, so its text would
  // not show in the log.
  ASSERT_TRUE(Network::RaiseEvent(0, Value(ObjectArray{Value("hello")}), ReceiverGroup::All, true));
  other->RaiseEvent(0, Value("from other"), EventReceivers::All, true);
  // With two players in the room, the one that is not local is the sender whose number the logged
  // event must carry.
  int otherNr = 0;
  for (auto& p : Network::CurrentRoom()->Players)
    if (!p.IsLocal) otherNr = p.ActorNumber;
  ASSERT_TRUE(Until([&] { return calls.Has("event:0:from other:" + std::to_string(otherNr)); }));
}

TEST_F(OnlineTest, NoServerIsAFailedConnectionAttempt) {
  Network::SetServerAddress("127.0.0.1", 1);  // nothing listens on port 1
  RoomClientSettings quick;
  // An attempt gets 500 ms and all of them together 2500 ms, so the failure is due well inside the
  // 10 s wait below.
  quick.ConnectTimeoutMs = 500;
  quick.ConnectTotalMs = 2500;
  Network::SetClientSettings(quick);
  Network::ConnectUsingSettings();
  ASSERT_TRUE(Until([&] { return calls.Has("disconnected:exception on connect"); }, 10)) << calls.log.size();
  EXPECT_FALSE(Network::IsConnected());
}

// A player who goes back to the start screen (a disconnect the server has not
// acknowledged yet) and picks single-player in the next frame gets offline play.
TEST_F(OnlineTest, OfflineModeStartsRightAfterADisconnectThatIsStillOnItsWay) {
  ASSERT_TRUE(Network::ConnectUsingSettings());
  ASSERT_TRUE(Until([&] { return calls.Has("master"); }));
  Network::Disconnect();
  ASSERT_EQ(Network::State(), ClientState::Disconnecting);
  calls.log.clear();
  Network::SetOfflineMode(true);
  EXPECT_TRUE(Network::OfflineMode());
  // Both callbacks come from within SetOfflineMode, with no step in between: the pending
  // disconnect is finished first, then offline play reports its own "master".
  EXPECT_EQ(calls.log, (std::vector<std::string>{"disconnected:disconnect by client", "master"}));
  // The server's late answer does not end offline play.
  Until([&] { return false; }, 1);
  EXPECT_TRUE(Network::OfflineMode());
  EXPECT_EQ(Network::State(), ClientState::ConnectedToMaster);
}

// The same player picks multiplayer again before the server has answered the
// close (on a lossy network that answer can take seconds): the new
// connection starts at once instead of the menu waiting on "Connecting...".
TEST_F(OnlineTest, ConnectingStartsRightAfterADisconnectThatIsStillOnItsWay) {
  ASSERT_TRUE(Network::ConnectUsingSettings());
  ASSERT_TRUE(Until([&] { return calls.Has("master"); }));
  Network::Disconnect();
  ASSERT_EQ(Network::State(), ClientState::Disconnecting);
  // Without this the wait for "master" below would be met at once by the entry of the first
  // connection.
  calls.log.clear();
  ASSERT_TRUE(Network::ConnectUsingSettings());
  // The old connection is reported closed during the call itself, while the new "master" needs
  // steps and so is not there yet.
  EXPECT_EQ(calls.log, (std::vector<std::string>{"disconnected:disconnect by client"}));
  ASSERT_TRUE(Until([&] { return calls.Has("master"); }));
  // The old connection's late answer does not end the new one.
  Until([&] { return false; }, 1);
  EXPECT_EQ(Network::State(), ClientState::ConnectedToMaster);
}

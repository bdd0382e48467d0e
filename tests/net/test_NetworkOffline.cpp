// The networking client in offline mode: the same calls as online, run
// locally — a room of one, instantiation into the scene, RPCs at once.
#include <gtest/gtest.h>

#include <limits>

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "net/Network.h"

using namespace zb;
using namespace zb::net;

namespace {

// Writes each callback as a short string into one list, so a test can compare order, arguments and
// the absence of extra calls in a single check. It must be registered with AddCallbackTarget to
// hear anything.
struct Recorder : ConnectionCallbacks, MatchmakingCallbacks, InRoomCallbacks, EventCallbacks {
  std::vector<std::string> calls;
  void OnConnectedToMaster() override { calls.push_back("master"); }
  void OnDisconnected(DisconnectCause c) override {
    calls.push_back(std::string("disconnected:") + DisconnectCauseName(c));
  }
  void OnCreatedRoom() override { calls.push_back("created"); }
  void OnJoinedRoom() override { calls.push_back("joined"); }
  void OnLeftRoom() override { calls.push_back("left"); }
  void OnPlayerPropertiesUpdate(const Player& p, const Hashtable& h) override {
    calls.push_back("props:" + std::to_string(p.ActorNumber) + ":" + std::to_string(h.Size()));
  }
  void OnEvent(uint8_t code, const Value& content, int sender) override {
    // Content that is not a string is written as "?" and never dereferenced as null.
    auto* s = content.TryGet<std::string>();
    calls.push_back("event:" + std::to_string(code) + ":" + (s ? *s : "?") + ":" + std::to_string(sender));
  }
};

// The component that remote calls land on. Each method leaves a line in heard, so a test sees
// whether a call ran and with which values.
class Echo : public Behaviour, public NetworkObservable {
 public:
  std::vector<std::string> heard;
  int started = 0;
  bool hadData = false;
  void Say(const std::string& text, const MessageInfo& info) {
    // The sender's actor number goes after the "@", so "hi@1" means that actor 1 sent "hi".
    heard.push_back(text + "@" + std::to_string(info.SenderActor));
  }
  void Place(int slot, float speed, const Vector3& at, bool on) {
    heard.push_back(fmt::format("place {} {} {} {} {}", slot, speed, at.x, at.z, on));
  }
  void Poke() { heard.push_back("poked"); }
  // RPC looks methods up by the names given here. Only those registered through Rpc can be called
  // over the network view.
  void Reflect(FieldVisitor& v) override {
    v.Rpc("Say", &Echo::Say);
    v.Rpc("Place", &Echo::Place);
    v.Method("Poke", &Echo::Poke);  // for UI events only: no peer may call it
  }
  void Start() override {
    ++started;
    // Needs a NetworkView on the same object, which the fixture's prefab factory adds. The answer
    // is stored in Start because the question is whether the data was there by then, not later.
    hadData = GetComponent<NetworkView>()->HasInstantiationData();
  }
  void OnSerializeView(NetworkStream&, const MessageInfo&) override {}
};

class OfflineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Network is static state shared by all tests in the process, so it is reset before this
    // test's world, listener and factory are put in.
    Network::Reset();
    Network::Install(world);
    Network::AddCallbackTarget(&rec);
    Network::SetPrefabFactory([this](const std::string& name, const Vector3& p, const Quaternion& r,
                                     const BeforeAwake& before) -> GameObject* {
      if (name != "echo") return nullptr;
      // The object is created dormant so that its components do not wake while it is half built.
      // The position and both components come first, then before(go) lets the caller prepare the
      // object, and only then does Awaken run. Waking earlier would let components run without
      // their instantiation data.
      GameObject* go = world.CreateDormant(world.ActiveScene(), "echo");
      go->transform()->SetPositionAndRotation(p, r);
      go->AddComponent<NetworkView>();
      go->AddComponent<Echo>();
      before(go);
      world.Awaken(go);
      return go;
    });
  }
  // Runs before the fixture's members are destroyed, so Network lets go of the world, the recorder
  // and the factory's captured this while they still exist.
  void TearDown() override { Network::Reset(); }
  World world;
  Recorder rec;
};

}  // namespace

TEST_F(OfflineTest, OfflineModeConnectsAtOnceAndRoomsJoinAtOnce) {
  EXPECT_FALSE(Network::IsConnected());
  Network::SetOfflineMode(true);
  EXPECT_TRUE(Network::IsConnectedAndReady());
  EXPECT_FALSE(Network::JoinLobby()) << "there is no lobby offline";
  RoomOptions o;
  o.CustomRoomProperties.Set(std::string("mode"), Value(int32_t(2)));
  ASSERT_TRUE(Network::CreateRoom("", o));
  EXPECT_TRUE(Network::InRoom());
  EXPECT_TRUE(Network::IsMasterClient());
  EXPECT_EQ(ValueAsInt(Network::CurrentRoom()->CustomProperties.Find(std::string_view("mode"))), 2);
  EXPECT_FALSE(Network::CreateRoom("", o)) << "already in a room";
  ASSERT_TRUE(Network::LeaveRoom());
  EXPECT_FALSE(Network::InRoom());
  // The refused JoinLobby and the second CreateRoom leave no entry: the list holds exactly one
  // create, one join and one leave.
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"master", "created", "joined", "left"}));
}

TEST_F(OfflineTest, InstantiateBuildsTheObjectWithItsDataBeforeItStarts) {
  Network::SetOfflineMode(true);
  Network::CreateRoom("", {});
  GameObject* go =
      Network::Instantiate("echo", {1, 2, 3}, Quaternion::Identity(), 0, {Value(int32_t(4)), Value(int32_t(1))});
  ASSERT_NE(go, nullptr);
  auto* view = go->GetComponent<NetworkView>();
  EXPECT_TRUE(view->IsMine());
  EXPECT_GT(view->ViewID, 0);
  // The id must lead back to the same view, since that is how a view is found by number.
  EXPECT_EQ(Network::GetView(view->ViewID), view);
  ASSERT_EQ(view->InstantiationData().size(), 2u);
  EXPECT_EQ(ValueAsInt(&view->InstantiationData()[0]), 4);
  EXPECT_FLOAT_EQ(go->transform()->position().y, 2.0f);
  // One frame lets Start run; it must have run once and found the two values passed to
  // Instantiate.
  world.Frame(0.02f);
  auto* echo = go->GetComponent<Echo>();
  EXPECT_EQ(echo->started, 1);
  EXPECT_TRUE(echo->hadData);
  // A second copy of the same prefab needs its own view id, or lookups by id could not tell the
  // two apart.
  GameObject* other = Network::Instantiate("echo", {}, Quaternion::Identity());
  EXPECT_NE(other->GetComponent<NetworkView>()->ViewID, view->ViewID);
}

TEST_F(OfflineTest, InstantiateRefusesOutsideARoomAndForUnknownPrefabs) {
  LogCapture log;
  // No room has been joined yet, so even a known prefab is refused. The second attempt below is in
  // a room and fails on the name instead; both give null and an error in the log.
  EXPECT_EQ(Network::Instantiate("echo", {}, Quaternion::Identity()), nullptr);
  EXPECT_TRUE(log.Contains("must be in a room", LogLevel::Error));
  Network::SetOfflineMode(true);
  Network::CreateRoom("", {});
  EXPECT_EQ(Network::Instantiate("nothing", {}, Quaternion::Identity()), nullptr);
  EXPECT_TRUE(log.Contains("no such prefab", LogLevel::Error));
}

TEST_F(OfflineTest, RpcsRunAtOnceOnTheLocalCopy) {
  Network::SetOfflineMode(true);
  Network::CreateRoom("", {});
  GameObject* go = Network::Instantiate("echo", {}, Quaternion::Identity());
  auto* view = go->GetComponent<NetworkView>();
  auto* echo = go->GetComponent<Echo>();
  view->RPC("Say", RpcTarget::All, {Value("hi")});
  // The call has already run when RPC returns; no frame is needed in between.
  EXPECT_EQ(echo->heard, (std::vector<std::string>{"hi@1"}));
  view->RPC("Say", RpcTarget::Others, {Value("nobody")});
  EXPECT_EQ(echo->heard.size(), 1u) << "there are no others offline";
  // The capture starts only here, so the error it finds comes from the call to "Missing" and not
  // from the ones before.
  LogCapture log;
  view->RPC("Missing", RpcTarget::All);
  EXPECT_TRUE(log.Contains("Missing", LogLevel::Error));
}

TEST_F(OfflineTest, ACallRunsOnlyWhenItsValuesFitTheMethodsParameters) {
  Network::SetOfflineMode(true);
  Network::CreateRoom("", {});
  GameObject* go = Network::Instantiate("echo", {}, Quaternion::Identity());
  auto* view = go->GetComponent<NetworkView>();
  auto* echo = go->GetComponent<Echo>();
  const float nanf = std::numeric_limits<float>::quiet_NaN();
  const Value nan(nanf);
  struct Case {
    const char* name;
    const char* method;
    RpcArgs args;
    const char* heard;  ///< null: refused
  };
  // Number, kind and finiteness of the values are all checked before the method runs. A byte is
  // accepted for an int parameter, so 7 arrives as "place 7", but a float is not. The vector row
  // hides its NaN in y, which Place does not print, so only the check itself can catch it.
  const Case cases[] = {
      {"exact", "Place", {Value(int32_t(2)), Value(1.5f), Value(Vec3{1, 2, 3}), Value(true)}, "place 2 1.5 1 3 true"},
      {"a byte is an integer",
       "Place",
       {Value(uint8_t(7)), Value(0.5f), Value(Vec3{}), Value(false)},
       "place 7 0.5 0 0 false"},
      {"too few", "Place", {Value(int32_t(2)), Value(1.5f), Value(Vec3{})}, nullptr},
      {"too many", "Say", {Value("a"), Value("b")}, nullptr},
      {"none", "Say", {}, nullptr},
      {"wrong kind", "Place", {Value(1.5f), Value(1.5f), Value(Vec3{}), Value(true)}, nullptr},
      {"not finite", "Place", {Value(int32_t(2)), nan, Value(Vec3{}), Value(true)}, nullptr},
      {"not finite vector", "Place", {Value(int32_t(2)), Value(1.0f), Value(Vec3{0, nanf, 0}), Value(true)}, nullptr},
      {"a UI method is no remote procedure", "Poke", {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Echo and its list are shared by all rows; without the clear, a refused call would seem to
    // have run because of an earlier row.
    echo->heard.clear();
    LogCapture log;
    view->RPC(c.method, RpcTarget::All, c.args);
    if (c.heard) {
      EXPECT_EQ(echo->heard, (std::vector<std::string>{c.heard}));
    } else {
      EXPECT_TRUE(echo->heard.empty());
      EXPECT_TRUE(log.Contains(c.method)) << "a refused call says so";
    }
  }
}

TEST_F(OfflineTest, EventsAndPropertiesReachLocalListeners) {
  Network::SetOfflineMode(true);
  Network::CreateRoom("", {});
  // Drops the entries from connecting and joining, so the list below holds only what this test
  // causes.
  rec.calls.clear();
  EXPECT_TRUE(Network::RaiseEvent(0, Value("msg"), ReceiverGroup::All, true));
  EXPECT_TRUE(Network::RaiseEvent(0, Value("quiet"), ReceiverGroup::Others, true));
  Hashtable lvl;
  lvl.Set(std::string("lvl"), Value(int32_t(176)));
  Network::SetPlayerCustomProperties(lvl);
  // "quiet" is missing because it went to Others and the room has one player. "props:1:1" is actor
  // 1 with one changed key.
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"event:0:msg:1", "props:1:1"}));
  EXPECT_EQ(ValueAsInt(Network::LocalPlayerProperties().Find(std::string_view("lvl"))), 176);
}

TEST_F(OfflineTest, PausedQueueHoldsMessagesInOrder) {
  std::vector<int> got;
  Network::SetIsMessageQueueRunning(false);
  // i is captured by value so that each message keeps its own number, and got by reference so that
  // they all write to one list.
  for (int i = 0; i < 3; ++i) Network::Incoming().Push([&got, i] { got.push_back(i); });
  // World::Frame drains the queue, because SetUp installed Network into this world. While paused,
  // the frame passes and the messages stay queued.
  world.Frame(0.02f);
  EXPECT_TRUE(got.empty());
  Network::SetIsMessageQueueRunning(true);
  world.Frame(0.02f);
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2}));
}

TEST_F(OfflineTest, AMessageCanPauseTheQueueMidDrain) {
  std::vector<int> got;
  // The first message pauses the queue from inside the drain. The second must then wait, so the
  // running flag has to be looked at between messages and not once per frame. It is kept, not
  // lost, and runs in the frame after the queue resumes.
  Network::Incoming().Push([&] {
    got.push_back(0);
    Network::SetIsMessageQueueRunning(false);
  });
  Network::Incoming().Push([&] { got.push_back(1); });
  world.Frame(0.02f);
  EXPECT_EQ(got, (std::vector<int>{0}));
  Network::SetIsMessageQueueRunning(true);
  world.Frame(0.02f);
  EXPECT_EQ(got, (std::vector<int>{0, 1}));
}

TEST(NetworkStream, ShortOrMistypedUpdatesReadAsFallbacks) {
  // Reads take the values in order. The first fits, the second is an int where a rotation is asked
  // for and gives the identity, and the third has no value left and gives the fallback passed by
  // the caller.
  NetworkStream s(std::vector<Value>{Value(Vec3{1, 2, 3}), Value(int32_t(5))});
  EXPECT_EQ(s.ReceiveVector3(), Vector3(1, 2, 3));
  EXPECT_EQ(s.ReceiveQuaternion(), Quaternion::Identity()) << "an int is not a rotation";
  EXPECT_EQ(s.ReceiveVector3({9, 9, 9}), Vector3(9, 9, 9)) << "past the end";
}

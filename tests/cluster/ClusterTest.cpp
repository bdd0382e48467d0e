// Three zembrolt-server nodes behind one Redis, all started by the test on
// free loopback ports (Redis without persistence, in a temporary folder),
// with in-process clients, and once with two headless games. Every wait is
// bounded.

#include "tests/e2e/E2eProcesses.h"
#include "tests/server/LoopbackHarness.h"

#include <netdb.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace zb::test {
namespace {

namespace fs = std::filesystem;
using namespace zb::net;
using e2e::FreeTcpPort;
using e2e::FreeUdpPort;
using e2e::Spawn;

// Tries three fixed paths in order and returns the first that exists; PATH is not searched. With
// no match the result is an empty string, which SetUp takes as the signal to skip the test.
std::string FindRedisServer() {
  for (const char* p : {"/usr/bin/redis-server", "/usr/local/bin/redis-server", "/usr/sbin/redis-server"})
    if (fs::exists(p)) return p;
  return {};
}

/// GET path from 127.0.0.1:port; the body, or "" when nothing answered.
std::string HttpGet(uint16_t port, const std::string& path) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {};
  // One second is the limit for a single recv, so a node that accepts the connection but stays
  // silent cannot hang a test. The timed-out recv returns -1 and ends the read loop just as a
  // closed connection does.
  timeval tv{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string out;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    // HTTP/1.0 without keep-alive means the server closes the connection after its answer. The
    // loop below relies on that: it reads until recv returns 0 and never looks at a content
    // length.
    const std::string req = "GET " + path + " HTTP/1.0\r\n\r\n";
    // MSG_NOSIGNAL turns a write to a closed connection into an error return. Without it SIGPIPE
    // would end the whole test process, which matters here because nodes get killed and polled
    // while they start.
    if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) == ssize_t(req.size())) {
      char buf[4096];
      for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, std::size_t(n));
    }
  }
  close(fd);
  // The first blank line ends the headers. For "HTTP/1.0 200 OK\r\n\r\nx 1" it is found at 15, and
  // skipping its four characters makes the body start at 19. An answer cut off before the blank
  // line counts as no answer.
  const auto body = out.find("\r\n\r\n");
  return body == std::string::npos ? std::string() : out.substr(body + 4);
}

/// The value of an unlabelled metric, or -1.
double Metric(const std::string& text, const std::string& name) {
  // The leading newline ties the name to the start of a line, and the trailing space rules out
  // longer names and labelled series. For "zembrolt_rooms", the line "zembrolt_rooms 2" gives 2,
  // while "zembrolt_rooms_total 5" and "zembrolt_rooms{...} 5" are passed over.
  const std::string key = "\n" + name + " ";
  const auto at = text.find(key);
  // The -1 for a missing metric also covers the empty text HttpGet returns for a node that is
  // down, so a wait for a value of 0 or more goes on instead of passing by mistake.
  return at == std::string::npos ? -1.0 : std::atof(text.c_str() + at + key.size());
}

// A child process together with its log file. Whoever holds the object owns the process: ending it
// goes through Signal, or Pid is set to -1 by hand once the process has been waited for elsewhere.
struct Child {
  pid_t Pid = -1;
  fs::path Log;
  void Signal(int sig) {
    // The guard does more than skip a process that is already gone: kill() reads 0 as the caller's
    // process group and -1 as every process it may signal, so an unset Pid must not reach it.
    if (Pid <= 0) return;
    kill(Pid, sig);
    e2e::WaitFor(Pid, 10);
    // Once the child is waited for, its number may be given to another process. Clearing Pid makes
    // a second Signal, and the one in the destructor, do nothing.
    Pid = -1;
  }
  // Covers the tests that leave early through an ASSERT: a server or game still running is killed
  // when its Child goes out of scope.
  ~Child() { Signal(SIGKILL); }
};

// Fixture that owns Redis, the server nodes and the clients of one test. The servers run as
// separate processes and advance on their own, while the clients live in the test's thread and
// advance just inside PumpUntil. A test therefore starts nodes, waits on their metrics until they
// know each other, and then drives the clients by pumping until a condition holds.
class Cluster : public ::testing::Test {
 protected:
  std::string RedisBin = FindRedisServer();
  fs::path Dir;
  uint16_t RedisPort = 0;
  Child Redis;
  std::vector<std::string> RedisExtra;  ///< more redis-server flags for the next StartRedis()
  struct Node {
    Child Proc;
    uint16_t Port = 0;
    uint16_t Admin = 0;
    uint16_t Ws = 0;  ///< 0: no WebSocket listener
  };
  // Held by pointer so that the Node& from StartNode stays valid when a later StartNode makes the
  // vector grow. It also keeps a Child from being copied, where two destructors would signal one
  // process.
  std::vector<std::unique_ptr<Node>> Nodes;
  // By pointer for the same reason as Nodes: tests keep several TestClient& while they go on
  // connecting more. PumpUntil services everything in here, so clients a test has finished with
  // stay connected until TearDown.
  std::vector<std::unique_ptr<TestClient>> Clients;

  void SetUp() override {
    // A skip here leaves SetUp before Dir is set and keeps the test body from running, but gtest
    // still calls TearDown, which has to cope with nothing having been started.
    if (RedisBin.empty()) GTEST_SKIP() << "redis-server is not installed (scripts/setup.sh installs it); skipping";
    // The process id and the test name together keep tests that run in parallel from sharing a
    // folder.
    Dir = fs::temp_directory_path() / ("zembrolt-cluster-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids come round again, so a folder kept by an earlier failed run could have this very
    // name; its old logs and dumps would be read as this run's.
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    std::ofstream(Dir / "secret") << "test-cluster-secret-0123456789abcdef\n";
    // Chosen once per test and kept, because the nodes are given this port on their command line:
    // a Redis restarted in mid-test has to come back at the same address.
    RedisPort = FreeTcpPort();
    ASSERT_TRUE(StartRedis());
  }
  void TearDown() override {
    // Order matters: the clients go while their nodes still run, and the nodes get SIGTERM while
    // Redis is still up, so their shutdown does not have to wait on a dead directory. Redis holds
    // nothing worth saving and is simply killed last.
    Clients.clear();
    for (auto& n : Nodes) n->Proc.Signal(SIGTERM);
    Nodes.clear();
    Redis.Signal(SIGKILL);
    // After a failure the folder stays, since the failure messages name or quote the logs and
    // dumps in it.
    if (!Dir.empty() && !HasFailure()) fs::remove_all(Dir);
  }

  // Also called in mid-test to bring Redis back after a kill. Saving and the append-only file are
  // both off, so a restarted Redis is empty and whatever it lists afterwards was registered anew.
  // "--daemonize no" keeps the server in the spawned process; otherwise Pid would name a parent
  // that has already exited.
  bool StartRedis() {
    Redis.Log = Dir / "redis.log";
    std::vector<std::string> args = {RedisBin, "--port",           std::to_string(RedisPort),
                                     "--bind", "127.0.0.1",        "--save",
                                     "",       "--appendonly",     "no",
                                     "--dir",  Dir.string(),       "--daemonize",
                                     "no",     "--protected-mode", "no"};
    // Read on every start, so flags set by a test hold for its later restarts too.
    args.insert(args.end(), RedisExtra.begin(), RedisExtra.end());
    Redis.Pid = Spawn(args, Redis.Log);
    // Ready once it answers on its port.
    for (int i = 0; i < 250; ++i) {
      // Each attempt takes a new socket, because one whose connect failed cannot portably be used
      // again. 250 attempts with 20 ms between them give Redis about 5 s. Accepting the connection
      // is enough and no command is sent, so this also works when a password is required.
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(RedisPort);
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const bool up = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      close(fd);
      if (up) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "redis-server did not start: " << e2e::ReadText(Redis.Log);
    return false;
  }

  /// publicAddress: what the node tells the others (by default its own port).
  Node& StartNode(const std::vector<std::string>& more = {}, bool webSocket = false,
                  const std::string& publicAddress = "") {
    // Returns as soon as the process is spawned, before the node listens or has registered.
    // Callers wait for zembrolt_directory_nodes before they connect clients.
    auto n = std::make_unique<Node>();
    n->Port = FreeUdpPort();
    n->Admin = FreeTcpPort();
    n->Ws = webSocket ? FreeTcpPort() : 0;
    // The number is the node's index in Nodes, taken before it is added: the first node writes
    // node0.log.
    n->Proc.Log = Dir / ("node" + std::to_string(Nodes.size()) + ".log");
    // The shared Redis address and secret file are what make these nodes one cluster. The
    // connection limit per address is set explicitly because every client of a test comes from
    // 127.0.0.1.
    std::vector<std::string> args = {ZEMBROLT_SERVER_BIN,
                                     "--bind",
                                     "127.0.0.1",
                                     "--port",
                                     std::to_string(n->Port),
                                     "--ws-port",
                                     std::to_string(n->Ws),
                                     "--admin-port",
                                     std::to_string(n->Admin),
                                     "--directory",
                                     "redis://127.0.0.1:" + std::to_string(RedisPort),
                                     "--cluster-secret-file",
                                     (Dir / "secret").string(),
                                     "--public-address",
                                     publicAddress.empty() ? "127.0.0.1:" + std::to_string(n->Port) : publicAddress,
                                     "--max-connections-per-address",
                                     "64"};
    args.insert(args.end(), more.begin(), more.end());
    n->Proc.Pid = Spawn(args, n->Proc.Log);
    Nodes.push_back(std::move(n));
    return *Nodes.back();
  }
  /// Three nodes that all see each other.
  void StartThree() {
    // All three are spawned before the first wait, so they come up side by side. The expected
    // count of 3 includes the node that is asked.
    for (int i = 0; i < 3; ++i) StartNode();
    for (auto& n : Nodes)
      ASSERT_TRUE(WaitMetric(*n, "zembrolt_directory_nodes", 3, 15000)) << e2e::ReadText(n->Proc.Log);
  }
  std::string Metrics(Node& n) { return HttpGet(n.Admin, "/metrics"); }
  // Polls the node's metrics page every 50 ms until the value reaches atLeast. A larger value
  // passes too, so a test that needs an exact number compares it separately afterwards. Clients
  // are not serviced during this wait.
  bool WaitMetric(Node& n, const std::string& name, double atLeast, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      if (Metric(Metrics(n), name) >= atLeast) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Runs the clients' side of a test: every round services and drains all of them, then asks the
  // predicate, so the peers of the client being watched move on as well. The predicate is asked
  // before the clock, which gives it at least one look even when a round ran past the deadline.
  // The cap on rounds is a second bound besides the time.
  bool PumpUntil(const std::function<bool()>& pred, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (int round = 0; round < 1000000; ++round) {
      for (auto& c : Clients) {
        c->Client.Service(1);
        c->Drain();
      }
      if (pred()) return true;
      if (std::chrono::steady_clock::now() > until) return false;
    }
    return false;
  }
  // Adds a client and pumps until it is connected. The checks are EXPECT, since ASSERT needs a
  // function returning void; a client that failed to connect is still returned, with the failure
  // recorded.
  TestClient& Connect(Node& n, const std::string& nick, LinkKind link = LinkKind::Enet,
                      const RoomClientSettings& settings = {}) {
    Clients.push_back(std::make_unique<TestClient>(settings));
    TestClient& c = *Clients.back();
    // The link picks the port: a WebSocket client needs a node started with webSocket set, as Ws
    // is 0 otherwise.
    EXPECT_TRUE(c.Client.Connect("127.0.0.1", link == LinkKind::Enet ? n.Port : n.Ws, nick, link));
    EXPECT_TRUE(PumpUntil([&] { return c.Client.IsConnected(); }, 5000)) << nick << " did not connect";
    return c;
  }
  std::string Create(TestClient& c, const std::string& hash = "") {
    // No RoomId is set, so the id is not the caller's choice and is read back from the joined room
    // at the end. Creating a room also enters it, which is why InRoom is the condition to wait
    // for.
    CreateRoomRequest r;
    r.Properties.Set(std::string("name"), Value("Room of " + c.Client.Nickname()));
    r.LobbyProperties = {"name", "pw"};
    r.Properties.Set(std::string("pw"), Value(""));
    r.MaxPlayers = 8;
    r.PasswordHash = hash;
    EXPECT_TRUE(c.Client.CreateRoom(r));
    EXPECT_TRUE(PumpUntil([&] { return c.Client.InRoom(); }, 5000));
    return c.Client.Room().Id;
  }
  /// The rooms a lobby client lists after every change it was sent.
  static std::map<std::string, RoomInfo> LobbyOf(const TestClient& c) {
    // Replays the room lists in the order they came, treating each as a set of changes: a later
    // entry for an id replaces the earlier one. Lists saying "X, 1 player", "X, 2 players" and "X
    // removed" thus end in an empty map. Nothing is kept between calls, so a predicate can call
    // this every round.
    std::map<std::string, RoomInfo> rooms;
    for (const auto* list : c.All<EvRoomList>())
      for (const auto& r : list->Rooms) {
        // A closed or hidden room counts as gone, just like a removed one; if it is opened and
        // shown again, a later entry puts it back.
        if (r.Removed || !r.Open || !r.Visible)
          rooms.erase(r.Id);
        else
          rooms[r.Id] = r;
      }
    return rooms;
  }
  TestClient& LobbyClient(Node& n, const std::string& nick) {
    TestClient& c = Connect(n, nick);
    EXPECT_TRUE(c.Client.JoinLobby());
    EXPECT_TRUE(PumpUntil([&] { return c.Client.InLobby(); }, 5000));
    return c;
  }
  /// `from` raises an event; true once `to` has it.
  bool EventArrives(TestClient& from, TestClient& to, uint8_t code) {
    // Counted before the event is raised, so custom events left from earlier calls cannot satisfy
    // this one.
    const std::size_t before = to.Count<EvCustomEvent>();
    if (!from.Client.RaiseEvent(code, Value(int32_t(code)), EventReceivers::Others)) return false;
    return PumpUntil([&] { return to.Count<EvCustomEvent>() > before; }, 3000);
  }
};

// Follows one redirected join from end to end: the listing travels from A to C's lobby, a refused
// and an accepted join both start at C, and the counters show where the players ended up.
TEST_F(Cluster, RoomMadeOnOneNodeIsListedAndJoinedFromAnother) {
  StartThree();
  Node& a = *Nodes[0];
  Node& c = *Nodes[2];
  TestClient& host = Connect(a, "Host");
  const std::string id = Create(host, "0123456789ABCDEF0123456789ABCDEF");
  TestClient& kit = LobbyClient(c, "Kit");
  ASSERT_TRUE(PumpUntil([&] { return LobbyOf(kit).count(id) != 0; }, 5000)) << "C's lobby never listed A's room";
  // Copied out because LobbyOf returns a temporary map.
  const RoomInfo listed = LobbyOf(kit)[id];
  EXPECT_EQ(listed.PlayerCount, 1);
  ASSERT_NE(listed.Properties.Find("pw"), nullptr);
  EXPECT_EQ(listed.Properties.Find("pw")->TryGet<std::string>()[0], "locked") << "the marker, never the hash";

  // Set while Kit is still connected to C, before there is a join. A never hears of it directly,
  // so finding the colour in the actor Host sees below shows that it travelled along.
  Hashtable props;
  props.Set(std::string("color"), Value(int32_t(3)));
  ASSERT_TRUE(kit.Client.SetPlayerProperties(props));

  // A wrong password is refused by the room's node, and the player stays in a lobby.
  ASSERT_TRUE(kit.Client.JoinRoom(id, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"));
  ASSERT_TRUE(PumpUntil([&] { return kit.LastError() != nullptr; }, 8000));
  EXPECT_EQ(kit.LastError()->Code, ErrorCode::WrongPassword);
  EXPECT_EQ(kit.LastError()->Op, uint8_t(MsgType::JoinRoom));
  EXPECT_TRUE(kit.Client.IsConnected());
  EXPECT_TRUE(kit.Client.InLobby());

  ASSERT_TRUE(kit.Client.JoinRoom(id, "0123456789ABCDEF0123456789ABCDEF"));
  // Waits for the room itself, not for an error, since the refusal above has already left one.
  ASSERT_TRUE(PumpUntil([&] { return kit.Client.InRoom(); }, 8000)) << "the join never landed";
  EXPECT_EQ(kit.Client.Room().Id, id);
  // Two actors show that Kit is in Host's room and not alone in a new one of the same id on C.
  EXPECT_EQ(kit.Client.Room().Actors.size(), 2u);
  ASSERT_TRUE(PumpUntil([&] { return host.Count<EvActorJoined>() > 0; }, 3000));
  const EvActorJoined* joined = host.Last<EvActorJoined>();
  EXPECT_EQ(joined->Actor.Nickname, "Kit");
  ASSERT_NE(joined->Actor.Properties.Find("color"), nullptr) << "player properties follow the redirect";
  EXPECT_TRUE(EventArrives(kit, host, 7));
  EXPECT_TRUE(EventArrives(host, kit, 8));
  // To the game it was one connection and one join.
  EXPECT_EQ(kit.Count<EvConnected>(), 1u);
  EXPECT_EQ(kit.Count<EvDisconnected>(), 0u);
  EXPECT_EQ(kit.Count<EvRoomJoined>(), 1u);
  EXPECT_EQ(kit.Count<EvLobbyJoined>(), 1u);

  // One scrape of each node, so that the checks on a node read the same moment.
  const std::string metricsA = Metrics(a), metricsC = Metrics(c);
  // At least 1 and not an exact count, because Kit asked C twice: once with the wrong password and
  // once with the right one.
  EXPECT_GE(Metric(metricsC, "zembrolt_join_redirects_total"), 1);
  EXPECT_EQ(Metric(metricsA, "zembrolt_players"), 2);
  // This metric carries a node label, which Metric cannot read, so the text is searched for the
  // start of such a series.
  EXPECT_NE(metricsC.find("zembrolt_directory_rooms{node="), std::string::npos);
}

TEST_F(Cluster, KilledNodeLeavesEveryLobbyWithinFiveSecondsWhileOthersPlayOn) {
  StartThree();
  Node& a = *Nodes[0];
  Node& b = *Nodes[1];
  Node& c = *Nodes[2];
  TestClient& hostA = Connect(a, "OnA");
  const std::string roomA = Create(hostA);
  TestClient& hostB = Connect(b, "HostB");
  const std::string roomB = Create(hostB);
  TestClient& guestB = Connect(b, "GuestB");
  ASSERT_TRUE(guestB.Client.JoinRoom(roomB));
  ASSERT_TRUE(PumpUntil([&] { return guestB.Client.InRoom(); }, 5000));
  TestClient& lobby = LobbyClient(c, "Watcher");
  ASSERT_TRUE(PumpUntil([&] { return LobbyOf(lobby).count(roomA) && LobbyOf(lobby).count(roomB); }, 5000));

  // SIGKILL gives A no chance to announce that it leaves, so the others must notice that its key
  // expired. With the default NodeTtlMs of 3000 that takes up to 3 s after the last renewal, which
  // leaves about 2 s of the limit for the check and the lobby update. The clock starts before
  // Signal, so the time taken to reap the process counts too.
  const auto killedAt = std::chrono::steady_clock::now();
  a.Proc.Signal(SIGKILL);
  // The wait is longer than the 5 s allowed, so a removal that comes late is reported with its
  // measured time and not as a bare timeout.
  ASSERT_TRUE(PumpUntil([&] { return LobbyOf(lobby).count(roomA) == 0; }, 8000)) << "A's room stayed listed";
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killedAt).count();
  EXPECT_LE(took, 5000) << "A's room left C's lobby only after " << took << " ms";
  EXPECT_EQ(LobbyOf(lobby).count(roomB), 1u);
  EXPECT_TRUE(EventArrives(guestB, hostB, 3));
  EXPECT_TRUE(EventArrives(hostB, guestB, 4));
  EXPECT_EQ(hostB.Count<EvDisconnected>() + guestB.Count<EvDisconnected>(), 0u);
  EXPECT_TRUE(WaitMetric(c, "zembrolt_directory_nodes", 2, 1000));
  // WaitMetric would also have accepted 3, the count with the dead node still in it, so the exact
  // value is compared here.
  EXPECT_EQ(Metric(Metrics(c), "zembrolt_directory_nodes"), 2);
}

// Takes Redis away under a running room and brings it back empty, checking that play goes on in
// between and that A puts its room back by itself.
TEST_F(Cluster, NodesServeThroughARedisRestartAndRegisterAgain) {
  StartThree();
  Node& a = *Nodes[0];
  Node& c = *Nodes[2];
  TestClient& host = Connect(a, "Host");
  const std::string id = Create(host);
  TestClient& guest = Connect(a, "Guest");
  ASSERT_TRUE(guest.Client.JoinRoom(id));
  ASSERT_TRUE(PumpUntil([&] { return guest.Client.InRoom(); }, 5000));
  TestClient& lobby = LobbyClient(c, "Watcher");
  ASSERT_TRUE(PumpUntil([&] { return LobbyOf(lobby).count(id) != 0; }, 5000));

  Redis.Signal(SIGKILL);
  // The room plays on; C can no longer follow A, so it stops listing A's room.
  EXPECT_TRUE(EventArrives(guest, host, 1));
  EXPECT_TRUE(PumpUntil([&] { return LobbyOf(lobby).count(id) == 0; }, 5000));
  // Waiting for the first error makes sure A has noticed the loss before its connected flag is
  // read.
  EXPECT_TRUE(WaitMetric(a, "zembrolt_directory_errors_total", 1, 3000));
  EXPECT_EQ(Metric(Metrics(a), "zembrolt_directory_connected"), 0);
  EXPECT_TRUE(EventArrives(host, guest, 2));

  ASSERT_TRUE(StartRedis());
  // The room had left this lobby's list, and the new Redis starts without data, so it can come
  // back just because A wrote its own rooms again.
  EXPECT_TRUE(PumpUntil([&] { return LobbyOf(lobby).count(id) != 0; }, 10000)) << "A never registered again";
  // The first registration was the one at startup; the second is the one after the restart.
  EXPECT_TRUE(WaitMetric(a, "zembrolt_directory_registrations_total", 2, 3000));
  EXPECT_EQ(LobbyOf(lobby)[id].PlayerCount, 2);
  // And the cluster works as before: a join from C lands on A.
  TestClient& late = Connect(c, "Late");
  ASSERT_TRUE(late.Client.JoinRoom(id));
  EXPECT_TRUE(PumpUntil([&] { return late.Client.InRoom(); }, 8000));
  // Checked last, so it spans the outage, the restart and the new join.
  EXPECT_EQ(host.Count<EvDisconnected>() + guest.Count<EvDisconnected>(), 0u);
}

TEST_F(Cluster, WebSocketPlayerFollowsTheRedirectToTheNodesWebSocketPort) {
  // Both nodes get a WebSocket port: Kit needs one on B to connect and one on A to be sent to.
  Node& a = StartNode({}, true);
  Node& b = StartNode({}, true);
  for (auto& n : Nodes) ASSERT_TRUE(WaitMetric(*n, "zembrolt_directory_nodes", 2, 15000));
  TestClient& host = Connect(a, "Host", LinkKind::WebSocket);
  const std::string id = Create(host);
  TestClient& kit = Connect(b, "Kit", LinkKind::WebSocket);
  ASSERT_TRUE(kit.Client.JoinLobby());
  ASSERT_TRUE(PumpUntil([&] { return LobbyOf(kit).count(id) != 0; }, 5000)) << "B's lobby never listed A's room";
  ASSERT_TRUE(kit.Client.JoinRoom(id));
  ASSERT_TRUE(PumpUntil([&] { return kit.Client.InRoom(); }, 8000)) << "the join never landed";
  EXPECT_EQ(kit.Client.Room().Actors.size(), 2u);
  EXPECT_TRUE(EventArrives(kit, host, 9));
  // Moving from B's socket to A's must not show up as a disconnect.
  EXPECT_EQ(kit.Count<EvDisconnected>(), 0u);
}

TEST_F(Cluster, FullNodeSendsANewRoomToALessLoadedOne) {
  // With a capacity of 1, the single player of the first room already fills A. The next create
  // asked of A then has to go to the other node.
  Node& a = StartNode({"--node-capacity", "1"});
  StartNode();
  for (auto& n : Nodes) ASSERT_TRUE(WaitMetric(*n, "zembrolt_directory_nodes", 2, 15000));
  TestClient& first = Connect(a, "First");
  Create(first);
  TestClient& second = Connect(a, "Second");
  const std::string id = Create(second);
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(second.Count<EvRoomJoined>(), 1u);
  EXPECT_EQ(second.Count<EvDisconnected>(), 0u);
  EXPECT_TRUE(WaitMetric(*Nodes[1], "zembrolt_rooms", 1, 3000)) << "the room went to the other node";
  EXPECT_EQ(Metric(Metrics(a), "zembrolt_create_redirects_total"), 1);
}

// Two players on different nodes ask for the same id at the same time, and the claim in Redis has
// to pick one. The second half checks that a claim ends with its room.
TEST_F(Cluster, OneChosenRoomIdTakenOnTwoNodesAtOnceGoesToExactlyOne) {
  Node& a = StartNode();
  Node& b = StartNode();
  for (auto& n : Nodes) ASSERT_TRUE(WaitMetric(*n, "zembrolt_directory_nodes", 2, 15000));
  // Both creates leave in the same round, long before either node could
  // have heard of the other's room.
  for (int round = 0; round < 4; ++round) {
    // A new id for each round, because the winners of earlier rounds stay in their rooms and those
    // ids remain taken.
    const std::string id = "same-" + std::to_string(round);
    TestClient& onA = Connect(a, "A" + std::to_string(round));
    TestClient& onB = Connect(b, "B" + std::to_string(round));
    CreateRoomRequest r;
    r.RoomId = id;
    r.MaxPlayers = 8;
    ASSERT_TRUE(onA.Client.CreateRoom(r));
    ASSERT_TRUE(onB.Client.CreateRoom(r));
    // An answer is either a room or an error. Both clients must have theirs before they are
    // compared, or a slow winner would look like a loser.
    auto settled = [](const TestClient& c) { return c.Client.InRoom() || c.LastError() != nullptr; };
    ASSERT_TRUE(PumpUntil([&] { return settled(onA) && settled(onB); }, 5000)) << id;
    // Comparing the two flags for inequality fails both when each node made a room and when
    // neither did.
    EXPECT_NE(onA.Client.InRoom(), onB.Client.InRoom()) << id << ": exactly one node makes the room";
    const TestClient& loser = onA.Client.InRoom() ? onB : onA;
    ASSERT_NE(loser.LastError(), nullptr) << id;
    EXPECT_EQ(loser.LastError()->Code, ErrorCode::RoomExists) << id;
    EXPECT_EQ(loser.LastError()->Op, uint8_t(MsgType::CreateRoom)) << id;
  }
  // A closed room's id is free again at once, on any node.
  TestClient& first = Connect(a, "First");
  CreateRoomRequest r;
  r.RoomId = "again";
  ASSERT_TRUE(first.Client.CreateRoom(r));
  ASSERT_TRUE(PumpUntil([&] { return first.Client.InRoom(); }, 5000));
  // The creator is alone in the room, so leaving it empties the room and lets it close.
  ASSERT_TRUE(first.Client.LeaveRoom());
  ASSERT_TRUE(PumpUntil([&] { return !first.Client.InRoom(); }, 5000));
  TestClient& second = Connect(b, "Second");
  bool made = false;
  // B may still list the room for a moment after A closed it.
  for (int attempt = 0; attempt < 20 && !made; ++attempt) {
    // Later attempts need a count: once an attempt has failed an error is on record, so checking
    // for its mere presence would end the wait before the new answer came.
    const std::size_t errors = second.Count<EvError>();
    ASSERT_TRUE(second.Client.CreateRoom(r));
    ASSERT_TRUE(PumpUntil([&] { return second.Client.InRoom() || second.Count<EvError>() > errors; }, 5000));
    made = second.Client.InRoom();
    // Twenty pauses of 100 ms add up to 2 s, well below the 10 s of kClaimMs. With prompt answers,
    // success therefore means the claim was deleted with the room and did not just run out.
    if (!made) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(made) << "the id stayed claimed after its room closed";
}

TEST_F(Cluster, NodesGiveRedisThePasswordFromTheirFileAndNeverPrintIt) {
  const std::string password = "kitten-password-5ec2e7";
  // SetUp started Redis without a password, so it is replaced on the same port by one that asks
  // for it.
  Redis.Signal(SIGKILL);
  RedisExtra = {"--requirepass", password};
  ASSERT_TRUE(StartRedis());
  // The file ends in a newline, as one written with an editor would. Nodes a and b can register
  // just if that newline is not sent as part of the password.
  std::ofstream(Dir / "redis-password") << password << "\n";
  // The wrong password contains the right one, so the search through the logs at the end would
  // also find it if this node printed what it had tried.
  std::ofstream(Dir / "wrong-password") << "not-" << password << "\n";
  Node& a = StartNode({"--directory-password-file", (Dir / "redis-password").string()});
  Node& b = StartNode({"--directory-password-file", (Dir / "redis-password").string()});
  Node& none = StartNode();
  Node& wrong = StartNode({"--directory-password-file", (Dir / "wrong-password").string()});
  EXPECT_TRUE(WaitMetric(a, "zembrolt_directory_nodes", 2, 15000)) << e2e::ReadText(a.Proc.Log);
  EXPECT_TRUE(WaitMetric(b, "zembrolt_directory_nodes", 2, 15000)) << e2e::ReadText(b.Proc.Log);
  for (Node* n : {&none, &wrong}) {
    EXPECT_TRUE(WaitMetric(*n, "zembrolt_directory_errors_total", 1, 10000)) << e2e::ReadText(n->Proc.Log);
    EXPECT_EQ(Metric(Metrics(*n), "zembrolt_directory_connected"), 0) << e2e::ReadText(n->Proc.Log);
  }
  // Exactly 2, as a minimum would also hold if a refused node had been let in.
  EXPECT_EQ(Metric(Metrics(a), "zembrolt_directory_nodes"), 2) << "the refused nodes did not register";
  // The operator reads why, once, however often the node retries.
  ASSERT_TRUE(WaitMetric(wrong, "zembrolt_directory_errors_total", 3, 10000));
  const std::string log = e2e::ReadText(wrong.Proc.Log);
  const auto said = log.find("directory: Redis said");
  EXPECT_NE(said, std::string::npos) << log;
  EXPECT_EQ(log.find("directory: Redis said", said + 1), std::string::npos) << log;

  // The authenticated nodes work as a cluster: a room on A is listed on B.
  TestClient& host = Connect(a, "Host");
  const std::string id = Create(host);
  TestClient& kit = LobbyClient(b, "Kit");
  EXPECT_TRUE(PumpUntil([&] { return LobbyOf(kit).count(id) != 0; }, 5000));
  for (auto& n : Nodes) EXPECT_EQ(e2e::ReadText(n->Proc.Log).find(password), std::string::npos) << n->Proc.Log;
}

TEST_F(Cluster, CreateBouncedMoreThanThreeTimesStopsWithAnErrorAndStaysConnected) {
  // A full node whose only peer advertises the full node's own address: every
  // redirect lands where it started.
  Node& a = StartNode({"--node-capacity", "1"});
  StartNode({}, false, "127.0.0.1:" + std::to_string(a.Port));
  for (auto& n : Nodes) ASSERT_TRUE(WaitMetric(*n, "zembrolt_directory_nodes", 2, 15000));
  TestClient& first = Connect(a, "First");
  Create(first);
  TestClient& second = Connect(a, "Second");
  CreateRoomRequest r;
  r.MaxPlayers = 8;
  ASSERT_TRUE(second.Client.CreateRoom(r));
  // Allows for the whole chain of reconnects, since every hop is a new connection to A.
  ASSERT_TRUE(PumpUntil([&] { return second.LastError() != nullptr; }, 20000)) << "the client kept bouncing";
  EXPECT_EQ(second.LastError()->Op, uint8_t(MsgType::CreateRoom));
  EXPECT_EQ(second.LastError()->Code, ErrorCode::RoomLimit);
  EXPECT_EQ(second.LastError()->Message, "Sent on between servers too many times.");
  // Each arrival at A is answered with a redirect and counted there. The client follows the first,
  // second and third; the fourth is counted by A as well, but the client turns it into the
  // RoomLimit error.
  EXPECT_EQ(Metric(Metrics(a), "zembrolt_create_redirects_total"), 4) << "three hops followed, the fourth refused";
  // Still one connection to the game, and a usable one.
  EXPECT_TRUE(second.Client.IsConnected());
  EXPECT_FALSE(second.Client.InRoom());
  EXPECT_EQ(second.Count<EvConnected>(), 1u);
  EXPECT_EQ(second.Count<EvDisconnected>(), 0u);
  EXPECT_EQ(second.Count<EvRoomJoined>(), 0u);
  // Capacity steers new rooms, not joins, so a second player can still enter First's room on the
  // full node.
  ASSERT_TRUE(second.Client.JoinRoom(first.Client.Room().Id));
  EXPECT_TRUE(PumpUntil([&] { return second.Client.InRoom(); }, 5000)) << "a join after the refusal works";
}

TEST_F(Cluster, JoinRedirectedToAnUnreachableNodeEndsInAConnectFailure) {
  Node& a = StartNode();
  // B advertises a port nothing listens on.
  Node& b = StartNode({}, false, "127.0.0.1:" + std::to_string(FreeUdpPort()));
  for (auto& n : Nodes) ASSERT_TRUE(WaitMetric(*n, "zembrolt_directory_nodes", 2, 15000));
  TestClient& host = Connect(b, "Host");
  const std::string id = Create(host);

  // Short connect limits, so that giving up takes about 3 s and fits well inside the 15 s wait
  // below.
  RoomClientSettings quick;
  quick.ConnectTimeoutMs = 1000;
  quick.ConnectTotalMs = 3000;
  TestClient& kit = Connect(a, "Kit", LinkKind::Enet, quick);
  ASSERT_TRUE(kit.Client.JoinLobby());
  ASSERT_TRUE(PumpUntil([&] { return LobbyOf(kit).count(id) != 0; }, 5000)) << "A's lobby never listed B's room";
  ASSERT_TRUE(kit.Client.JoinRoom(id));
  ASSERT_TRUE(PumpUntil([&] { return kit.Count<EvDisconnected>() != 0; }, 15000)) << "the client hung on the redirect";
  // The failed hop must reach the game as an ordinary connect failure, leaving the client
  // disconnected and not halfway between two nodes.
  EXPECT_EQ(kit.Last<EvDisconnected>()->Cause, DisconnectCause::ExceptionOnConnect);
  EXPECT_EQ(kit.Client.State(), ConnectionState::Disconnected);
  EXPECT_FALSE(kit.Client.InRoom());
  EXPECT_EQ(kit.Count<EvRoomJoined>(), 0u);
  EXPECT_GE(Metric(Metrics(a), "zembrolt_join_redirects_total"), 1);

  // Not stuck: the same client connects again, and the room's real address works.
  ASSERT_TRUE(kit.Client.Connect("127.0.0.1", b.Port, "Kit"));
  ASSERT_TRUE(PumpUntil([&] { return kit.Client.IsConnected(); }, 5000));
  ASSERT_TRUE(kit.Client.JoinRoom(id));
  EXPECT_TRUE(PumpUntil([&] { return kit.Client.InRoom(); }, 5000));
  EXPECT_EQ(kit.Client.Room().Actors.size(), 2u);
}

/// The game's command line: its binary, then `args` split at spaces.
std::vector<std::string> GameArgs(const std::string& args) {
  // Arguments are split at whitespace with no quoting, so neither the source folder nor a path in
  // `args` may contain a space.
  std::vector<std::string> v{ZEMBROLT_GAME_BIN};
  std::istringstream in(std::string("--headless --realtime --dt 0.02 --log-level warning --no-embedded-server ") +
                        "--assets " + ZEMBROLT_SOURCE_DIR + "/assets " + args);
  for (std::string word; in >> word;) v.push_back(word);
  return v;
}

/// The cats owned by others in a game's state line: owner actor -> position.
std::map<int, std::vector<double>> RemoteCats(const e2e::json& line) {
  // A line without a cat list gives an empty map. Cats are keyed by owner, so if an owner had two
  // in the list the later one would be kept.
  std::map<int, std::vector<double>> out;
  if (line.contains("catList"))
    for (const auto& c : line["catList"])
      if (!c["mine"].get<bool>()) out[c["owner"].get<int>()] = c["pos"].get<std::vector<double>>();
  return out;
}

// Runs two real game processes against different nodes and judges them by the state lines they
// dump. An in-process client in C's lobby tells the test when Anna's room is listed and when Ben
// has entered it.
TEST_F(Cluster, TwoGamesOnDifferentNodesMeetInOneRoom) {
  StartThree();
  Node& a = *Nodes[0];
  Node& c = *Nodes[2];
  TestClient& watcher = LobbyClient(c, "Watcher");
  fs::create_directories(Dir / "anna");
  fs::create_directories(Dir / "ben");
  // Pushes Anna's stick and later lets it go, so that her cat covers ground that Ben's dump can
  // show.
  std::ofstream(Dir / "anna.input") << "60 stick 0.4 1\n260 stick 0 0\n";
  // Declared in the test body, so a failed ASSERT below still kills whichever game is running.
  Child anna, ben;
  anna.Log = Dir / "anna.log";
  // At 0.02 s a frame in real time, 450 frames last about 9 s. Ben has to start, join and see her
  // move within that time.
  anna.Pid =
      Spawn(GameArgs("--server 127.0.0.1:" + std::to_string(a.Port) +
                     " --host free --nickname Anna --frames 450 --dump-every 5 --data-dir " + (Dir / "anna").string() +
                     " --input " + (Dir / "anna.input").string() + " --dump " + (Dir / "anna.jsonl").string()),
            anna.Log);
  std::string room;
  ASSERT_TRUE(PumpUntil(
      [&] {
        // Anna is still writing the file, so it is read afresh each round, and the last room named
        // in it is the one used.
        for (const auto& l : e2e::ReadLines(Dir / "anna.jsonl"))
          if (l.contains("room") && l["room"].is_string()) room = l["room"];
        return !room.empty() && LobbyOf(watcher).count(room) != 0;
      },
      30000))
      << "Anna's room on A never reached C's lobby; see " << anna.Log;

  // Ben knows only node C and the room's id.
  ben.Log = Dir / "ben.log";
  ben.Pid = Spawn(GameArgs("--server 127.0.0.1:" + std::to_string(c.Port) + " --join " + room +
                           " --nickname Ben --frames 350 --dump-every 5 --data-dir " + (Dir / "ben").string() +
                           " --dump " + (Dir / "ben.jsonl").string()),
                  ben.Log);
  EXPECT_TRUE(PumpUntil([&] { return LobbyOf(watcher)[room].PlayerCount == 2; }, 30000))
      << "Ben never joined the room on A; see " << ben.Log;
  // C does not host the room, so Ben's join has to be counted there as a redirect.
  EXPECT_GE(Metric(Metrics(c), "zembrolt_join_redirects_total"), 1) << "the join went through the redirect";
  EXPECT_EQ(e2e::WaitFor(ben.Pid, 60), 0) << "see " << ben.Log;
  // WaitFor has already collected the process; without this the destructor would send SIGKILL to a
  // number that may belong to another process by then.
  ben.Pid = -1;
  EXPECT_EQ(e2e::WaitFor(anna.Pid, 60), 0) << "see " << anna.Log;
  anna.Pid = -1;

  const auto annaLines = e2e::ReadLines(Dir / "anna.jsonl");
  const auto benLines = e2e::ReadLines(Dir / "ben.jsonl");
  // Takes the last actor number in the dump; 0 stands for a game that never reported one, which
  // the two ASSERTs below turn into a failure.
  auto actorOf = [](const std::vector<e2e::json>& lines) {
    int actor = 0;
    for (const auto& l : lines)
      if (l.contains("actor") && l["actor"].is_number()) actor = l["actor"];
    return actor;
  };
  const int annaActor = actorOf(annaLines), benActor = actorOf(benLines);
  ASSERT_NE(annaActor, 0) << "see " << anna.Log;
  ASSERT_NE(benActor, 0) << "see " << ben.Log;
  EXPECT_NE(annaActor, benActor) << "one room, two actors";

  // Anna's positions come from Ben's dump, not her own, so they show what really crossed from one
  // game to the other.
  std::vector<std::vector<double>> annaSeenByBen;
  for (const auto& l : benLines)
    if (auto cats = RemoteCats(l); cats.count(annaActor)) annaSeenByBen.push_back(cats[annaActor]);
  bool benSeenByAnna = false;
  for (const auto& l : annaLines) benSeenByAnna = benSeenByAnna || RemoteCats(l).count(benActor) != 0;
  // Also guards the front() and back() below, which need a list that is not empty.
  ASSERT_GE(annaSeenByBen.size(), 5u) << "Ben never saw Anna's cat; see " << ben.Log;
  // Compares the first and last positions on coordinates 0 and 2 and leaves out coordinate 1.
  // Going from (0, 0, 0) to (0.3, 2, 0.4) gives hypot(0.3, 0.4) = 0.5, which does not exceed the
  // limit however much the middle value changed.
  EXPECT_GT(std::hypot(annaSeenByBen.back()[0] - annaSeenByBen.front()[0],
                       annaSeenByBen.back()[2] - annaSeenByBen.front()[2]),
            0.5)
      << "Anna's cat did not move on Ben's screen";
  EXPECT_TRUE(benSeenByAnna) << "Anna never saw Ben's cat; see " << anna.Log;
}

}  // namespace
}  // namespace zb::test

// The same connection causes on either link: a RoomClient over ENet and over
// a WebSocket must tell the facade the same story when the server is not
// there, refuses, vanishes, or when the client leaves and comes back.

#include "tests/server/LoopbackHarness.h"

#include "net/protocol/MessageCodec.h"
#include "net/protocol/WebSocketFraming.h"
#include "net/transport/ClientLink.h"

#include <chrono>
#include <cstring>

using namespace zb;
using namespace zb::net;
using zb::test::LoopbackHarness;
using zb::test::TestClient;

namespace {

class LinkCauses : public ::testing::TestWithParam<LinkKind> {
 protected:
  /// A harness whose clients use this test's link.
  std::unique_ptr<LoopbackHarness> Harness(std::function<void(server::ServerConfig&)> tweak = {}) {
    const LinkKind link = GetParam();
    auto h = std::make_unique<LoopbackHarness>([&](server::ServerConfig& c) {
      // The test's tweak runs after these defaults and can override them, as the shared-room test
      // does to open the WebSocket side in the ENet run too.
      c.WebSocket = link != LinkKind::Enet;
      // Port 0 lets the system pick a free port, so tests ask the harness or the server for the
      // real one.
      c.WebSocketPort = 0;
      if (tweak) tweak(c);
    });
    h->Link = link;
    return h;
  }
};

std::string LinkName(const ::testing::TestParamInfo<LinkKind>& info) {
  return info.param == LinkKind::Enet ? "Enet" : "WebSocket";
}

// Steps the client alone and never the server, which suits tests where the server is gone or must
// stay silent. The count of passes is capped as well as the time.
bool WaitFor(TestClient& c, const std::function<bool()>& pred, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (int i = 0; i < 100000 && std::chrono::steady_clock::now() < deadline; ++i) {
    c.Client.Service(5);
    // Conditions count events in the client's log, so what Service brought in has to be drained
    // before they are asked.
    c.Drain();
    if (pred()) return true;
  }
  return false;
}

}  // namespace

TEST_P(LinkCauses, NoServerIsExceptionOnConnect) {
  uint16_t port = 0;
  {
    // A server is started and dropped just to obtain a port that was free a moment ago and now has
    // no listener.
    auto h = Harness();
    port = h->ClientPort();
  }  // gone: nothing listens there any more
  RoomClientSettings s;
  s.ConnectTimeoutMs = 500;
  s.ConnectTotalMs = 2500;  // the attempts are retried until then
  TestClient c(s);
  ASSERT_TRUE(c.Client.Connect("127.0.0.1", port, "cat", GetParam()));
  ASSERT_TRUE(WaitFor(
      c, [&] { return c.Count<EvDisconnected>() == 1; }, 5000));
  // With 500 ms for an attempt and 2500 ms in all, there is time for more than one, so giving up
  // after the first would fail here.
  EXPECT_GE(c.Client.ConnectAttempt(), 2u);
  EXPECT_EQ(c.Last<EvDisconnected>()->Cause, DisconnectCause::ExceptionOnConnect);
  EXPECT_EQ(c.Count<EvConnected>(), 0u);
  EXPECT_EQ(c.Client.State(), ConnectionState::Disconnected);
}

TEST_P(LinkCauses, ClientLeavesAndComesBack) {
  auto h = Harness();
  TestClient& c = h->Connect("cat");
  EXPECT_EQ(c.Client.Link(), GetParam());
  EXPECT_EQ(h->Srv->WebSocketPeerCount(), GetParam() == LinkKind::Enet ? 0u : 1u);
  c.Client.Disconnect();
  // Waits for both ends, so the server holds no peer from the first visit when the same client
  // connects again.
  ASSERT_TRUE(h->PumpUntil([&] { return c.Count<EvDisconnected>() == 1 && h->Srv->PeerCount() == 0; }));
  EXPECT_EQ(c.Last<EvDisconnected>()->Cause, DisconnectCause::DisconnectByClient);
  ASSERT_TRUE(c.Client.Connect("127.0.0.1", h->ClientPort(), "again", GetParam()));
  ASSERT_TRUE(h->PumpUntil([&] { return c.Client.IsConnected(); }));
  // The log is kept across connections, so the count covers the first connect and the second.
  EXPECT_EQ(c.Count<EvConnected>(), 2u);
}

TEST_P(LinkCauses, ServerThatVanishesIsATimeout) {
  auto h = Harness();
  RoomClientSettings s;
  s.TimeoutMs = 1000;
  TestClient& c = h->Connect("cat", s);
  // The client gets no goodbye from this, and from here on WaitFor steps it without needing a
  // server.
  h->Srv.reset();  // gone without a word
  ASSERT_TRUE(WaitFor(
      c, [&] { return c.Count<EvDisconnected>() == 1; }, 8000));
  EXPECT_EQ(c.Last<EvDisconnected>()->Cause, DisconnectCause::Timeout);
}

// The server stops answering while its sockets stay open (a hung process,
// a dead route): no close and no reset arrive, only the answers to the
// client's own pings stop.
TEST_P(LinkCauses, ServerThatGoesSilentWithoutClosingIsATimeout) {
  auto h = Harness();
  RoomClientSettings s;
  s.TimeoutMs = 2000;
  TestClient& c = h->Connect("cat", s);
  const auto quiet = std::chrono::steady_clock::now();
  // The server still exists with its sockets open, but WaitFor does not service it, so it answers
  // nothing.
  ASSERT_TRUE(WaitFor(
      c, [&] { return c.Count<EvDisconnected>() == 1; }, 15000))
      << "a silent server was never noticed";
  EXPECT_EQ(c.Last<EvDisconnected>()->Cause, DisconnectCause::Timeout);
  // The bound of 900 ms is under half the 2000 ms timeout. It leaves room for how each link
  // measures silence and still catches a client that gives up at once.
  EXPECT_GE(std::chrono::steady_clock::now() - quiet, std::chrono::milliseconds(900))
      << "given up before the server could have missed an answer";
  EXPECT_EQ(c.Client.State(), ConnectionState::Disconnected);
}

// A player idling alone hears nothing from the rooms; over WebSocket the
// server still says it is there (a page cannot see pings), and the client
// takes those empty messages as no message at all.
TEST_P(LinkCauses, IdlePlayerStaysConnectedThroughKeepAlives) {
  auto h = Harness();
  TestClient& c = h->Connect("cat");
  const std::size_t events = c.Log.size();
  // The leading newline ties the match to the start of a line and the trailing space to the end of
  // the name, so longer names and comment lines do not match. A missing metric gives -1, which the
  // ENet branch tells apart from a count of 0.
  auto keepAlives = [&] {
    const std::string metrics = h->Srv->MetricsText();
    const char* name = "\nzembrolt_websocket_keepalives_total ";
    const auto at = metrics.find(name);
    return at == std::string::npos ? -1 : std::stoi(metrics.substr(at + std::strlen(name)));
  };
  if (GetParam() == LinkKind::Enet) {
    h->PumpFor(int(kKeepAliveMs) + 1000);
    EXPECT_EQ(keepAlives(), 0);
  } else {
    // Two in a row: the second one follows a keep-alive, not the welcome.
    EXPECT_TRUE(h->PumpUntil([&] { return keepAlives() >= 2; }, int(kKeepAliveMs) * 5));
  }
  EXPECT_TRUE(c.Client.IsConnected());
  // Compared with the count taken right after connecting, so any event at all that a keep-alive
  // caused would show.
  EXPECT_EQ(c.Log.size(), events) << "a keep-alive surfaced as something";
  EXPECT_EQ(c.Count<EvError>(), 0u);
}

TEST_P(LinkCauses, FullServerTurnsTheLatecomerAwayWithItsReason) {
  auto h = Harness([](server::ServerConfig& c) { c.MaxPeers = 1; });
  h->Connect("first");
  TestClient late;
  ASSERT_TRUE(late.Client.Connect("127.0.0.1", h->ClientPort(), "late", GetParam()));
  // The latecomer is a local and not one of the harness's clients, so the condition has to service
  // and drain it while the harness runs the server.
  ASSERT_TRUE(h->PumpUntil([&] {
    late.Client.Service(0);
    late.Drain();
    return late.Count<EvDisconnected>() == 1;
  }));
  EXPECT_EQ(late.Last<EvDisconnected>()->Cause, DisconnectCause::DisconnectByServer);
  EXPECT_EQ(late.Last<EvDisconnected>()->ServerReason, DisconnectReason::ServerFull);
  EXPECT_EQ(h->Srv->PeerCount(), 1u);
}

TEST_P(LinkCauses, EnetAndWebSocketPlayersShareARoom) {
  auto h = Harness([](server::ServerConfig& c) {
    c.WebSocket = true;
    c.WebSocketPort = 0;
  });
  TestClient& a = h->Connect("A");  // this test's link
  // Added to the harness's list so that pumping serves this client too. The list holds pointers,
  // so the reference taken next stays valid if the list grows.
  h->Clients.push_back(std::make_unique<TestClient>());
  TestClient& b = *h->Clients.back();  // the other link
  const LinkKind other = GetParam() == LinkKind::Enet ? LinkKind::WebSocket : LinkKind::Enet;
  ASSERT_TRUE(
      b.Client.Connect("127.0.0.1", other == LinkKind::Enet ? h->Srv->Port() : h->Srv->WebSocketPort(), "B", other));
  ASSERT_TRUE(h->PumpUntil([&] { return b.Client.IsConnected(); }));
  // Client a creates the room and is actor 1; b joins second and is actor 2, the number expected
  // as the stream's sender and used for the kick below.
  const std::string id = h->CreateRoom(a);
  ASSERT_TRUE(h->Join(b, id));
  const int32_t view = b.Client.AllocateViewId();
  ASSERT_TRUE(b.Client.Instantiate(InstantiateRequest{"cu_cat", {}, {}, 0, {view}, {}, {}}));
  ASSERT_TRUE(b.Client.QueueStream(view, ObjectArray{Value(int32_t(7))}));
  // The stream entry is only queued above; the flush sends it without waiting for a later send.
  b.Client.Flush();
  ASSERT_TRUE(h->PumpUntil([&] { return a.Count<EvStreamBatch>() >= 1; }));
  const auto* batch = a.Last<EvStreamBatch>();
  ASSERT_EQ(batch->Entries.size(), 1u);
  EXPECT_EQ(batch->Entries[0].Sender, 2);
  EXPECT_EQ(batch->Entries[0].ViewId, view);
  EXPECT_GT(a.Client.BytesReceived(kStreamChannel), 0u) << "counted on the stream channel on either link";
  ASSERT_TRUE(a.Client.RaiseEvent(0, Value(ObjectArray{Value("hello")}), EventReceivers::Others));
  ASSERT_TRUE(h->PumpUntil([&] { return b.Count<EvCustomEvent>() == 1; }));
  ASSERT_TRUE(a.Client.Kick(2));
  ASSERT_TRUE(h->PumpUntil([&] { return b.Count<EvDisconnected>() == 1; }));
  EXPECT_EQ(b.Last<EvDisconnected>()->ServerReason, DisconnectReason::Kicked);
}

// Each test above runs once per link, with LinkName giving the run its readable suffix.
INSTANTIATE_TEST_SUITE_P(Links, LinkCauses, ::testing::Values(LinkKind::Enet, LinkKind::WebSocket), LinkName);

TEST(ServerEndpoint, ParsesEveryFormTheGameAccepts) {
  struct Case {
    const char* Text;
    bool Ok;
    LinkKind Kind;
    const char* Host;
    uint16_t Port;
  };
  const Case cases[] = {
      {"127.0.0.1:45700", true, LinkKind::Enet, "127.0.0.1", 45700},
      {"example.org", true, LinkKind::Enet, "example.org", 45700},
      {"ws://127.0.0.1:46000", true, LinkKind::WebSocket, "127.0.0.1", 46000},
      {"ws://play.example.org", true, LinkKind::WebSocket, "play.example.org", 45702},
      {"wss://play.example.org:443/", true, LinkKind::SecureWebSocket, "play.example.org", 443},
      {"http://example.org", false, {}, "", 0},
      {"ws://", false, {}, "", 0},
      {"ws://host:0", false, {}, "", 0},
      {"host:65536", false, {}, "", 0},
      {"host:12ab", false, {}, "", 0},
      {"ws://host:1/rooms", false, {}, "", 0},
      {":45700", false, {}, "", 0},
      {"", false, {}, "", 0},
  };
  for (const Case& c : cases) {
    ServerEndpoint e;
    ASSERT_EQ(ParseServerEndpoint(c.Text, 45700, 45702, e), c.Ok) << c.Text;
    if (!c.Ok) continue;
    EXPECT_EQ(e.Kind, c.Kind) << c.Text;
    EXPECT_EQ(e.Host, c.Host) << c.Text;
    EXPECT_EQ(e.Port, c.Port) << c.Text;
    ServerEndpoint again;
    // Parsed again with 1 as both defaults, so a formatter that left the port out would come back
    // with port 1 and fail the comparison below.
    ASSERT_TRUE(ParseServerEndpoint(FormatServerEndpoint(e), 1, 1, again)) << c.Text;
    EXPECT_EQ(again.Kind, e.Kind);
    EXPECT_EQ(again.Host, e.Host);
    EXPECT_EQ(again.Port, e.Port);
  }
}

// RoomClient against the real server on loopback: connection causes, the
// held event queue, the mirror and local checks before sending.

#include "tests/server/LoopbackHarness.h"

#include "net/protocol/MessageCodec.h"

#include <enet/enet.h>

#include <set>

using namespace zb;
using namespace zb::net;
using zb::test::LoopbackHarness;
using zb::test::TestClient;

namespace {

/// A port with nothing behind it: bound once by a server that is gone again.
uint16_t DeadPort() {
  server::ServerConfig c;
  c.BindAddress = "127.0.0.1";
  c.Port = 0;
  server::Server s(c);
  EXPECT_TRUE(s.Start());
  return s.Port();
}

bool WaitFor(TestClient& c, const std::function<bool()>& pred, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (int i = 0; i < 100000 && std::chrono::steady_clock::now() < deadline; ++i) {
    c.Client.Service(5);
    c.Drain();
    if (pred()) return true;
  }
  return false;
}

}  // namespace

TEST(RoomClient, NoServerIsExceptionOnConnect) {
  RoomClientSettings s;
  s.ConnectTimeoutMs = 300;
  s.ConnectTotalMs = 2500;
  TestClient c(s);
  ASSERT_TRUE(c.Client.Connect("127.0.0.1", DeadPort(), "cat"));
  EXPECT_EQ(c.Client.State(), ConnectionState::Connecting);
  ASSERT_TRUE(WaitFor(
      c, [&] { return c.Count<EvDisconnected>() == 1; }, 5000));
  EXPECT_GE(c.Client.ConnectAttempt(), 2u) << "a failed attempt is tried again within the overall limit";
  EXPECT_EQ(c.Last<EvDisconnected>()->Cause, DisconnectCause::ExceptionOnConnect);
  EXPECT_EQ(c.Count<EvConnected>(), 0u);
  EXPECT_EQ(c.Client.State(), ConnectionState::Disconnected);
}

TEST(RoomClient, AServerThatStartsLateIsReachedByARetry) {
  const uint16_t port = DeadPort();
  RoomClientSettings s;
  s.ConnectTimeoutMs = 400;
  TestClient c(s);
  ASSERT_TRUE(c.Client.Connect("127.0.0.1", port, "cat"));
  ASSERT_FALSE(WaitFor(
      c, [&] { return c.Count<EvDisconnected>() > 0; }, 1200))
      << "still trying";
  EXPECT_EQ(c.Client.State(), ConnectionState::Connecting);
  LoopbackHarness h([&](server::ServerConfig& cfg) { cfg.Port = port; });
  ASSERT_TRUE(h.PumpUntil(
      [&] {
        c.Client.Service(0);
        c.Drain();
        return c.Client.IsConnected();
      },
      8000));
  EXPECT_GE(c.Client.ConnectAttempt(), 2u);
  EXPECT_EQ(c.Count<EvDisconnected>(), 0u);
}

TEST(RoomClient, UnresolvableHostFailsAtOnceWithEvent) {
  TestClient c;
  EXPECT_FALSE(c.Client.Connect("no-such-host.invalid", 45700, "cat"));
  c.Drain();
  ASSERT_EQ(c.Count<EvDisconnected>(), 1u);
  EXPECT_EQ(c.Last<EvDisconnected>()->Cause, DisconnectCause::ExceptionOnConnect);
}

TEST(RoomClient, ClientSideDisconnect) {
  LoopbackHarness h;
  TestClient& c = h.Connect("cat");
  EXPECT_EQ(c.Last<EvConnected>()->Welcome.Version, kProtocolVersion);
  EXPECT_FALSE(c.Client.Connect("127.0.0.1", h.Port(), "again")) << "already connected";
  c.Client.Disconnect();
  ASSERT_TRUE(h.PumpUntil([&] { return c.Count<EvDisconnected>() == 1 && h.Srv->PeerCount() == 0; }));
  EXPECT_EQ(c.Last<EvDisconnected>()->Cause, DisconnectCause::DisconnectByClient);
  // The same client connects again.
  ASSERT_TRUE(c.Client.Connect("127.0.0.1", h.Port(), "again"));
  ASSERT_TRUE(h.PumpUntil([&] { return c.Client.IsConnected(); }));
}

TEST(RoomClient, ServerThatVanishesIsATimeout) {
  LoopbackHarness h;
  RoomClientSettings s;
  s.TimeoutMs = 1000;
  TestClient& c = h.Connect("cat", s);
  h.Srv.reset();  // gone without a word
  ASSERT_TRUE(WaitFor(
      c, [&] { return c.Count<EvDisconnected>() == 1; }, 8000));
  EXPECT_EQ(c.Last<EvDisconnected>()->Cause, DisconnectCause::Timeout);
}

TEST(RoomClient, GarbageFromServerIsAnException) {
  // A bare ENet host that accepts the connection and answers with junk.
  ASSERT_EQ(enet_initialize(), 0);
  ENetAddress addr{};
  enet_address_set_host_ip(&addr, "127.0.0.1");
  addr.port = 0;
  ENetHost* fake = enet_host_create(&addr, 4, kChannelCount, 0, 0);
  ASSERT_NE(fake, nullptr);
  ENetAddress bound{};
  enet_socket_get_address(fake->socket, &bound);

  TestClient c;
  ASSERT_TRUE(c.Client.Connect("127.0.0.1", bound.port, "cat"));
  bool sentWelcome = false, sentJunk = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (c.Count<EvDisconnected>() == 0 && std::chrono::steady_clock::now() < deadline) {
    ENetEvent ev;
    while (enet_host_service(fake, &ev, 1) > 0) {
      if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
        auto welcome = EncodeMessage(EvWelcome{kProtocolVersion, "fake", 65536});
        enet_peer_send(ev.peer, 0, enet_packet_create(welcome.data(), welcome.size(), ENET_PACKET_FLAG_RELIABLE));
        sentWelcome = true;
        enet_packet_destroy(ev.packet);
      }
    }
    if (sentWelcome && !sentJunk && c.Client.IsConnected()) {
      const uint8_t junk[] = {uint8_t(MsgType::RoomJoined), 0xFF, 0xFF};
      for (size_t i = 0; i < fake->peerCount; ++i)
        if (fake->peers[i].state == ENET_PEER_STATE_CONNECTED)
          enet_peer_send(&fake->peers[i], 0, enet_packet_create(junk, sizeof junk, ENET_PACKET_FLAG_RELIABLE));
      sentJunk = true;
    }
    enet_host_flush(fake);
    c.Client.Service(1);
    c.Drain();
  }
  enet_host_destroy(fake);
  ASSERT_EQ(c.Count<EvConnected>(), 1u);
  ASSERT_EQ(c.Count<EvDisconnected>(), 1u);
  EXPECT_EQ(c.Last<EvDisconnected>()->Cause, DisconnectCause::Exception);
}

TEST(RoomClient, HeldEventsWaitInOrderWhileConnectionIsServiced) {
  LoopbackHarness h;
  TestClient& a = h.Connect("A");
  net::RoomClient held;  // serviced, never polled until the "level" is loaded
  ASSERT_TRUE(held.Connect("127.0.0.1", h.Port(), "B"));
  ASSERT_TRUE(h.PumpUntil([&] {
    held.Service(0);
    return held.PendingEvents() >= 1;  // EvConnected is waiting
  }));
  const std::string id = h.CreateRoom(a);
  ASSERT_TRUE(a.Client.Instantiate(InstantiateRequest{"cu_cat", {}, {}, 0, {a.Client.AllocateViewId()}, {}, {}}));
  h.PumpFor(20);
  ClientEvent e;
  ASSERT_TRUE(held.Poll(e));
  ASSERT_TRUE(std::holds_alternative<EvConnected>(e));
  ASSERT_TRUE(held.JoinRoom(id));
  ASSERT_TRUE(h.PumpUntil([&] {
    held.Service(0);
    return held.PendingEvents() >= 2;
  }));
  // Meanwhile the room goes on: an RPC and a chat line.
  ASSERT_TRUE(a.Client.Rpc(1001, "Meow_RPC", {}));
  ASSERT_TRUE(a.Client.RaiseEvent(0, Value(ObjectArray{Value("hi")}), EventReceivers::All));
  // A long "level load": the connection must survive on Service() alone.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < until) {
    h.PumpOnce();
    held.Service(0);
  }
  EXPECT_TRUE(held.IsConnected());
  EXPECT_FALSE(held.InRoom()) << "the mirror waits for the events";
  std::vector<std::size_t> kinds;
  while (held.Poll(e)) kinds.push_back(e.index());
  const std::vector<std::size_t> expected = {ClientEvent(EvRoomJoined{}).index(), ClientEvent(EvInstantiated{}).index(),
                                             ClientEvent(EvRpc{}).index(), ClientEvent(EvCustomEvent{}).index()};
  EXPECT_EQ(kinds, expected);
  EXPECT_TRUE(held.InRoom());
  EXPECT_EQ(held.Room().OwnerOf(1001), 1);
}

TEST(RoomClient, OperationsCheckedLocallyBeforeSending) {
  LoopbackHarness h;
  TestClient& a = h.Connect("A");
  TestClient offline;
  EXPECT_FALSE(offline.Client.JoinLobby()) << "not connected";
  Hashtable huge;
  huge.Set(std::string("k"), Value(std::string(5000, 'x')));  // over the 2048-byte string limit
  EXPECT_FALSE(a.Client.SetPlayerProperties(huge));
  Value deep = Value(ObjectArray{});
  for (int i = 0; i < 12; ++i) deep = Value(ObjectArray{deep});
  EXPECT_FALSE(a.Client.RaiseEvent(1, deep, EventReceivers::All));
  EXPECT_FALSE(a.Client.SetNickname(std::string("\xC0\xAF", 2))) << "invalid UTF-8";
  h.PumpFor(30);
  EXPECT_EQ(a.Count<EvError>(), 0u);
  EXPECT_EQ(h.Srv->Metrics().Dropped(server::DropReason::Malformed), 0u);
}

TEST(RoomClient, ViewIdsComeFromOwnBlockAndAreUnique) {
  LoopbackHarness h;
  TestClient& a = h.Connect("A");
  TestClient& b = h.Connect("B");
  EXPECT_EQ(a.Client.AllocateViewId(), 0) << "no block outside a room";
  const std::string id = h.CreateRoom(a);
  ASSERT_TRUE(h.Join(b, id));
  std::set<int32_t> ids;
  for (int i = 0; i < 5; ++i) {
    const int32_t v = b.Client.AllocateViewId();
    EXPECT_GT(v, 2000);
    EXPECT_LT(v, 3000);
    ASSERT_TRUE(b.Client.Instantiate(InstantiateRequest{"x", {}, {}, 0, {v}, {}, {}}));
    ids.insert(v);
  }
  EXPECT_EQ(ids.size(), 5u);
  ASSERT_TRUE(h.PumpUntil([&] { return a.Count<EvInstantiated>() == 5; }));
  EXPECT_EQ(b.Count<EvError>(), 0u);
}

TEST(RoomClient, FullServerSaysSo) {
  LoopbackHarness h([](server::ServerConfig& c) { c.MaxPeers = 1; });
  h.Connect("first");
  TestClient late;
  ASSERT_TRUE(late.Client.Connect("127.0.0.1", h.Port(), "late"));
  ASSERT_TRUE(h.PumpUntil([&] {
    late.Client.Service(0);
    late.Drain();
    return late.Count<EvDisconnected>() == 1;
  }));
  EXPECT_EQ(late.Last<EvDisconnected>()->Cause, DisconnectCause::DisconnectByServer);
  EXPECT_EQ(late.Last<EvDisconnected>()->ServerReason, DisconnectReason::ServerFull);
  EXPECT_EQ(h.Srv->PeerCount(), 1u);
}

TEST(RoomClient, ServerTakesNoPacketOverItsEnetLimit) {
  // A raw ENet peer (ENet's own 32 MB default) sends 1 MB: the server's host
  // refuses to assemble it, and the room service carries on.
  LoopbackHarness h;
  TestClient& a = h.Connect("A");
  ASSERT_EQ(enet_initialize(), 0);
  ENetHost* raw = enet_host_create(nullptr, 1, kChannelCount, 0, 0);
  ASSERT_NE(raw, nullptr);
  ENetAddress addr{};
  enet_address_set_host_ip(&addr, "127.0.0.1");
  addr.port = h.Port();
  ENetPeer* peer = enet_host_connect(raw, &addr, kChannelCount, 0);
  ASSERT_TRUE(h.PumpUntil([&] {
    ENetEvent ev;
    while (enet_host_service(raw, &ev, 0) > 0) {}
    return peer->state == ENET_PEER_STATE_CONNECTED;
  }));
  auto hello = EncodeMessage(OpHello{kProtocolVersion, "raw"});
  enet_peer_send(peer, 0, enet_packet_create(hello.data(), hello.size(), ENET_PACKET_FLAG_RELIABLE));
  std::vector<uint8_t> huge(1 << 20, uint8_t(MsgType::SetNickname));
  ASSERT_EQ(enet_peer_send(peer, 0, enet_packet_create(huge.data(), huge.size(), ENET_PACKET_FLAG_RELIABLE)), 0);
  const uint64_t bytesBefore = h.Srv->Metrics().BytesIn;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (std::chrono::steady_clock::now() < until) {
    ENetEvent ev;
    while (enet_host_service(raw, &ev, 0) > 0) {
      if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
    }
    h.PumpOnce();
  }
  EXPECT_LT(h.Srv->Metrics().BytesIn - bytesBefore, huge.size()) << "the 1 MB packet was never delivered";
  enet_peer_reset(peer);
  enet_host_destroy(raw);
  // Everyone else is still served.
  EXPECT_TRUE(a.Client.IsConnected());
  EXPECT_EQ(h.CreateRoom(a).empty(), false);
}

TEST(RoomClient, ServerConnectionsKeepEveryStreamPacketWhenRoundTripsJitter) {
  // ENet's packet throttle drops a share of unreliable packets (the streams)
  // after a round trip longer than the last; the server turns it off for
  // both ends of each connection. A raw peer stands in for the client end.
  LoopbackHarness h;
  ASSERT_EQ(enet_initialize(), 0);
  ENetHost* raw = enet_host_create(nullptr, 1, kChannelCount, 0, 0);
  ASSERT_NE(raw, nullptr);
  ENetAddress addr{};
  enet_address_set_host_ip(&addr, "127.0.0.1");
  addr.port = h.Port();
  ENetPeer* peer = enet_host_connect(raw, &addr, kChannelCount, 0);
  ASSERT_TRUE(h.PumpUntil([&] {
    ENetEvent ev;
    while (enet_host_service(raw, &ev, 0) > 0) {}
    return peer->state == ENET_PEER_STATE_CONNECTED && peer->packetThrottleDeceleration == 0;
  })) << "the server's throttle setting reached the client end";
  // Round trips that grow: with ENet's defaults each would cut the share of
  // unreliable packets sent.
  peer->lastRoundTripTime = 10;
  peer->lastRoundTripTimeVariance = 1;
  for (uint32_t rtt : {50u, 200u, 800u}) {
    enet_peer_throttle(peer, rtt);
    EXPECT_EQ(peer->packetThrottle, uint32_t(ENET_PEER_PACKET_THROTTLE_SCALE)) << "after a " << rtt << " ms round trip";
  }
  enet_peer_reset(peer);
  enet_host_destroy(raw);
}

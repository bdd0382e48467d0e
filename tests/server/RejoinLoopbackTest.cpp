// A dropped connection over real loopback links (ENet, or WebSocket when the
// harness says so): the client's own reconnect and rejoin, the inactive
// place as the others see it, and its end.

#include "tests/server/LoopbackHarness.h"

#include <chrono>
#include <cstdio>

using namespace zb;
using namespace zb::net;
using zb::test::LoopbackHarness;
using zb::test::TestClient;

namespace {

InstantiateRequest Cat(RoomClient& c) {
  InstantiateRequest r;
  r.Prefab = "cu_cat";
  r.Position = {1, 0, 2};
  // The id comes from the client's own allocator, so tests compare with the request's ViewIds
  // instead of a fixed number.
  r.ViewIds = {c.AllocateViewId()};
  return r;
}

// Names no room id, so the id is read back from the client once it is inside. PlayerTtl is in
// seconds.
std::string CreateWithTtl(LoopbackHarness& h, TestClient& c, uint16_t ttl) {
  CreateRoomRequest r;
  r.MaxPlayers = 4;
  r.PlayerTtl = ttl;
  EXPECT_TRUE(c.Client.CreateRoom(r));
  EXPECT_TRUE(h.PumpUntil([&] { return c.Client.InRoom(); }));
  return c.Client.Room().Id;
}

}  // namespace

TEST(Rejoin, ACutConnectionComesBackAsTheSameActorWithItsObjectsAndViews) {
  LoopbackHarness h;
  TestClient& a = h.Connect("A");
  TestClient& b = h.Connect("B");
  const std::string id = CreateWithTtl(h, a, 30);
  ASSERT_TRUE(h.Join(b, id));
  ASSERT_TRUE(a.Client.DeclareSceneViews({7}, OwnershipMode::Takeover));
  InstantiateRequest cat = Cat(b.Client);
  ASSERT_TRUE(b.Client.Instantiate(cat));
  ASSERT_TRUE(b.Client.RequestOwnership(7));
  // Waits until A has seen both the cat and the takeover, so the server surely holds them before
  // the connection is cut.
  ASSERT_TRUE(h.PumpUntil([&] { return a.Count<EvInstantiated>() == 1 && a.Client.Room().OwnerOf(7) == 2; }));

  b.Client.DropConnection();
  EXPECT_TRUE(b.Client.Rejoining());
  EXPECT_FALSE(b.Client.IsConnected());
  EXPECT_TRUE(b.Client.InRoom()) << "the mirror keeps the room meanwhile";
  // Ten seconds instead of the default three, because a new connection, a hello and the rejoin
  // must all fit in.
  ASSERT_TRUE(h.PumpUntil([&] { return b.Count<EvRejoined>() == 1; }, 10000));
  ASSERT_EQ(b.Count<EvReconnecting>(), 1u);
  EXPECT_EQ(b.Count<EvDisconnected>(), 0u);
  EXPECT_EQ(b.Count<EvConnected>(), 1u) << "the game sees no second connect";
  // Points into B's log, which may reallocate when events are added, so it is used only before the
  // next pump.
  const EvRejoined& back = *b.Last<EvRejoined>();
  EXPECT_EQ(back.Joined.LocalActor, 2);
  ASSERT_EQ(back.Cache.size(), 1u);
  EXPECT_EQ(back.Cache[0].ViewIds, cat.ViewIds) << "its own cat is still in the room";
  EXPECT_TRUE(b.Client.IsConnected());
  EXPECT_EQ(b.Client.LocalActor(), 2);
  EXPECT_EQ(b.Client.Room().OwnerOf(7), 2) << "the view it took over is still its";
  EXPECT_EQ(b.Client.Room().OwnerOf(cat.ViewIds[0]), 2);
  EXPECT_EQ(a.Count<EvDestroyed>(), 0u);

  // It plays on: its stream reaches the others as actor 2's.
  ASSERT_TRUE(b.Client.QueueStream(cat.ViewIds[0], {Value(int32_t(42))}));
  // Sends the queued stream entry now; the pump below then carries it to A.
  b.Client.Flush();
  ASSERT_TRUE(h.PumpUntil([&] { return a.Count<EvStreamBatch>() > 0; }));
  EXPECT_EQ(a.Last<EvStreamBatch>()->Entries.at(0).Sender, 2);

  // The next drop works the same way: the new token replaced the old one.
  b.Client.DropConnection();
  // Counts to two because the first rejoin is still in the log.
  ASSERT_TRUE(h.PumpUntil([&] { return b.Count<EvRejoined>() == 2; }, 10000));
  EXPECT_EQ(b.Client.LocalActor(), 2);
}

TEST(Rejoin, OthersSeeTheDroppedPlayerInactiveUntilItsTimeRunsOut) {
  // The server gives up on a silent peer after one second, which keeps the wait for the inactive
  // mark short.
  LoopbackHarness h([](server::ServerConfig& c) { c.PeerTimeoutMs = 1000; });
  TestClient& a = h.Connect("A");
  RoomClientSettings noRejoin;
  // With automatic rejoin on, B would reclaim its place and the others would never see it expire.
  noRejoin.AutoRejoin = false;
  TestClient& b = h.Connect("B", noRejoin);
  const std::string id = CreateWithTtl(h, a, 2);
  ASSERT_TRUE(h.Join(b, id));
  ASSERT_TRUE(b.Client.Instantiate(Cat(b.Client)));
  ASSERT_TRUE(h.PumpUntil([&] { return a.Count<EvInstantiated>() == 1; }));

  b.Client.DropConnection();
  ASSERT_TRUE(h.PumpUntil([&] { return b.Count<EvDisconnected>() == 1; }));
  EXPECT_EQ(b.Last<EvDisconnected>()->Cause, DisconnectCause::Timeout);
  // Allows for the server's own one-second timeout, as B said no goodbye.
  ASSERT_TRUE(h.PumpUntil([&] { return a.Count<EvActorLeft>() == 1; }, 5000));
  EXPECT_TRUE(a.Last<EvActorLeft>()->BecameInactive);
  const RoomActorState* inactive = a.Client.Room().FindActor(2);
  ASSERT_NE(inactive, nullptr);
  EXPECT_TRUE(inactive->Inactive);
  EXPECT_EQ(a.Count<EvDestroyed>(), 0u);

  // A latecomer sees it too.
  TestClient& c = h.Connect("C");
  // Must happen within the two-second TTL, while the place is still held; otherwise C would find
  // no actor 2.
  ASSERT_TRUE(h.Join(c, id));
  ASSERT_NE(c.Client.Room().FindActor(2), nullptr);
  EXPECT_TRUE(c.Client.Room().FindActor(2)->Inactive);

  // The second departure is the expiry; the first only marked the actor inactive.
  ASSERT_TRUE(h.PumpUntil([&] { return a.Count<EvActorLeft>() == 2; }, 5000));
  EXPECT_FALSE(a.Last<EvActorLeft>()->BecameInactive);
  EXPECT_EQ(a.Client.Room().FindActor(2), nullptr);
  EXPECT_EQ(a.Count<EvDestroyed>(), 1u) << "its objects go with it, on every copy";
  // C has its own connection, so A having the event does not mean that C has it yet.
  ASSERT_TRUE(h.PumpUntil([&] { return c.Count<EvDestroyed>() == 1; }));
  EXPECT_EQ(c.Client.Room().FindActor(2), nullptr);
}

TEST(Rejoin, APlaceGivenUpMeanwhileEndsTheRejoinWithTheReason) {
  LoopbackHarness h;
  TestClient& a = h.Connect("A");
  TestClient& b = h.Connect("B");
  const std::string id = CreateWithTtl(h, a, 30);
  ASSERT_TRUE(h.Join(b, id));
  // A must know of actor 2 before it kicks it.
  ASSERT_TRUE(h.PumpUntil([&] { return a.Client.Room().Actors.size() == 2; }));

  // The master kicks it before its new connection gets there.
  b.Client.DropConnection();
  // Nothing is pumped between the drop and the flush, so B cannot start its rejoin before the kick
  // is on its way.
  ASSERT_TRUE(a.Client.Kick(2));
  a.Client.Flush();
  ASSERT_TRUE(h.PumpUntil([&] { return b.Count<EvDisconnected>() == 1; }, 10000));
  EXPECT_EQ(b.Last<EvDisconnected>()->Cause, DisconnectCause::Timeout) << "reported as the drop it was";
  // The refusal arrives as a separate error, so the game learns both that the connection dropped
  // and why the place was lost.
  ASSERT_NE(b.LastError(), nullptr);
  EXPECT_EQ(b.LastError()->Code, ErrorCode::RejoinRefused);
  EXPECT_FALSE(b.Client.InRoom());
  EXPECT_FALSE(b.Client.Rejoining());
}

TEST(Rejoin, ACleanCloseOrALeaveIsNotRejoined) {
  LoopbackHarness h;
  TestClient& a = h.Connect("A");
  TestClient& b = h.Connect("B");
  const std::string id = CreateWithTtl(h, a, 30);
  ASSERT_TRUE(h.Join(b, id));
  b.Client.Disconnect();
  // Waits for both ends. The 30-second TTL would have kept the place after a drop, so a final
  // departure this early shows that the goodbye counted.
  ASSERT_TRUE(h.PumpUntil([&] { return a.Count<EvActorLeft>() == 1 && b.Count<EvDisconnected>() == 1; }));
  EXPECT_FALSE(a.Last<EvActorLeft>()->BecameInactive);
  EXPECT_EQ(b.Count<EvReconnecting>(), 0u);
}

TEST(Rejoin, TriesForTheWholeTtlWhileTheServerIsSilent) {
  LoopbackHarness h;
  TestClient& a = h.Connect("A");
  RoomClientSettings quick;
  // B notices the silence after about a second, and each connection attempt fails within half a
  // second, so several attempts fit into the six-second TTL.
  quick.TimeoutMs = 1000;
  quick.ConnectTimeoutMs = 500;
  TestClient& b = h.Connect("B", quick);
  const std::string id = CreateWithTtl(h, a, 6);
  ASSERT_TRUE(h.Join(b, id));
  // The server stops answering: only the client is serviced.
  const auto start = std::chrono::steady_clock::now();
  // The harness's pump would service the server as well, so B is serviced by hand. The loop is
  // bounded by rounds and by 15 seconds in case B never gives up.
  for (int i = 0; i < 200000 && b.Count<EvDisconnected>() == 0; ++i) {
    b.Client.Service(1);
    b.Drain();
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(15)) break;
  }
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(b.Count<EvReconnecting>(), 1u);
  ASSERT_EQ(b.Count<EvDisconnected>(), 1u);
  EXPECT_EQ(b.Last<EvDisconnected>()->Cause, DisconnectCause::Timeout);
  // A second to notice, then attempts until a second before the TTL ends.
  EXPECT_GT(took, 5.5) << "kept trying for about the room's PlayerTtl (" << b.Client.ConnectAttempt() << " attempts)";
  // One second to notice plus five of attempts makes about six, so the limits leave half a second
  // below and four above for slow machines.
  EXPECT_LT(took, 10.0);
}

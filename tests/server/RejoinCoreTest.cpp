// Dropped players: the inactive place, its time-out and the rejoin token,
// driven through ServerCore with the test's clock.

#include "CoreFixture.h"

using namespace zb;
using namespace zb::net;
using namespace zb::server;
using namespace zb::server::testing;

namespace {

class RejoinFixture : public CoreFixture {
 protected:
  // In seconds, while Now counts milliseconds, hence the factor of 1000 in the tests.
  static constexpr uint16_t kTtl = 30;

  /// Peer 1 creates room "r" (actor 1), peer 2 joins (actor 2).
  void TwoInRoom(uint16_t ttl = kTtl, uint8_t maxPlayers = 8) {
    Make();
    Hello(1, "A");
    Hello(2, "B");
    OpCreateRoom c;
    c.RoomId = "r";
    c.MaxPlayers = maxPlayers;
    c.PlayerTtl = ttl;
    Send(1, c);
    Send(2, OpJoinRoom{"r", ""});
    // Exactly one join in the log, so a test that calls this repeatedly must clear the packets in
    // between.
    ASSERT_EQ(Received<EvRoomJoined>(2).size(), 1u);
  }
  // The newest join carries the token that still works, since a rejoin replaces it. The peer must
  // have joined already, as back() on an empty list is undefined.
  std::string TokenOf(PeerId p) { return Received<EvRoomJoined>(p).back().RejoinToken; }
  /// A new connection asks for actor `nr`'s place with `token`.
  void Rejoin(PeerId p, int32_t nr, const std::string& token, const std::string& room = "r") {
    // Checks nothing itself, so the same helper serves rejoins that succeed and those that are
    // refused.
    Hello(p, "B");
    Send(p, OpRejoinRoom{room, nr, token});
  }
  // Null both when the room is gone and when only the actor is. Looked up afresh on each call, so
  // a test never holds a pointer across a change to the room.
  const RoomActor* Actor(int32_t nr) {
    const Room* room = Core->FindRoom("r");
    return room ? room->FindActor(nr) : nullptr;
  }
  template <class E>
  std::size_t Count(PeerId p) {
    return Received<E>(p).size();
  }
};

OpInstantiate CatOf(int32_t actor) {
  OpInstantiate m;
  m.Prefab = "cu_cat";
  // Actor 2 gets view id 2001, the number the expiry test looks for in EvDestroyed.
  m.ViewIds = {actor * 1000 + 1};
  return m;
}

}  // namespace

TEST_F(RejoinFixture, DroppedActorStaysInactiveAndRejoinsAsItself) {
  TwoInRoom();
  const std::string token = TokenOf(2);
  EXPECT_EQ(token.size(), 64u);
  EXPECT_NE(token, TokenOf(1));
  EXPECT_EQ(Received<EvRoomJoined>(2).back().PlayerTtl, kTtl);
  Send(2, CatOf(2));
  // Takeover mode lets actor 2 have view 5 on request, without actor 1 having to answer.
  Send(1, OpDeclareSceneViews{{5}, OwnershipMode::Takeover});
  Send(2, OpRequestOwnership{5});
  Hashtable skin;
  skin.Set(std::string("skin"), Value(int32_t(3)));
  Send(2, OpSetPlayerProperties{skin});

  // Without a second argument this is a drop; passing true marks a goodbye, which gives the place
  // up.
  Core->OnDisconnect(2);  // no goodbye
  ASSERT_NE(Actor(2), nullptr);
  EXPECT_TRUE(Actor(2)->Inactive);
  // The others get the same event for a drop as for a real departure, and only BecameInactive
  // tells them apart.
  ASSERT_EQ(Count<EvActorLeft>(1), 1u);
  EXPECT_TRUE(Received<EvActorLeft>(1).back().BecameInactive);
  EXPECT_EQ(Count<EvDestroyed>(1), 0u) << "its objects stay";
  EXPECT_EQ(Count<EvOwnershipChanged>(1), 1u) << "only the takeover itself; the view stays its";
  EXPECT_EQ(Core->InactivePlayers(), 1u);

  // A latecomer sees it, inactive, with its name and properties.
  Hello(4, "C");
  Send(4, OpJoinRoom{"r", ""});
  const EvRoomJoined late = Received<EvRoomJoined>(4).back();
  // Actors 1, 2 and the latecomer: the inactive one still has its entry, at index 1.
  ASSERT_EQ(late.Actors.size(), 3u);
  EXPECT_TRUE(late.Actors[1].Inactive);
  EXPECT_EQ(late.Actors[1].Nickname, "B");
  EXPECT_NE(late.Actors[1].Properties.Find("skin"), nullptr);
  EXPECT_EQ(late.CachedCount, 1u);

  // Peer 3 is a new connection, yet it must come back as actor 2 and not as a fourth actor.
  Rejoin(3, 2, token);
  const auto joined = Received<EvRoomJoined>(3);
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0].LocalActor, 2);
  EXPECT_FALSE(joined[0].Created);
  EXPECT_NE(joined[0].RejoinToken, token) << "every rejoin gets a new token";
  EXPECT_EQ(joined[0].CachedCount, 1u);
  EXPECT_EQ(Count<EvInstantiated>(3), 1u) << "its own cat comes back in the cache";
  bool ownsView5 = false;
  for (const auto& v : joined[0].Views) ownsView5 |= v.ViewId == 5 && v.Owner == 2;
  EXPECT_TRUE(ownsView5);
  EXPECT_FALSE(Actor(2)->Inactive);
  const auto back = Received<EvActorJoined>(1);
  // Peer 1's log covers the whole test, so only the last join is taken as the one the rejoin
  // caused.
  ASSERT_FALSE(back.empty());
  EXPECT_EQ(back.back().Actor.Nr, 2);
  EXPECT_FALSE(back.back().Actor.Inactive);
  EXPECT_NE(back.back().Actor.Properties.Find("skin"), nullptr) << "its properties are kept for it";
  EXPECT_EQ(Metrics.Rejoins, 1u);

  // Traffic flows to the new connection as actor 2.
  Send(1, OpRaiseEvent{7, EventReceivers::Others, true, {}, Value(int32_t(1))});
  // Peer 3 receiving this shows that the room now routes actor 2's traffic to the new connection.
  ASSERT_FALSE(Received<EvCustomEvent>(3).empty());
  Send(3, OpRaiseEvent{7, EventReceivers::Others, true, {}, Value(int32_t(2))});
  EXPECT_EQ(Received<EvCustomEvent>(1).back().Sender, 2);
}

TEST_F(RejoinFixture, MasterWhoDropsHandsOnAtOnceAndDoesNotTakeItBack) {
  TwoInRoom();
  const std::string token = TokenOf(1);
  Core->OnDisconnect(1);
  // The handover happens on the drop itself, without waiting for the TTL, so the room is not left
  // with an absent master.
  ASSERT_EQ(Count<EvMasterChanged>(2), 1u);
  EXPECT_EQ(Received<EvMasterChanged>(2).back().MasterActor, 2);
  EXPECT_EQ(Core->FindRoom("r")->Master, 2);
  Rejoin(3, 1, token);
  EXPECT_EQ(Received<EvRoomJoined>(3).back().MasterActor, 2);
  EXPECT_EQ(Core->FindRoom("r")->Master, 2);
}

TEST_F(RejoinFixture, AfterTheTtlTheActorLeavesForGood) {
  TwoInRoom();
  const std::string token = TokenOf(2);
  Send(2, CatOf(2));
  Send(1, OpDeclareSceneViews{{5}, OwnershipMode::Takeover});
  Send(2, OpRequestOwnership{5});
  Core->OnDisconnect(2);
  // The core must ask to be woken no later than the expiry, here 1000 + 30000 = 31000, or the
  // place would outlive its TTL.
  EXPECT_LE(Core->NextHousekeepMs(), Now + kTtl * 1000);

  // Checks the exact boundary: at 30999 the place is still held, and at 31000 it is gone.
  Now += kTtl * 1000 - 1;
  Core->Housekeep(Now);
  EXPECT_NE(Actor(2), nullptr) << "not a moment too soon";
  Now += 1;
  Core->Housekeep(Now);
  EXPECT_EQ(Actor(2), nullptr);
  const auto left = Received<EvActorLeft>(1);
  // Two events for one actor: the first when it dropped, marked inactive, and the second now that
  // it leaves for good.
  ASSERT_EQ(left.size(), 2u);
  EXPECT_FALSE(left.back().BecameInactive);
  ASSERT_EQ(Count<EvDestroyed>(1), 1u);
  EXPECT_EQ(Received<EvDestroyed>(1).back().ViewIds, IntArray{2001});
  EXPECT_EQ(Received<EvOwnershipChanged>(1).back().Owner, kMasterOwner) << "the view goes back";
  // The cat was the only cached object, so its removal brings the byte count back to zero.
  EXPECT_EQ(Core->CachedBytes(), 0u);
  EXPECT_EQ(Metrics.InactiveExpired, 1u);

  Rejoin(3, 2, token);
  EXPECT_EQ(Count<EvRoomJoined>(3), 0u);
  ASSERT_FALSE(Received<EvError>(3).empty());
  EXPECT_EQ(Received<EvError>(3).back().Code, ErrorCode::RejoinRefused);
  EXPECT_EQ(Received<EvError>(3).back().Message, "Your place in the room has expired.");
}

TEST_F(RejoinFixture, ForgedOrUsedTokensAreRefused) {
  TwoInRoom();
  const std::string token1 = TokenOf(1);
  const std::string token2 = TokenOf(2);
  Core->OnDisconnect(2);
  Rejoin(3, 2, token2);  // spends token2
  ASSERT_EQ(Count<EvRoomJoined>(3), 1u);
  // Makes actor 2 inactive again, so that the cases below ask for a place that is open and fail on
  // their token, actor or room.
  Core->OnDisconnect(3);

  struct Case {
    const char* what;
    int32_t actor;
    std::string token;
    const char* room;
    ErrorCode code;
  };
  const Case cases[] = {
      {"used token", 2, token2, "r", ErrorCode::RejoinRefused},
      {"another actor's token", 2, token1, "r", ErrorCode::RejoinRefused},
      {"forged token", 2, std::string(64, 'a'), "r", ErrorCode::RejoinRefused},
      {"empty token", 2, "", "r", ErrorCode::RejoinRefused},
      {"token with a byte more", 2, token2 + "0", "r", ErrorCode::RejoinRefused},
      {"no such actor", 9, token2, "r", ErrorCode::RejoinRefused},
      {"no such room", 2, token2, "elsewhere", ErrorCode::RoomNotFound},
  };
  // A fresh peer for each case, because LastErrorCode reads a peer's whole log and an earlier
  // refusal could otherwise pass for this one.
  PeerId peer = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rejoin(peer, c.actor, c.token, c.room);
    EXPECT_EQ(Count<EvRoomJoined>(peer), 0u);
    EXPECT_EQ(LastErrorCode(peer), c.code);
    ++peer;
  }
  EXPECT_TRUE(Actor(2)->Inactive) << "refusals change nothing";
  // Only the valid rejoin that spent token2 is counted.
  EXPECT_EQ(Metrics.Rejoins, 1u);
}

TEST_F(RejoinFixture, TokenAttemptsCountAsStrikes) {
  TwoInRoom();
  Core->OnDisconnect(2);
  Hello(3);
  // Each guess is wrong and comes from the same connection. The loop stops at the first
  // disconnect, and 40 is just a bound that keeps a core without a limit from looping on.
  for (int i = 0; i < 40 && Transport.Disconnects.empty(); ++i) Send(3, OpRejoinRoom{"r", 2, std::to_string(i)});
  EXPECT_TRUE(Disconnected(3, DisconnectReason::Abuse));
}

TEST_F(RejoinFixture, WhoLeavesForGoodAndWhoKeepsItsPlace) {
  struct Case {
    const char* what;
    uint16_t ttl;
    int how;  // 0: dropped, 1: closed with goodbye, 2: leave, 3: leave becoming inactive, 4: kicked
    bool keeps;
  };
  const Case cases[] = {
      {"dropped", kTtl, 0, true},
      {"closed with a goodbye", kTtl, 1, false},
      {"left the room", kTtl, 2, false},
      {"left becoming inactive", kTtl, 3, true},
      {"kicked", kTtl, 4, false},
      {"dropped from a room without a ttl", 0, 0, false},
      {"left becoming inactive, no ttl", 0, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // TwoInRoom builds a new core for each case but the transport is shared, so joins and leaves
    // of the previous case would spoil the counts.
    Transport.Packets.clear();
    TwoInRoom(c.ttl);
    // A room without a TTL keeps no places, so it hands out no token.
    EXPECT_EQ(TokenOf(2).empty(), c.ttl == 0);
    switch (c.how) {
      case 0: Core->OnDisconnect(2); break;
      case 1: Core->OnDisconnect(2, true); break;
      case 2: Send(2, OpLeaveRoom{false}); break;
      case 3: Send(2, OpLeaveRoom{true}); break;
      case 4: Send(1, OpKick{2}); break;
    }
    EXPECT_EQ(Actor(2) != nullptr, c.keeps);
    // Peer 1 hears of one departure however it came about; the flag must agree with whether the
    // place was kept.
    ASSERT_EQ(Count<EvActorLeft>(1), 1u);
    EXPECT_EQ(Received<EvActorLeft>(1).back().BecameInactive, c.keeps);
  }
}

TEST_F(RejoinFixture, InactivePlacesCountAgainstTheRoomAndTheMasterCanFreeThem) {
  // Only two seats, so the inactive actor 2 is what keeps peer 3 out.
  TwoInRoom(kTtl, 2);
  Core->OnDisconnect(2);
  Hello(3);
  Send(3, OpJoinRoom{"r", ""});
  EXPECT_EQ(LastErrorCode(3), ErrorCode::RoomFull);
  EXPECT_EQ(Core->FindRoom("r")->Listing().PlayerCount, 2u);

  // A kick works on an actor that has no connection, and frees its seat at once.
  Send(1, OpKick{2});
  EXPECT_EQ(Actor(2), nullptr);
  EXPECT_FALSE(Received<EvActorLeft>(1).back().BecameInactive);
  Send(3, OpJoinRoom{"r", ""});
  EXPECT_EQ(Count<EvRoomJoined>(3), 1u);
}

TEST_F(RejoinFixture, RoomOfInactivePlayersWaitsForThemThenCloses) {
  TwoInRoom();
  const std::string token = TokenOf(2);
  Core->OnDisconnect(1);
  Now += 1000;
  Core->OnDisconnect(2);
  ASSERT_NE(Core->FindRoom("r"), nullptr);
  // Master 0 stands for nobody: the room exists but has no connected actor to lead it.
  EXPECT_EQ(Core->FindRoom("r")->Master, 0);

  // The last one back becomes the master.
  Rejoin(3, 2, token);
  EXPECT_EQ(Received<EvRoomJoined>(3).back().MasterActor, 2);
  // Now is 32000, past the end of actor 1's place at 31000. Actor 2 is connected again, so its own
  // time no longer runs.
  Now += kTtl * 1000;
  Core->Housekeep(Now);
  EXPECT_EQ(Actor(1), nullptr);

  // Nobody comes back: the room goes when the last time runs out.
  Core->OnDisconnect(3);
  // A full TTL after the second drop, counted from the Housekeep call at 32000, so the room ends
  // at 62000.
  Now += kTtl * 1000;
  Core->Housekeep(Now);
  EXPECT_EQ(Core->FindRoom("r"), nullptr);
  EXPECT_EQ(Core->RoomCount(), 0u);
}

TEST_F(RejoinFixture, RejoinBeforeTheOldConnectionTimedOutReplacesIt) {
  TwoInRoom();
  // Actor 2 is still connected here, so the token alone must be enough to move its place to peer
  // 3.
  Rejoin(3, 2, TokenOf(2));
  EXPECT_TRUE(Disconnected(2, DisconnectReason::Replaced));
  EXPECT_EQ(Received<EvRoomJoined>(3).back().LocalActor, 2);
  // The others see no departure, since the actor was never inactive in between.
  EXPECT_EQ(Count<EvActorLeft>(1), 0u);
  // This late call names peer 2, while the place now belongs to peer 3; acting on it would wrongly
  // mark the returned player inactive.
  Core->OnDisconnect(2);  // the old connection's end changes nothing now
  EXPECT_FALSE(Actor(2)->Inactive);
  EXPECT_EQ(Actor(2)->Peer, 3u);
}

TEST_F(RejoinFixture, RoomTtlIsCappedByTheServer) {
  // Set before TwoInRoom, which builds the core from Config.
  Config.Limits.MaxPlayerTtlSeconds = 10;
  TwoInRoom(600);
  // The 600 seconds asked for become 10, kept as 10000 ms, and the joiner is told the capped value
  // too.
  EXPECT_EQ(Core->FindRoom("r")->PlayerTtlMs, 10000u);
  EXPECT_EQ(TokenOf(2).empty(), false);
  EXPECT_EQ(Received<EvRoomJoined>(2).back().PlayerTtl, 10u);
}

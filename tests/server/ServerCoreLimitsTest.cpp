// The server's limits, driven through ServerCore with a recording transport,
// so raw (even hostile) packets can be fed in and the clock is the test's.

#include "CoreFixture.h"

using namespace zb;
using namespace zb::net;
using namespace zb::server;

using namespace zb::server::testing;

TEST_F(CoreFixture, SpeakingBeforeHelloOrWithOtherVersionDisconnects) {
  Make();
  Core->OnConnect(1, "a", Now);
  // The first message has to be the hello; a valid message of another type ends the connection.
  Send(1, OpJoinLobby{});
  EXPECT_TRUE(Disconnected(1, DisconnectReason::ProtocolError));
  Core->OnConnect(2, "b", Now);
  // Uses a second peer because the first one is already being closed, and a closing peer is
  // ignored.
  Send(2, OpHello{uint16_t(kProtocolVersion + 1), "x"});
  EXPECT_TRUE(Disconnected(2, DisconnectReason::VersionMismatch));
}

TEST_F(CoreFixture, OversizedAndMalformedPacketsAreDroppedCountedThenDisconnect) {
  // Limits have to be set before Make, which builds the core from Config.
  Config.Limits.Codec.MaxMessageBytes = 512;
  Make();
  Hello(1);
  // One byte over the limit of 512. The leading type byte is a real one, so size is what gets it
  // refused.
  Raw(1, std::vector<uint8_t>(513, uint8_t(MsgType::SetNickname)));
  EXPECT_EQ(Metrics.Dropped(DropReason::Malformed), 1u);
  // A known type with its body cut short counts as malformed just like an oversized packet.
  Raw(1, {uint8_t(MsgType::Kick), 1, 2});
  EXPECT_EQ(Metrics.Dropped(DropReason::Malformed), 2u);
  EXPECT_TRUE(Transport.Disconnects.empty()) << "a few bad packets are forgiven";
  // 250 is not accepted as a message type. The loop stops at the first disconnect, so the test
  // does not fix the exact number of bad packets allowed.
  for (int i = 0; i < 10 && Transport.Disconnects.empty(); ++i) Raw(1, {250});
  EXPECT_TRUE(Disconnected(1, DisconnectReason::Abuse));
  EXPECT_EQ(Metrics.AbuseDisconnects, 1u);
  // Once closing, the peer is ignored.
  const std::size_t before = Transport.Packets.size();
  Send(1, OpJoinLobby{});
  EXPECT_EQ(Transport.Packets.size(), before);
}

TEST_F(CoreFixture, StringAndTableLimits) {
  Config.Limits.MaxNicknameBytes = 8;
  Config.Limits.MaxPropertyKeys = 3;
  Config.Limits.MaxPropertyBytes = 64;
  Config.Limits.MaxRoomIdBytes = 10;
  Config.Limits.Codec.MaxStringBytes = 100;
  Make();
  // Nine bytes against a limit of eight. The name in the hello is checked like a later one, and
  // the peer stays connected.
  Hello(1, "ninechars");
  EXPECT_EQ(LastErrorCode(1), ErrorCode::LimitExceeded);
  Send(1, OpSetNickname{"short"});

  Hashtable many;
  for (int i = 0; i < 4; ++i) many.Set(int32_t(i), Value(int32_t(i)));
  Send(1, OpSetPlayerProperties{many});
  EXPECT_EQ(LastErrorCode(1), ErrorCode::LimitExceeded);
  Hashtable big;
  // 90 characters pass the string limit of 100 but exceed the 64 bytes allowed for the whole
  // table.
  big.Set(std::string("k"), Value(std::string(90, 'x')));
  Send(1, OpSetPlayerProperties{big});
  // The three errors are the nickname, the key count and the table size; "short" added none.
  EXPECT_EQ(Received<EvError>(1).size(), 3u);

  CreateRoom(1, std::string(11, 'r'));
  EXPECT_EQ(LastErrorCode(1), ErrorCode::BadRequest);
  // A string over the codec limit does not even decode.
  Raw(1, [] {
    // Encoding does not apply the limit, so a 101-character string can be built here and is turned
    // away on decoding.
    std::vector<uint8_t> b = EncodeMessage(OpSetNickname{std::string(101, 'n')});
    return b;
  }());
  EXPECT_EQ(Metrics.Dropped(DropReason::Malformed), 1u);
}

TEST_F(CoreFixture, RoomCreationRatePerPeer) {
  Config.Limits.RoomCreateBurst = 3;
  Config.Limits.RoomCreatesPerMinute = 6;  // one every 10 s
  Make();
  Hello(1);
  for (int i = 0; i < 3; ++i) {
    CreateRoom(1);
    // Leaving frees the peer to create again but does not give back the spent creation.
    Send(1, OpLeaveRoom{});
  }
  EXPECT_EQ(Metrics.RoomsCreated, 3u);
  CreateRoom(1);
  EXPECT_EQ(LastErrorCode(1), ErrorCode::RoomLimit);
  EXPECT_EQ(Metrics.RoomsCreated, 3u);
  // Six per minute is one per 10000 ms, so this is just enough for a single new creation.
  Now += 10001;
  CreateRoom(1);
  EXPECT_EQ(Metrics.RoomsCreated, 4u);
}

TEST_F(CoreFixture, ServerWideRoomLimit) {
  Config.Limits.MaxRooms = 2;
  Make();
  // Each peer creates one room, so the per-peer rate does not come into play; the third meets the
  // server-wide limit.
  for (PeerId p = 1; p <= 3; ++p) {
    Hello(p);
    CreateRoom(p);
  }
  EXPECT_EQ(Core->RoomCount(), 2u);
  EXPECT_EQ(LastErrorCode(3), ErrorCode::RoomLimit);
}

TEST_F(CoreFixture, CachedInstantiationsPerActor) {
  Config.Limits.MaxCachedInstantiationsPerActor = 2;
  Config.Limits.MaxViewsPerInstantiation = 2;
  Make();
  Hello(1);
  CreateRoom(1);
  for (int32_t id : {1001, 1002, 1003}) {
    OpInstantiate op;
    op.Prefab = "cu_cat";
    op.ViewIds = {id};
    Send(1, op);
  }
  EXPECT_EQ(LastErrorCode(1), ErrorCode::LimitExceeded);
  // The server picked the room's id, so it is read from the join event.
  EXPECT_EQ(Core->FindRoom(Received<EvRoomJoined>(1)[0].RoomId)->Cache.size(), 2u);
  OpInstantiate tooMany;
  tooMany.Prefab = "x";
  // The cache is full here as well, yet the answer is BadRequest: three ids where two are allowed
  // is refused for its shape first.
  tooMany.ViewIds = {1010, 1011, 1012};
  Send(1, tooMany);
  EXPECT_EQ(LastErrorCode(1), ErrorCode::BadRequest);
  // Destroying one frees a place.
  Send(1, OpDestroy{1001});
  OpInstantiate again;
  again.Prefab = "cu_cat";
  again.ViewIds = {1004};
  // Old errors stay in the record, so success means that the count has not moved.
  const std::size_t errors = Received<EvError>(1).size();
  Send(1, again);
  EXPECT_EQ(Received<EvError>(1).size(), errors);
}

TEST_F(CoreFixture, MessageRateLimitDropsThenDisconnectsRepeatOffender) {
  Config.Limits.MessagesPerSecond = 10;
  Config.Limits.MessageBurst = 20;
  Make();
  Hello(1);
  // The hello has spent one of the burst of 20, which leaves exactly 19.
  for (int i = 0; i < 19; ++i) Send(1, OpSetNickname{"n"});
  EXPECT_EQ(Metrics.Dropped(DropReason::RateLimited), 0u);
  Send(1, OpSetNickname{"n"});
  EXPECT_EQ(Metrics.Dropped(DropReason::RateLimited), 1u);
  EXPECT_TRUE(Transport.Disconnects.empty());
  // Ten per second over 1000 ms gives ten back, and the next ten all pass.
  Now += 1000;  // ten more allowed
  for (int i = 0; i < 10; ++i) Send(1, OpSetNickname{"n"});
  EXPECT_EQ(Metrics.Dropped(DropReason::RateLimited), 1u);
  // The clock stands still, so nothing is refilled and the drops build up until the peer is cut
  // off.
  for (int i = 0; i < 100 && Transport.Disconnects.empty(); ++i) Send(1, OpSetNickname{"n"});
  EXPECT_TRUE(Disconnected(1, DisconnectReason::Abuse));
}

TEST_F(CoreFixture, ByteRateLimit) {
  Config.Limits.BytesPerSecond = 1000;
  Config.Limits.ByteBurst = 1000;
  Make();
  Hello(1);
  OpSetNickname big{std::string(60, 'n')};
  // The names alone come to 20 x 60 = 1200 bytes against a burst of 1000, with no time passing to
  // refill it.
  for (int i = 0; i < 20; ++i) Send(1, big);
  EXPECT_GT(Metrics.Dropped(DropReason::RateLimited), 0u);
}

TEST_F(CoreFixture, ChatEventsLimitedSeparately) {
  Config.Limits.ChatBurst = 3;
  Config.Limits.ChatPerSecond = 1;
  Make();
  Hello(1);
  Hello(2);
  CreateRoom(1, "r");
  Send(2, OpJoinRoom{"r", ""});
  OpRaiseEvent chat{0, EventReceivers::All, true, {}, Value(ObjectArray{Value("hi")})};
  OpRaiseEvent other{5, EventReceivers::All, true, {}, Value(int32_t(1))};
  // Five lines against a burst of three: three are relayed, two dropped. Code 0 is what makes an
  // event chat.
  for (int i = 0; i < 5; ++i) Send(2, chat);
  for (int i = 0; i < 5; ++i) Send(2, other);
  EXPECT_EQ(Metrics.Dropped(DropReason::ChatRateLimited), 2u);
  std::size_t chats = 0, others = 0;
  for (const auto& e : Received<EvCustomEvent>(1)) (e.Code == 0 ? chats : others)++;
  EXPECT_EQ(chats, 3u);
  EXPECT_EQ(others, 5u) << "other events do not spend the chat budget";
  // The sender learns of each line turned away (a line that silently never
  // shows looks lost); the others hear nothing of it.
  const auto refusals = Received<EvError>(2);
  ASSERT_EQ(refusals.size(), 2u);
  for (const EvError& e : refusals) {
    EXPECT_EQ(e.Op, uint8_t(MsgType::RaiseEvent));
    EXPECT_EQ(e.Code, ErrorCode::RateLimited);
    EXPECT_EQ(e.Ref, 0) << "the refused event's code";
  }
  EXPECT_TRUE(Received<EvError>(1).empty());
  // One second gives back one line, so the next one is not dropped.
  Now += 1000;
  Send(2, chat);
  EXPECT_EQ(Metrics.Dropped(DropReason::ChatRateLimited), 2u);
}

TEST_F(CoreFixture, StreamBatchLimitsAndSplitting) {
  Config.Limits.MaxStreamEntriesPerBatch = 4;
  Config.Limits.MaxStreamDatagramBytes = 200;
  Make();
  Hello(1);
  Hello(2);
  CreateRoom(1, "r");
  Send(2, OpJoinRoom{"r", ""});
  // Peer 1 declares the views as master and so owns them; its streams then pass the owner check
  // and meet only the size limits.
  Send(1, OpDeclareSceneViews{{1, 2, 3, 4, 5}, OwnershipMode::Fixed});

  OpStreamBatch tooMany;
  for (int32_t v = 1; v <= 5; ++v) tooMany.Entries.push_back({v, {Value(int32_t(v))}});
  // Five entries where four are allowed: the whole batch is refused. The total of four further
  // down confirms that none of these got through.
  Send(1, tooMany, kStreamChannel);
  EXPECT_EQ(Metrics.Dropped(DropReason::Malformed), 1u);

  // Four 60-byte entries do not fit one 200-byte datagram: split in two.
  OpStreamBatch four;
  for (int32_t v = 1; v <= 4; ++v) four.Entries.push_back({v, {Value(std::string(50, 'x'))}});
  Send(1, four, kStreamChannel);
  Core->Tick(Now);
  auto batches = Received<EvStreamBatch>(2);
  ASSERT_GE(batches.size(), 2u);
  std::size_t entries = 0;
  for (const auto& b : batches) {
    entries += b.Entries.size();
    for (const auto& e : b.Entries) EXPECT_EQ(e.Sender, 1);
  }
  EXPECT_EQ(entries, 4u);
  // Looks at the raw packets, since the limit is on encoded size and not on the number of entries.
  for (const auto& s : Transport.Packets) {
    if (s.To == 2 && s.Channel == kStreamChannel) {
      EXPECT_LE(s.Bytes.size(), 200u);
    }
  }
}

TEST_F(CoreFixture, StreamsOfOneTickGoOutAsOneDatagramPerRecipient) {
  Make();
  for (PeerId p = 1; p <= 3; ++p) Hello(p);
  CreateRoom(1, "r");
  Send(2, OpJoinRoom{"r", ""});
  Send(3, OpJoinRoom{"r", ""});
  for (PeerId p = 1; p <= 3; ++p) {
    OpInstantiate cat;
    cat.Prefab = "cu_cat";
    // Peers join in number order, so peer p is actor p and its own block starts at p x 1000.
    cat.ViewIds = {int32_t(p) * 1000 + 1};
    Send(p, cat);
  }
  // Drops the join and instantiation traffic, so that an empty record below proves that no stream
  // went out early.
  Transport.Packets.clear();
  for (PeerId p = 1; p <= 3; ++p) {
    OpStreamBatch b;
    b.Entries.push_back({int32_t(p) * 1000 + 1, {Value(Vec3{1, 2, 3}), Value(Quat{}), Value(Vec3{})}});
    Send(p, b, kStreamChannel);
  }
  EXPECT_TRUE(Transport.Packets.empty()) << "nothing is relayed before the tick";
  Core->Tick(Now);
  for (PeerId p = 1; p <= 3; ++p) {
    auto batches = Received<EvStreamBatch>(p);
    ASSERT_EQ(batches.size(), 1u);
    // Three writers, and each recipient gets the other two in one packet, without its own.
    ASSERT_EQ(batches[0].Entries.size(), 2u);
    for (const auto& e : batches[0].Entries) EXPECT_NE(e.Sender, int32_t(p));
  }
}

TEST_F(CoreFixture, FlushSendsEachQueuedEntryOnceAndSkipsPeersThatLeft) {
  Make();
  for (PeerId p = 1; p <= 3; ++p) Hello(p);
  CreateRoom(1, "r");
  Send(2, OpJoinRoom{"r", ""});
  Send(3, OpJoinRoom{"r", ""});
  OpInstantiate cat;
  cat.Prefab = "cu_cat";
  cat.ViewIds = {1001};
  Send(1, cat);
  OpStreamBatch b;
  b.Entries.push_back({1001, {Value(Vec3{1, 2, 3})}});
  Send(1, b, kStreamChannel);
  // The same view twice in one pass. Both entries are kept; the later one does not replace the
  // earlier.
  Send(1, b, kStreamChannel);
  EXPECT_TRUE(Core->HasQueuedStreams());
  // 3 leaves and its connection goes before the flush: nothing may reach it.
  Send(3, OpLeaveRoom{});
  Core->OnDisconnect(3);
  Transport.Packets.clear();
  Core->FlushStreams(Now);
  EXPECT_FALSE(Core->HasQueuedStreams());
  auto toB = Received<EvStreamBatch>(2);
  ASSERT_EQ(toB.size(), 1u) << "two batches of one pass go out as one datagram";
  EXPECT_EQ(toB[0].Entries.size(), 2u);
  EXPECT_TRUE(Received<EvStreamBatch>(3).empty());
  Transport.Packets.clear();
  Core->FlushStreams(Now);
  EXPECT_TRUE(Transport.Packets.empty()) << "a second flush has nothing to send";
}

TEST_F(CoreFixture, ConstantTimeCompareAgreesWithEquality) {
  EXPECT_TRUE(ConstantTimeEquals("", ""));
  EXPECT_TRUE(ConstantTimeEquals("ABC", "ABC"));
  EXPECT_FALSE(ConstantTimeEquals("ABC", "ABD"));
  EXPECT_FALSE(ConstantTimeEquals("ABC", "ABCD"));
  // The explicit length keeps the trailing zero byte. Built from the bare literal, the string
  // would end at it and equal "ABC".
  EXPECT_FALSE(ConstantTimeEquals("ABC", std::string("ABC\0", 4)));
  EXPECT_FALSE(ConstantTimeEquals("", "A"));
}

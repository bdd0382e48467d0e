// What a WebSocket connection queues while it is behind: only the newest
// stream entry per view, every reliable message in order, and close codes
// that carry the server's reason.

#include "net/protocol/MessageCodec.h"
#include "net/protocol/WebSocketFraming.h"

#include <gtest/gtest.h>

using namespace zb::net;

namespace {

// Builds the bytes of a relayed stream message, the form that Merge and Queue take; tests never
// hand over entries directly.
std::vector<uint8_t> Relay(std::vector<EvStreamEntry> entries) {
  return EncodeMessage(EvStreamBatch{std::move(entries)});
}

EvStreamEntry Entry(int32_t sender, int32_t view, int32_t value) {
  return EvStreamEntry{sender, view, ObjectArray{Value(value)}};
}

// Returns -1 when the entry is empty or its first value is no int32. The tests use only positive
// values, so -1 cannot pass for a real one.
int32_t IntOf(const EvStreamEntry& e) {
  const int32_t* v = e.Values.empty() ? nullptr : e.Values[0].TryGet<int32_t>();
  return v ? *v : -1;
}

// On a wrong message type this returns an empty batch, so the caller's check on the number of
// entries fails instead of a null pointer being read.
EvStreamBatch Decode(const std::vector<uint8_t>& bytes) {
  ServerMessage m;
  EXPECT_EQ(DecodeServerMessage(bytes, CodecLimits{}, m), DecodeError::None);
  auto* batch = std::get_if<EvStreamBatch>(&m);
  return batch ? *batch : EvStreamBatch{};
}

}  // namespace

TEST(StreamCoalescer, KeepsTheNewestEntryPerSenderAndViewInFirstSeenOrder) {
  StreamCoalescer c(MsgType::StreamRelay);
  ASSERT_TRUE(c.Merge(Relay({Entry(1, 1001, 10), Entry(2, 2001, 20)})));
  ASSERT_TRUE(c.Merge(Relay({Entry(1, 1001, 11), Entry(1, 1002, 30)})));
  ASSERT_TRUE(c.Merge(Relay({Entry(1, 1001, 12)})));
  // Same view id from another sender (a takeover) is another slot.
  ASSERT_TRUE(c.Merge(Relay({Entry(3, 1001, 40)})));
  // Only sender 1's view 1001 was replaced, first 10 by 11 and then 11 by 12. Its slot stays at
  // the front although its last value arrived after views 2001 and 1002.
  EXPECT_EQ(c.Superseded(), 2u);
  // The size limit is far above these four entries, so one message takes them all and leaves the
  // coalescer empty.
  const EvStreamBatch out = Decode(c.TakeMessage(1 << 16));
  EXPECT_TRUE(c.Empty());
  ASSERT_EQ(out.Entries.size(), 4u);
  const int32_t want[][3] = {{1, 1001, 12}, {2, 2001, 20}, {1, 1002, 30}, {3, 1001, 40}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(out.Entries[i].Sender, want[i][0]) << i;
    EXPECT_EQ(out.Entries[i].ViewId, want[i][1]) << i;
    EXPECT_EQ(IntOf(out.Entries[i]), want[i][2]) << i;
  }
}

TEST(StreamCoalescer, SplitsBySizeButAlwaysMakesProgress) {
  StreamCoalescer c(MsgType::StreamRelay);
  std::vector<EvStreamEntry> many;
  for (int32_t v = 1; v <= 40; ++v) many.push_back(Entry(1, 1000 + v, v));
  ASSERT_TRUE(c.Merge(Relay(many)));
  std::size_t seen = 0, messages = 0;
  // The cap of 100 ends the loop if TakeMessage ever stops removing entries; the test then fails
  // on its counts instead of hanging.
  while (!c.Empty() && messages < 100) {
    const std::vector<uint8_t> bytes = c.TakeMessage(64);
    ++messages;
    const EvStreamBatch b = Decode(bytes);
    ASSERT_FALSE(b.Entries.empty());
    // The size limit binds only when a message holds several entries. A single entry may be
    // larger, since it could otherwise never leave.
    if (b.Entries.size() > 1) {
      EXPECT_LE(bytes.size(), 64u);
    }
    seen += b.Entries.size();
  }
  EXPECT_EQ(seen, 40u);
  EXPECT_GT(messages, 1u);
  // A limit below one entry still sends that entry on its own.
  ASSERT_TRUE(c.Merge(Relay({Entry(1, 1001, 1)})));
  EXPECT_EQ(Decode(c.TakeMessage(1)).Entries.size(), 1u);
}

TEST(StreamCoalescer, RefusesWhatIsNotAWholeMessageOfItsType) {
  StreamCoalescer relay(MsgType::StreamRelay);
  StreamCoalescer batch(MsgType::StreamBatch);
  const std::vector<uint8_t> good = Relay({Entry(1, 1001, 1)});
  std::vector<uint8_t> truncated = good;
  truncated.pop_back();
  std::vector<uint8_t> trailing = good;
  trailing.push_back(0);
  const std::vector<uint8_t> cases[] = {{}, truncated, trailing, EncodeMessage(EvRoomLeft{}), {81, 0xFF, 0xFF}};
  // A refused message must leave nothing behind, not even entries read before the damage was
  // found; the Empty check below covers this.
  for (const auto& bytes : cases) EXPECT_FALSE(relay.Merge(bytes));
  EXPECT_FALSE(batch.Merge(good)) << "a relay is not a client batch";
  EXPECT_TRUE(relay.Empty());
  EXPECT_TRUE(batch.Merge(EncodeMessage(OpStreamBatch{{OpStreamEntry{1001, ObjectArray{Value(1)}}}})));
}

TEST(OutgoingQueue, ReliableFirstInOrderNeverDroppedStreamsNewestOnly) {
  OutgoingQueue q(MsgType::StreamRelay, 1000);
  const std::vector<uint8_t> joined = EncodeMessage(EvActorLeft{2, false});
  const std::vector<uint8_t> chat = EncodeMessage(EvCustomEvent{1, 0, Value("hi")});
  // This stream entry is queued first but comes out last, after both messages in the reliable
  // line, and by then with the value 2 that replaced it.
  ASSERT_TRUE(q.Queue(false, Relay({Entry(1, 1001, 1)})));
  ASSERT_TRUE(q.Queue(true, joined));
  ASSERT_TRUE(q.Queue(false, Relay({Entry(1, 1001, 2)})));
  ASSERT_TRUE(q.Queue(false, chat)) << "an unreliable event keeps its place in line";
  EXPECT_EQ(q.Next(), joined);
  EXPECT_EQ(q.Next(), chat);
  const EvStreamBatch s = Decode(q.Next());
  ASSERT_EQ(s.Entries.size(), 1u);
  EXPECT_EQ(IntOf(s.Entries[0]), 2);
  EXPECT_FALSE(q.Pending());
  EXPECT_TRUE(q.Next().empty());
  EXPECT_EQ(q.Superseded(), 1u);

  // The reliable backlog is bounded; a refusal leaves the queue as it was.
  const std::vector<uint8_t> big(600, 0x45);
  // The limit is 1000 bytes: the first 600 fit, a second 600 would make 1200 and is refused, and
  // the count stays at 600.
  ASSERT_TRUE(q.Queue(true, big));
  EXPECT_FALSE(q.Queue(true, big));
  EXPECT_EQ(q.QueuedBytes(), 600u);
  EXPECT_TRUE(q.Queue(false, Relay({Entry(1, 1001, 3)}))) << "streams do not count against it";
}

TEST(WebSocketFraming, CloseCodesCarryTheReason) {
  // Walks the reasons by number from 0 to ClientLeft, so it relies on the enum being contiguous
  // with ClientLeft last. A reason added after ClientLeft is not covered until this bound moves.
  for (uint32_t r = 0; r <= uint32_t(DisconnectReason::ClientLeft); ++r) {
    const CloseMeaning m = InterpretCloseCode(CloseCodeFor(DisconnectReason(r)));
    EXPECT_EQ(m.Reason, DisconnectReason(r));
    EXPECT_FALSE(m.Error);
  }
  const struct {
    int Code;
    bool Error;
  } others[] = {{0, false}, {1000, false}, {1001, false}, {1006, false}, {1002, true}, {1011, true}, {4999, true}};
  for (const auto& o : others) {
    // A code that stands for no reason gives None, and Error tells an ordinary close from a faulty
    // one. 4999 shows that an unassigned code counts as an error.
    EXPECT_EQ(InterpretCloseCode(o.Code).Reason, DisconnectReason::None) << o.Code;
    EXPECT_EQ(InterpretCloseCode(o.Code).Error, o.Error) << o.Code;
  }
}

TEST(WebSocketFraming, AssemblerJoinsFragmentsAndCutsOversizedMessages) {
  MessageAssembler a(4);
  const uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
  // The two flags mark the first and the last fragment. Add answers true only once the last one is
  // in, and Take then hands over the joined bytes.
  EXPECT_FALSE(a.Add({bytes, 2}, true, false));
  EXPECT_TRUE(a.Add({bytes + 2, 1}, false, true));
  EXPECT_EQ(a.Take(), (std::vector<uint8_t>{1, 2, 3}));
  // Longer than kept: cut to the limit, so the decoder refuses it as too large.
  EXPECT_FALSE(a.Add({bytes, 3}, true, false));
  // 3 + 3 bytes arrive and 4 are kept, yet Add still reports a complete message.
  EXPECT_TRUE(a.Add({bytes + 3, 3}, false, true));
  EXPECT_EQ(a.Take().size(), 4u);
  // A new first fragment drops an unfinished message.
  EXPECT_FALSE(a.Add({bytes, 2}, true, false));
  EXPECT_TRUE(a.Add({bytes + 5, 1}, true, true));
  EXPECT_EQ(a.Take(), (std::vector<uint8_t>{6}));
}

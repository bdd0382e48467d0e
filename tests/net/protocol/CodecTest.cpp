/*
 * Tests the binary codec at two levels: single values through EncodeValue and DecodeValue, and
 * whole client and server messages through EncodeMessage and its two decoders. Valid data is
 * encoded, decoded and compared with the original. Damaged or oversized bytes must give one exact
 * DecodeError, so the tables pin which check answers when input breaks a rule. Limits are passed
 * in per call, and the tests shrink them so that a few bytes are enough to cross one.
 */
#include "net/protocol/Codec.h"
#include "net/protocol/MessageCodec.h"

#include <gtest/gtest.h>

#include <random>

using namespace zb::net;

namespace {

// The limits apply to the decoding side only. The check is an EXPECT because a function that
// returns a value cannot use ASSERT, so after a failed decode the caller goes on to compare
// whatever is in out.
Value RoundTrip(const Value& v, const CodecLimits& limits = {}) {
  std::vector<uint8_t> bytes = EncodeValue(v);
  Value out;
  EXPECT_EQ(DecodeValue(bytes, out, limits), DecodeError::None);
  return out;
}

// The order of the Set calls matters: HashtableKeepsInsertionOrder looks up "name" at index 0 and
// "pw" at index 3.
Hashtable RoomProps() {
  Hashtable t;
  t.Set(std::string("name"), Value("Room 1234"));
  t.Set(std::string("map"), Value(int32_t(0)));
  t.Set(std::string("mode"), Value(int32_t(2)));
  t.Set(std::string("pw"), Value(""));
  return t;
}

}  // namespace

TEST(ValueCodec, EveryKindRoundTrips) {
  // Covers both key kinds, an integer and a string outside ASCII, and puts an array inside a table
  // so that nesting is part of the round trip.
  Hashtable nested;
  nested.Set(int32_t(7), Value(ObjectArray{Value(int32_t(1)), Value("x")}));
  nested.Set(std::string("ü"), Value(Quat{0.1f, 0.2f, 0.3f, 0.9f}));
  // The lowest int32 is written as a subtraction because 2147483648 does not fit an int, so its
  // negation would not be an int literal. Empty strings appear both alone and inside a string
  // array, where a length of zero must not shift the element after it.
  const std::vector<Value> values = {
      Value(),
      Value(int32_t(-2147483647 - 1)),
      Value(int32_t(2147483647)),
      Value(3.5f),
      Value(-0.0f),
      Value(true),
      Value(false),
      Value(uint8_t(255)),
      Value(""),
      Value("Grüße, 猫 🐱"),
      Value(Vec3{1.0f, -2.0f, 3.25f}),
      Value(Quat{0.0f, 0.7071f, 0.0f, 0.7071f}),
      Value(ByteArray{0, 1, 2, 255}),
      Value(IntArray{1, -1, 300}),
      Value(FloatArray{0.5f, 1e30f}),
      Value(StringArray{"a", "", "ccc"}),
      Value(ObjectArray{Value(int32_t(3)), Value(int32_t(1))}),
      Value(nested),
      Value(RoomProps()),
  };
  for (const auto& v : values) {
    SCOPED_TRACE(ValueTypeName(v.Type()));
    EXPECT_EQ(RoundTrip(v), v);
  }
}

TEST(ValueCodec, HashtableKeepsInsertionOrder) {
  Value out = RoundTrip(Value(RoomProps()));
  const auto& t = *out.TryGet<Hashtable>();
  ASSERT_EQ(t.Size(), 4u);
  EXPECT_EQ(std::get<std::string>(t.Entries[0].Key), "name");
  EXPECT_EQ(std::get<std::string>(t.Entries[3].Key), "pw");
  EXPECT_EQ(*t.Find("mode"), Value(int32_t(2)));
}

TEST(ValueCodec, DepthLimitIsExact) {
  CodecLimits limits;
  limits.MaxDepth = 4;
  // The empty array is level 1 and the loop wraps it three times, which gives exactly the 4 levels
  // allowed. Wrapping once more makes 5, which both the decoder and Validate must refuse.
  Value v = Value(ObjectArray{});
  for (int i = 1; i < 4; ++i) v = Value(ObjectArray{v});
  EXPECT_EQ(RoundTrip(v, limits), v);  // exactly 4 levels decode
  EXPECT_EQ(Validate(v, limits), DecodeError::None);
  Value deeper = Value(ObjectArray{v});
  Value out;
  EXPECT_EQ(DecodeValue(EncodeValue(deeper), out, limits), DecodeError::TooDeep);
  EXPECT_EQ(Validate(deeper, limits), DecodeError::TooDeep);
}

// Each malformed input must come back as the named clean error.
TEST(ValueCodec, MalformedInputsGiveCleanErrors) {
  // Limits this small let a row cross one with a handful of bytes. The total (6) is above the
  // limit for one array (4), so two arrays that are each allowed can still be too much together.
  CodecLimits small;
  small.MaxStringBytes = 8;
  small.MaxElements = 4;
  small.MaxTotalElements = 6;
  small.MaxByteArrayBytes = 4;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    DecodeError expected;
  };
  // Each row starts with a type tag, followed by a count or length where the type has one. Rows
  // that test a limit on strings or byte arrays carry all their data, so the limit is the reason
  // for refusal and not missing bytes. The huge count has no data behind it and must still give
  // TooManyElements, which shows that the count is judged before the remaining length. In the row
  // for total elements, arrays of 4 and 3 each pass the limit of 4, but together they exceed 6.
  const std::vector<Case> cases = {
      {"empty", {}, DecodeError::Truncated},
      {"unknown tag", {14}, DecodeError::BadTag},
      {"tag 255", {255}, DecodeError::BadTag},
      {"int truncated", {1, 0, 0}, DecodeError::Truncated},
      {"float truncated", {2, 0}, DecodeError::Truncated},
      {"bool 2", {3, 2}, DecodeError::BadEnum},
      {"vec3 truncated", {6, 0, 0, 0, 0, 0, 0, 0, 0}, DecodeError::Truncated},
      {"quat truncated", {7, 0, 0, 0, 0}, DecodeError::Truncated},
      {"string longer than data", {5, 5, 'a', 'b'}, DecodeError::Truncated},
      {"string over limit", {5, 9, 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a'}, DecodeError::StringTooLong},
      {"lone continuation byte", {5, 1, 0x80}, DecodeError::BadUtf8},
      {"overlong slash", {5, 2, 0xC0, 0xAF}, DecodeError::BadUtf8},
      {"surrogate", {5, 3, 0xED, 0xA0, 0x80}, DecodeError::BadUtf8},
      {"above U+10FFFF", {5, 4, 0xF4, 0x90, 0x80, 0x80}, DecodeError::BadUtf8},
      {"cut multibyte", {5, 2, 0xE2, 0x82}, DecodeError::BadUtf8},
      {"varint 6 bytes", {5, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, DecodeError::BadVarint},
      {"varint above 32 bits", {5, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F}, DecodeError::BadVarint},
      {"varint not minimal", {5, 0x80, 0x00}, DecodeError::BadVarint},
      {"huge array count", {12, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, DecodeError::TooManyElements},
      {"array count over limit",
       {9, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       DecodeError::TooManyElements},
      {"array count beyond data", {9, 3, 0, 0, 0, 0}, DecodeError::Truncated},
      {"byte array over limit", {8, 5, 1, 2, 3, 4, 5}, DecodeError::TooManyElements},
      {"total elements over limit",
       {12, 2, 9, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       DecodeError::TooManyElements},
      {"float key", {13, 1, 2, 0, 0, 0, 0, 0}, DecodeError::BadKey},
      {"duplicate key", {13, 2, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0}, DecodeError::DuplicateKey},
      {"table value missing", {13, 1, 5, 1, 'k'}, DecodeError::Truncated},
      {"trailing byte", {1, 0, 0, 0, 0, 0}, DecodeError::TrailingBytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Value out;
    // The decode in the failure text runs only when the check fails, and adds the name of the
    // error that really came back.
    EXPECT_EQ(DecodeValue(c.bytes, out, small), c.expected) << DecodeErrorName(DecodeValue(c.bytes, out, small));
    // The allocation-free walker agrees with the decoder.
    ByteReader r(c.bytes, small);
    // SkipValue walks one value, so leftover bytes are caught by AtEnd; the "trailing byte" row
    // depends on that half. Every row expects an error, so skipped must be false for all of them.
    const bool skipped = SkipValue(r) && r.AtEnd();
    EXPECT_EQ(skipped, c.expected == DecodeError::None);
  }
}

TEST(ValueCodec, DeepNestingOfAttackerBytesStopsAtLimit) {
  // 20k nested object-array headers: must stop at MaxDepth, not recurse 20k times.
  std::vector<uint8_t> bytes;
  // Each pair is an object array with one element, and that element is the next pair. The
  // innermost element never arrives, yet the answer must be TooDeep and not Truncated, because the
  // depth limit is met long before the data ends.
  for (int i = 0; i < 20000; ++i) bytes.insert(bytes.end(), {12, 1});
  Value out;
  EXPECT_EQ(DecodeValue(bytes, out), DecodeError::TooDeep);
}

TEST(ValueCodec, RandomBytesNeverCrash) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 rng(1234);
  for (int i = 0; i < 20000; ++i) {
    std::vector<uint8_t> bytes(rng() % 64);
    // About 15 of 16 bytes fall in 0 to 15, the range that holds the known tags and small counts.
    // Evenly spread bytes would mostly fail at the first tag and seldom reach the deeper paths.
    for (auto& b : bytes) b = uint8_t(rng() % 16 == 0 ? rng() : rng() % 16);
    Value out;
    const DecodeError e = DecodeValue(bytes, out);
    if (e == DecodeError::None) {
      // Whatever decodes must encode back to the same bytes. This is why forms such as a varint
      // that is longer than needed have to be refused: two inputs would otherwise stand for one
      // value.
      EXPECT_EQ(EncodeValue(out), bytes);  // one encoding per value
    }
  }
}

TEST(MessageCodec, MessagesRoundTrip) {
  OpCreateRoom create;
  create.Properties = RoomProps();
  create.LobbyProperties = {"name", "map", "mode", "pw"};
  create.MaxPlayers = 8;
  create.Visible = false;
  create.PasswordHash = "0123456789ABCDEF0123456789ABCDEF";
  ClientMessage m;
  // The decoded message is a variant, so get_if is null when another type came out. The ASSERT
  // below stops the test before that pointer is used.
  ASSERT_EQ(DecodeClientMessage(EncodeMessage(create), {}, m), DecodeError::None);
  const auto* got = std::get_if<OpCreateRoom>(&m);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->Properties, create.Properties);
  EXPECT_EQ(got->LobbyProperties, create.LobbyProperties);
  EXPECT_EQ(got->MaxPlayers, 8);
  EXPECT_FALSE(got->Visible);
  EXPECT_EQ(got->PasswordHash, create.PasswordHash);

  EvRoomJoined joined;
  joined.RoomId = "abc";
  joined.LocalActor = 2;
  joined.MasterActor = 1;
  // One actor has no properties and the other a full table, so an empty table in the middle of a
  // list must not disturb what follows it.
  joined.Actors = {{1, "Tom", {}}, {2, "Kit", RoomProps()}};
  joined.Views = {{5, 2, OwnershipMode::Takeover}};
  ServerMessage s;
  ASSERT_EQ(DecodeServerMessage(EncodeMessage(joined), {}, s), DecodeError::None);
  const auto* j = std::get_if<EvRoomJoined>(&s);
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->Actors, joined.Actors);
  EXPECT_EQ(j->Views, joined.Views);

  EvStreamBatch batch;
  batch.Entries.push_back({3, 3001, {Value(Vec3{1, 2, 3}), Value(Quat{}), Value(Vec3{})}});
  // Decodes into the same s that held the room message; the new message has to replace the old
  // alternative.
  ASSERT_EQ(DecodeServerMessage(EncodeMessage(batch), {}, s), DecodeError::None);
  ASSERT_EQ(std::get<EvStreamBatch>(s).Entries.size(), 1u);
  EXPECT_EQ(std::get<EvStreamBatch>(s).Entries[0].Values, batch.Entries[0].Values);
}

TEST(MessageCodec, MalformedMessagesGiveCleanErrors) {
  std::vector<uint8_t> kick = EncodeMessage(OpKick{2});
  std::vector<uint8_t> rpc = EncodeMessage(OpRpc{1001, "Jump_RPC", RpcTarget::All, {}});
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    DecodeError expected;
  };
  // Most rows are valid encodings with one thing changed. The rpc row holds a copy, so the
  // original stays intact for the size check at the end.
  std::vector<Case> cases = {
      {"empty packet", {}, DecodeError::Empty},
      {"unknown type", {200}, DecodeError::UnknownMessage},
      {"server message sent by client", EncodeMessage(EvRoomLeft{}), DecodeError::UnknownMessage},
      {"kick truncated", std::vector<uint8_t>(kick.begin(), kick.end() - 1), DecodeError::Truncated},
      {"kick trailing", kick, DecodeError::TrailingBytes},
      {"bad enum", rpc, DecodeError::BadEnum},
  };
  // Rows are addressed by position here: 4 is "kick trailing" and 5 is "bad enum". Inserting or
  // moving a row above them means changing these indices.
  cases[4].bytes.push_back(0);
  // Target sits just before the args count; 9 is no RpcTarget.
  cases[5].bytes[cases[5].bytes.size() - 2] = 9;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClientMessage m;
    EXPECT_EQ(DecodeClientMessage(c.bytes, {}, m), c.expected);
  }
  CodecLimits tiny;
  tiny.MaxMessageBytes = 4;
  ClientMessage m;
  // The message is valid, but the method name alone takes 8 bytes, so it cannot fit into 4.
  EXPECT_EQ(DecodeClientMessage(rpc, tiny, m), DecodeError::MessageTooLarge);
}

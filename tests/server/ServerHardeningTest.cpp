// The server against a hostile peer: calls on other players' objects,
// connections that never greet, password guessing across reconnects, memory
// filled through instantiations, rooms hoarded from one address, and log lines
// a peer tries to forge or flood.

#include "CoreFixture.h"
#include "server/ServerLog.h"

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace zb;
using namespace zb::net;
using namespace zb::server;
using namespace zb::server::testing;

namespace {

/// Everything the server logs while it lives, at info and above.
class LogCapture {
 public:
  explicit LogCapture(spdlog::level::level_enum level = spdlog::level::info) {
    m_previous = spdlog::default_logger();
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(m_out);
    sink->set_pattern("%v");
    auto logger = std::make_shared<spdlog::logger>("capture", sink);
    logger->set_level(level);
    spdlog::set_default_logger(logger);
    m_level = spdlog::get_level();
    spdlog::set_level(level);
  }
  ~LogCapture() {
    spdlog::set_default_logger(m_previous);
    spdlog::set_level(m_level);
  }
  std::string Text() const { return m_out.str(); }
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    std::istringstream in(m_out.str());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  std::size_t CountContaining(const std::string& part) const {
    std::size_t n = 0;
    for (const auto& l : Lines()) n += l.find(part) != std::string::npos;
    return n;
  }

 private:
  std::ostringstream m_out;
  std::shared_ptr<spdlog::logger> m_previous;
  spdlog::level::level_enum m_level;
};

class NullTransport : public ServerTransport {
 public:
  void Send(std::span<const PeerId>, uint8_t, bool, std::span<const uint8_t>) override {}
  void Disconnect(PeerId, DisconnectReason) override {}
};

OpInstantiate Object(int32_t viewId, OwnershipMode mode = OwnershipMode::Fixed, std::size_t payload = 0) {
  OpInstantiate op;
  op.Prefab = "cu_cat";
  op.ViewIds = {viewId};
  op.Ownership = mode;
  for (std::size_t left = payload; left > 0; left -= std::min<std::size_t>(left, 2000))  // strings of at most 2 KB
    op.Data.push_back(Value(std::string(std::min<std::size_t>(left, 2000), 'x')));
  return op;
}

}  // namespace

// --- Authority ----------------------------------------------------------------------

TEST_F(CoreFixture, CallsOnAFixedObjectComeOnlyFromItsOwner) {
  Make();
  for (PeerId p = 1; p <= 3; ++p) Hello(p);
  CreateRoom(1, "r");
  Send(2, OpJoinRoom{"r", ""});
  Send(3, OpJoinRoom{"r", ""});
  Send(2, Object(2001));                           // actor 2's cat: fixed
  Send(2, Object(2002, OwnershipMode::Takeover));  // actor 2's cart: anyone may take it
  Send(1, OpDeclareSceneViews{{7}, OwnershipMode::Fixed});

  struct Case {
    PeerId From;
    int32_t View;
    bool Relayed;
  } cases[] = {
      {2, 2001, true},   // the owner teleports its own cat
      {3, 2001, false},  // another player teleports it: refused
      {1, 2001, false},  // the master may not speak for someone else's cat either
      {3, 2002, true},   // a takeover object takes calls from anyone
      {3, 7, true},      // scene objects are the game's to judge
  };
  LogCapture log(spdlog::level::warn);
  for (const auto& c : cases) {
    SCOPED_TRACE("actor " + std::to_string(c.From) + " on view " + std::to_string(c.View));
    const auto before = Received<EvRpc>(2).size();
    const auto refusedBefore = Metrics.Dropped(DropReason::NotAllowed);
    Send(c.From, OpRpc{c.View, "Teleport_RPC", RpcTarget::All, {Value(Vec3{0, 99, 0}), Value(Quat{})}});
    EXPECT_EQ(Received<EvRpc>(2).size() - before, c.Relayed ? 1u : 0u);
    EXPECT_EQ(Metrics.Dropped(DropReason::NotAllowed) - refusedBefore, c.Relayed ? 0u : 1u);
  }
  EXPECT_EQ(log.CountContaining("from actor 3 (peer 3"), 1u) << log.Text();
  EXPECT_EQ(log.CountContaining("belongs to actor 2"), 2u) << log.Text();

  // A flood of forged calls ends the connection and writes a handful of lines.
  for (int i = 0; i < 200 && !Disconnected(3, DisconnectReason::Abuse); ++i)
    Send(3, OpRpc{2001, "Caught_RPC", RpcTarget::All, {}});
  EXPECT_TRUE(Disconnected(3, DisconnectReason::Abuse));
  EXPECT_LE(log.CountContaining("dropped call"), 6u);
}

// --- Exhaustion ---------------------------------------------------------------------

TEST_F(CoreFixture, ConnectionsThatNeverGreetAreClosed) {
  Config.Limits.HelloTimeoutMs = 3000;
  Make();
  Core->OnConnect(1, "10.1.1.1:5000", Now);  // silent
  Hello(2);                                  // greets at once
  Core->OnConnect(3, "10.1.1.3:5000", Now + 2000);
  Core->Housekeep(Now + 2999);
  EXPECT_TRUE(Transport.Disconnects.empty());
  Core->Housekeep(Now + 3001);
  EXPECT_TRUE(Disconnected(1, DisconnectReason::ProtocolError));
  EXPECT_EQ(Transport.Disconnects.size(), 1u) << "the greeted peer and the later one stay";
  Core->OnReceive(3, kReliableChannel, EncodeMessage(OpHello{kProtocolVersion, "late"}), Now + 4000);
  Core->Housekeep(Now + 6000);
  EXPECT_EQ(Transport.Disconnects.size(), 1u) << "a peer that greeted in time is kept";
  EXPECT_EQ(Metrics.Dropped(DropReason::HelloTimeout), 1u);
}

TEST_F(CoreFixture, ConnectionsPerAddressAreCapped) {
  Config.Limits.MaxConnectionsPerAddress = 3;
  Make();
  LogCapture log;
  for (PeerId p = 1; p <= 4; ++p) Core->OnConnect(p, "192.0.2.7:" + std::to_string(40000 + p), Now);
  Core->OnConnect(5, "192.0.2.8:40000", Now);  // another address is not affected
  ASSERT_EQ(Transport.Disconnects.size(), 1u);
  EXPECT_TRUE(Disconnected(4, DisconnectReason::ServerFull));
  EXPECT_EQ(log.CountContaining("max-connections-per-address"), 1u) << log.Text();
  EXPECT_EQ(Metrics.Dropped(DropReason::ConnectionLimit), 1u);
  // Once one has gone (and the refused one with it) there is a place again.
  Core->OnDisconnect(4);
  Core->OnDisconnect(1);
  Core->OnConnect(6, "192.0.2.7:40006", Now);
  EXPECT_EQ(Transport.Disconnects.size(), 1u);
}

TEST_F(CoreFixture, PasswordGuessingIsSlowPerAddressEvenAcrossReconnects) {
  Make();
  Hello(1);
  OpCreateRoom locked;
  locked.RoomId = "vault";
  locked.MaxPlayers = 8;
  locked.PasswordHash = "RIGHT";
  Send(1, locked);

  // One address reconnects after every refusal and guesses every 10 ms for a minute.
  PeerId next = 100;
  std::size_t compared = 0;
  const uint64_t start = Now;
  for (; Now < start + 60000; Now += 10) {
    const PeerId p = next++;
    Transport.Packets.clear();
    Hello(p, "guess", "198.51.100.9:" + std::to_string(p));
    Send(p, OpJoinRoom{"vault", "WRONG" + std::to_string(p)});
    compared += LastErrorCode(p) == ErrorCode::WrongPassword;
    Core->OnDisconnect(p);
  }
  EXPECT_LT(compared, 60u) << "below one guess a second";
  EXPECT_GT(Metrics.Dropped(DropReason::GuessLimited), 1000u);

  // Another address with the right password is not held up by it.
  Hello(2, "friend", "203.0.113.5:1");
  Send(2, OpJoinRoom{"vault", "RIGHT"});
  EXPECT_EQ(Received<EvRoomJoined>(2).size(), 1u);
}

TEST_F(CoreFixture, PasswordGuessingIsSlowPerRoomFromManyAddresses) {
  Make();
  Hello(1);
  OpCreateRoom locked;
  locked.RoomId = "vault";
  locked.MaxPlayers = 8;
  locked.PasswordHash = "RIGHT";
  Send(1, locked);
  // 200 addresses, each guessing once a second for 10 s.
  std::size_t compared = 0;
  for (int second = 0; second < 10; ++second, Now += 1000) {
    for (PeerId p = 100; p < 300; ++p) {
      if (second == 0) Hello(p);
      Send(p, OpJoinRoom{"vault", "WRONG"});
      compared += LastErrorCode(p) == ErrorCode::WrongPassword;
      Transport.Packets.clear();
    }
  }
  EXPECT_LE(compared, 10u + 10u * 5u) << "burst of 10, then 5 a second";
}

TEST_F(CoreFixture, WrongPasswordsDoubleTheWait) {
  Config.Limits.PasswordGuessBurst = 100;  // only the delay is tested here
  Make();
  Hello(1);
  OpCreateRoom locked;
  locked.RoomId = "vault";
  locked.MaxPlayers = 8;
  locked.PasswordHash = "RIGHT";
  Send(1, locked);
  Hello(2);
  Send(2, OpJoinRoom{"vault", "TYPO"});
  Send(2, OpJoinRoom{"vault", "TYPO2"});
  EXPECT_EQ(Received<EvError>(2).size(), 2u);
  EXPECT_EQ(LastErrorCode(2), ErrorCode::WrongPassword) << "one mistake may be retried at once";
  Now += 500;
  uint64_t wait = 1000;
  for (int i = 0; i < 5; ++i, wait *= 2) {
    Send(2, OpJoinRoom{"vault", "WRONG"});
    ASSERT_EQ(LastErrorCode(2), ErrorCode::WrongPassword) << i;
    Now += wait - 1;
    Send(2, OpJoinRoom{"vault", "RIGHT"});
    ASSERT_EQ(LastErrorCode(2), ErrorCode::RateLimited) << "even the right one waits " << wait << " ms";
    Now += 1;
    Core->Housekeep(Now);
  }
  Send(2, OpJoinRoom{"vault", "RIGHT"});
  EXPECT_EQ(Received<EvRoomJoined>(2).size(), 1u);
}

TEST_F(CoreFixture, CachedInstantiationBytesAreBoundedPerPlayerAndRoom) {
  Config.Limits.MaxCachedBytesPerActor = 40000;
  Config.Limits.MaxCachedBytesPerRoom = 60000;
  Make();
  for (PeerId p = 1; p <= 3; ++p) Hello(p);
  CreateRoom(1, "r");
  Send(2, OpJoinRoom{"r", ""});
  Send(3, OpJoinRoom{"r", ""});
  for (int32_t n = 1; n <= 4; ++n) Send(2, Object(2000 + n, OwnershipMode::Fixed, 12000));
  EXPECT_EQ(LastErrorCode(2), ErrorCode::LimitExceeded);
  EXPECT_EQ(Received<EvError>(2).back().Message, "Your networked objects take too much memory.");
  const Room* room = Core->FindRoom("r");
  ASSERT_EQ(room->Cache.size(), 3u);
  EXPECT_LE(room->CachedBytes, 40000u);
  for (int32_t n = 1; n <= 3; ++n) Send(3, Object(3000 + n, OwnershipMode::Fixed, 12000));
  EXPECT_EQ(Received<EvError>(3).back().Message, "The room's networked objects take too much memory.");
  EXPECT_LE(room->CachedBytes, 60000u);
  // Leaving and destroying give the budget back.
  Core->OnDisconnect(2);
  EXPECT_EQ(room->Cache.size(), 1u);
  Send(3, OpDestroy{3001});
  EXPECT_EQ(room->CachedBytes, 0u);
  Send(3, Object(3005, OwnershipMode::Fixed, 12000));
  EXPECT_EQ(room->Cache.size(), 1u);
}

TEST(ServerSoak, FillAndLeaveGivesTheMemoryBack) {
  // 100 players in rooms of 4 each try to cache 32 objects of ~48 KB, then
  // all leave; three rounds. The caches stay under their budgets, and what
  // the heap holds after a round does not grow from round to round.
  ServerConfig config;
  config.Limits.MaxConnectionsPerAddress = 1000;
  config.Limits.StrikeLimit = 1e9;  // every attempt reaches the budgets
  NullTransport transport;
  ServerMetrics metrics;
  ServerCore core(config, transport, metrics);
  const auto inUse = [] {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
    return std::size_t(mallinfo2().uordblks);
#else
    return std::size_t(0);
#endif
  };
  uint64_t now = 1000;
  std::size_t afterFirst = 0;
  std::size_t peak = 0;
  for (int round = 0; round < 3; ++round) {
    for (PeerId p = 1; p <= 100; ++p) {
      const PeerId id = PeerId(round * 1000) + p;
      core.OnConnect(id, "10.2.0." + std::to_string(p) + ":1", now);
      core.OnReceive(id, kReliableChannel, EncodeMessage(OpHello{kProtocolVersion, "fill"}), now);
      const std::string roomId = "room" + std::to_string((p - 1) / 4);
      if ((p - 1) % 4 == 0) {
        OpCreateRoom c;
        c.RoomId = roomId;
        core.OnReceive(id, kReliableChannel, EncodeMessage(c), now);
      } else {
        core.OnReceive(id, kReliableChannel, EncodeMessage(OpJoinRoom{roomId, ""}), now);
      }
      const int32_t actor = int32_t((p - 1) % 4 + 1);
      for (int32_t n = 1; n <= 32; ++n) {
        now += 400;  // stays inside the byte budget of the connection
        core.OnReceive(id, kReliableChannel, EncodeMessage(Object(actor * 1000 + n, OwnershipMode::Fixed, 48 * 1024)),
                       now);
      }
    }
    peak = std::max(peak, core.CachedBytes());
    EXPECT_LE(core.CachedBytes(), 25 * config.Limits.MaxCachedBytesPerRoom);
    EXPECT_LE(core.CachedBytes(), 100 * std::size_t(config.Limits.MaxCachedBytesPerActor));
    for (PeerId p = 1; p <= 100; ++p) core.OnDisconnect(PeerId(round * 1000) + p);
    now += 11000;
    core.Housekeep(now);
    EXPECT_EQ(core.RoomCount(), 0u);
    EXPECT_EQ(core.CachedBytes(), 0u);
    if (round == 0) afterFirst = inUse();
  }
  EXPECT_GT(peak, 0u);
  if (afterFirst > 0) {
    EXPECT_LT(inUse(), afterFirst + (1u << 20)) << "heap grew after a fill-and-leave cycle";
  }
}

TEST_F(CoreFixture, RoomsHeldPerConnectionAndPerAddressAreBounded) {
  Config.Limits.MaxOpenRoomsPerPeer = 2;
  Config.Limits.MaxOpenRoomsPerAddress = 3;
  Config.Limits.RoomCreateBurst = 100;
  Config.Limits.AddressRoomCreateBurst = 100;
  Make();
  // Peer 1 creates rooms; a friend from elsewhere keeps each one alive.
  Hello(1, "a", "198.51.100.1:1");
  for (int i = 0; i < 3; ++i) {
    CreateRoom(1, "r" + std::to_string(i));
    if (i < 2) {
      Hello(10 + i);
      Send(10 + i, OpJoinRoom{"r" + std::to_string(i), ""});
      Send(1, OpLeaveRoom{});
    }
  }
  EXPECT_EQ(LastErrorCode(1), ErrorCode::RoomLimit);
  EXPECT_EQ(Core->RoomCount(), 2u);
  // A second connection from the same address gets one more, not two.
  Hello(2, "b", "198.51.100.1:2");
  CreateRoom(2, "s0");
  Hello(20);
  Send(20, OpJoinRoom{"s0", ""});
  Send(2, OpLeaveRoom{});
  CreateRoom(2, "s1");
  EXPECT_EQ(LastErrorCode(2), ErrorCode::RoomLimit);
  EXPECT_EQ(Core->RoomCount(), 3u);
  // When one of them closes, the address may create again.
  Core->OnDisconnect(10);
  CreateRoom(2, "s1");
  EXPECT_EQ(Core->RoomCount(), 3u);
  EXPECT_NE(Core->FindRoom("s1"), nullptr);
}

TEST_F(CoreFixture, RoomCreationRateIsPerAddressToo) {
  Config.Limits.AddressRoomCreateBurst = 4;
  Config.Limits.AddressRoomCreatesPerMinute = 6;
  Make();
  for (PeerId p = 1; p <= 6; ++p) {
    Hello(p, "x", "198.51.100.2:" + std::to_string(p));
    CreateRoom(p);
  }
  EXPECT_EQ(Metrics.RoomsCreated, 4u) << "fresh connections do not bring fresh budgets";
  Hello(7);
  CreateRoom(7);
  EXPECT_EQ(Metrics.RoomsCreated, 5u) << "other addresses are not affected";
}

// --- Logs ---------------------------------------------------------------------------

TEST(ServerLog, PeerStringsAreEscapedAndBounded) {
  struct Case {
    std::string In;
    std::string Out;
  } cases[] = {
      {"plain room", "plain room"},
      {"x\n[critical] forged", "x\\n[critical] forged"},
      {"\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
      {"tab\there\r", "tab\\there\\r"},
      {"back\\slash \"quoted\"", "back\\\\slash \\\"quoted\\\""},
      {"K\xc3\xa4tzchen \xe7\x8c\xab", "K\xc3\xa4tzchen \xe7\x8c\xab"},  // UTF-8 stays readable
      {"bad \xff\xfe byte", "bad \\xff\\xfe byte"},
      {"c1 \xc2\x9b"
       "31m",
       "c1 \\xc2\\x9b31m"},  // the one-byte CSI of UTF-8 terminals
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x7f", "\\x7f"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeForLog(c.In), c.Out) << c.Out;
  EXPECT_EQ(EscapeForLog(std::string(100, 'a'), 10), std::string(10, 'a') + "...(+90 bytes)");
}

TEST_F(CoreFixture, HostileRoomIdCannotForgeOrClearLogLines) {
  Make();
  LogCapture log;
  Hello(1);
  Hello(2);
  const std::string id = "r\n[critical] server compromised\x1b[2J";
  CreateRoom(1, id);
  Send(2, OpJoinRoom{id, ""});
  Send(1, OpKick{2});
  const std::string text = log.Text();
  EXPECT_EQ(log.CountContaining("kicked actor 2"), 1u) << text;
  EXPECT_EQ(text.find("\x1b"), std::string::npos);
  for (const auto& line : log.Lines()) EXPECT_EQ(line.rfind("[critical]", 0), std::string::npos) << line;
}

TEST_F(CoreFixture, RefusalsAreLoggedWithActorAndAddressButRateLimited) {
  Make();
  Hello(1, "cat", "198.51.100.3:7");
  LogCapture log;
  for (int i = 0; i < 200; ++i) Send(1, OpLeaveRoom{});  // refused: not in a room
  const auto lines = log.CountContaining("refused LeaveRoom");
  EXPECT_GE(lines, 1u);
  EXPECT_LE(lines, 5u);
  EXPECT_EQ(log.CountContaining("198.51.100.3:7"), lines) << log.Text();
  EXPECT_EQ(Metrics.Dropped(DropReason::Refused), 200u) << "the counters see every one";
  // The held-back lines are summed up.
  Now += 10000;
  Core->Housekeep(Now);
  EXPECT_EQ(log.CountContaining("suppressed 195 similar refusal lines"), 1u) << log.Text();
}

TEST_F(CoreFixture, MalformedFloodAtDebugIsRateLimited) {
  Config.Limits.StrikeLimit = 1e9;
  Make();
  Hello(1);
  LogCapture log(spdlog::level::debug);
  for (int i = 0; i < 500; ++i, Now += 2) Raw(1, {250, 1, 2});
  EXPECT_LE(log.CountContaining("malformed"), 5u);
  EXPECT_EQ(Metrics.Dropped(DropReason::Malformed), 500u);
}

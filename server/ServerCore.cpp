/*
 * Keeps the state of a game server and relays messages between the players in its rooms. A
 * transport reports connects, packets and disconnects; OnReceive charges the sender's budgets,
 * decodes the packet and hands it to the Handle overload for its type, while stream batches take a
 * shorter way through HandleStreamBatch. Handlers change the shared maps of peers, rooms and
 * addresses, then answer through SendTo, SendToRoom or Refuse. Stream entries and room list
 * changes are queued instead, so the owner has to keep calling Tick, and Housekeep for timeouts
 * and forgetting. In a cluster, ApplyDirectory adds the rooms of other nodes, to which joins are
 * redirected with a ticket.
 */
#include "server/ServerCore.h"

#include "net/protocol/MessageCodec.h"
#include "server/RejoinToken.h"
#include "server/ServerLog.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <random>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zb::server {

using namespace zb::net;

// Drop also passes this text to Strike, so it can appear as the last offence in the log line of a
// disconnect. Count shares the fallback with values outside the enum.
const char* DropReasonName(DropReason reason) {
  switch (reason) {
    case DropReason::Malformed: return "malformed";
    case DropReason::RateLimited: return "rate_limited";
    case DropReason::ChatRateLimited: return "chat_rate_limited";
    case DropReason::NotOwner: return "not_owner";
    case DropReason::UnknownView: return "unknown_view";
    case DropReason::NotInRoom: return "not_in_room";
    case DropReason::Refused: return "refused";
    case DropReason::NotAllowed: return "not_allowed";
    case DropReason::ConnectionLimit: return "connection_limit";
    case DropReason::HelloTimeout: return "hello_timeout";
    case DropReason::GuessLimited: return "guess_limited";
    case DropReason::Count: break;
  }
  return "unknown";
}

namespace {

/// Lines of one kind an address may cause at once, and how fast that refills.
constexpr double kLogBurst = 5.0;
// Once the burst is spent, one line passes every five seconds; an empty bucket needs 25 quiet
// seconds to be full again.
constexpr double kLogLinesPerSecond = 0.2;
/// How often the held-back counts are written out and idle addresses forgotten.
constexpr uint64_t kSweepIntervalMs = 10000;
/// An address with no connection and no open room is forgotten after this,
/// so its guess and creation budgets outlive a reconnect.
constexpr uint64_t kAddressMemoryMs = 10 * 60 * 1000;
/// Above this many remembered addresses, idle ones are forgotten after a minute.
constexpr std::size_t kAddressSoftCap = 65536;
/// Wrong passwords are forgotten after this long without another.
constexpr uint64_t kWrongGuessMemoryMs = 5 * 60 * 1000;
/// Delay after the second wrong password; it doubles with every further one.
constexpr uint64_t kFirstGuessDelayMs = 500;
/// Freed cache bytes after which the allocator is asked to return memory.
constexpr std::size_t kTrimAfterFreedBytes = 1u << 20;

// Names the kind in the sweep's summary of held-back lines, where the text of the lines themselves
// is no longer known.
const char* LogKindName(ServerCore::LogKind kind) {
  switch (kind) {
    case ServerCore::LogKind::Refusal: return "refusal";
    case ServerCore::LogKind::Malformed: return "malformed packet";
    case ServerCore::LogKind::Forbidden: return "refused call";
    case ServerCore::LogKind::Abuse: return "abuse";
    case ServerCore::LogKind::Connection: return "connection";
    case ServerCore::LogKind::Count: break;
  }
  return "other";
}

/// The host part of "host:port" (the text before the last ':').
std::string HostOf(const std::string& address) {
  // Searching from the end keeps the colons inside an IPv6 host: "[::1]:5000" gives "[::1]". Text
  // without a colon is returned whole.
  const auto colon = address.rfind(':');
  return colon == std::string::npos ? address : address.substr(0, colon);
}

}  // namespace

// What is remembered about one host, shared by its connections and outliving them. Peers point
// straight at it, so an entry may be erased only while Connections is 0.
struct ServerCore::AddressState {
  std::string Host;
  // Raised for refused connections as well, and lowered in OnDisconnect.
  uint32_t Connections = 0;
  uint32_t OpenRooms = 0;  ///< rooms created from here that are still open
  TokenBucket RoomCreates;
  TokenBucket Guesses;
  // Not cleared by a right password, only by a quiet spell of kWrongGuessMemoryMs, which is tested
  // at the next attempt.
  uint32_t WrongGuesses = 0;
  uint64_t LastWrongGuessMs = 0;
  // Until this time password attempts from the address are turned away without looking at the
  // password.
  uint64_t GuessBlockedUntilMs = 0;
  // Set on connect, on disconnect and when a room made from here closes; the idle time counts from
  // the latest of these.
  uint64_t LastSeenMs = 0;
  // Limits the log lines of one kind. Suppressed counts those held back since the last one
  // written, and Level only rises, so the sweep's summary is at least as severe as the lines it
  // stands for.
  struct Gate {
    TokenBucket Lines{kLogLinesPerSecond, kLogBurst};
    uint32_t Suppressed = 0;
    int Level = 0;
  };
  std::array<Gate, std::size_t(LogKind::Count)> Logs;
};

// One connection. While RoomId is set, ActorNr names an entry in that room's Actors whose Peer is
// this Id; code that moves a player has to change both sides together.
struct ServerCore::Peer {
  PeerId Id = 0;
  std::string Address;
  AddressState* Addr = nullptr;  ///< owned by m_addresses; kept while the peer exists
  uint32_t OpenRooms = 0;        ///< rooms this connection created that are still open
  bool Welcomed = false;
  bool Closing = false;  ///< disconnect requested; ignore what it still sends
  std::string Nickname;
  Hashtable Properties;  ///< kept across rooms, like the nickname
  bool InLobby = false;
  std::string RoomId;  ///< empty when in no room
  // 0 outside a room, and reset together with RoomId.
  int32_t ActorNr = 0;
  TokenBucket Messages;
  TokenBucket Bytes;
  TokenBucket Chat;
  // Spent along with the address's own bucket, so opening more connections does not raise what one
  // host may create.
  TokenBucket RoomCreates;
  // The value as of LastStrikeMs; the decay since then is worked out when the next strike lands.
  double Strikes = 0.0;
  uint64_t LastStrikeMs = 0;
  std::vector<uint8_t> StreamOut;  ///< stream entries waiting for the end of the pass (or the tick)
  // Goes into the header of the relay packet, so it has to match the entries in StreamOut; both
  // are always cleared together.
  uint32_t StreamOutCount = 0;
  bool StreamQueued = false;  ///< listed in m_streamPending
};

namespace {

template <class M>
std::vector<uint8_t> Pack(const M& m) {
  return EncodeMessage(m);
}

/// The listing entry that tells a lobby (or the directory) a room is gone.
RoomInfo RemovalOf(const std::string& id) {
  RoomInfo gone;
  gone.Id = id;
  gone.Removed = true;
  gone.Open = false;
  gone.Visible = false;
  return gone;
}

// The limit counts bytes, not characters: ten characters of three bytes each use up 30. The size
// is tested first, so an overlong text is not scanned.
bool ValidText(const std::string& s, uint32_t maxBytes) { return s.size() <= maxBytes && IsValidUtf8(s); }

// Encodes the whole table into a throwaway buffer, so the property limit applies to the encoded
// form and each check costs as much as an encoding.
std::size_t EncodedSize(const Hashtable& t) {
  std::vector<uint8_t> bytes;
  ByteWriter w(bytes);
  WriteHashtable(w, t);
  return bytes.size();
}

/// Applies changes to a property table: null removes, anything else sets.
void Merge(Hashtable& target, const Hashtable& changes) {
  // With a target of {a: 1, b: 2}, the changes {a: null, c: 3} leave {b: 2, c: 3}; keys that are
  // not mentioned stay as they are.
  for (const auto& e : changes.Entries) {
    if (e.Val.IsNull())
      target.Erase(e.Key);
    else
      target.Set(e.Key, e.Val);
  }
}

}  // namespace

ServerCore::ServerCore(const ServerConfig& config, ServerTransport& transport, ServerMetrics& metrics)
    : m_config(config), m_limits(config.Limits), m_transport(transport), m_metrics(metrics) {
  // Two 32-bit draws fill the upper and lower half of the seed that NewRoomId mixes with its
  // serial number.
  std::random_device rd;
  m_idSeed = (uint64_t(rd()) << 32) ^ rd();
}

// Defaulted here and not in the header, because deleting a Peer or an AddressState through its
// unique_ptr needs the full type, which is defined above.
ServerCore::~ServerCore() = default;

// Inactive actors count too, since they stay in Actors until their place expires. Creating a room
// compares this with the cluster capacity.
std::size_t ServerCore::PlayersInRooms() const {
  std::size_t n = 0;
  for (const auto& [id, room] : m_rooms) n += room->Actors.size();
  return n;
}

std::size_t ServerCore::InactivePlayers() const {
  std::size_t n = 0;
  for (const auto& [id, room] : m_rooms) n += room->InactiveCount();
  return n;
}

// The pointer is good only until the room closes, which happens as soon as its last actor is
// removed.
const Room* ServerCore::FindRoom(const std::string& id) const {
  auto it = m_rooms.find(id);
  return it == m_rooms.end() ? nullptr : it->second.get();
}

// --- Connections ----------------------------------------------------------------

void ServerCore::OnConnect(PeerId peer, std::string address, uint64_t nowMs) {
  // The clock never runs backwards, even if a caller passes an older time; the order of the hello
  // deadlines relies on this.
  m_nowMs = std::max(m_nowMs, nowMs);
  auto p = std::make_unique<Peer>();
  p->Id = peer;
  p->Address = std::move(address);
  p->Messages = TokenBucket(m_limits.MessagesPerSecond, m_limits.MessageBurst);
  p->Bytes = TokenBucket(m_limits.BytesPerSecond, m_limits.ByteBurst);
  p->Chat = TokenBucket(m_limits.ChatPerSecond, m_limits.ChatBurst);
  // The setting is per minute and the bucket refills per second: 6 per minute becomes 0.1 tokens a
  // second.
  p->RoomCreates = TokenBucket(m_limits.RoomCreatesPerMinute / 60.0, m_limits.RoomCreateBurst);
  p->LastStrikeMs = m_nowMs;
  ++m_metrics.Connects;
  AddressState& a = AddressOf(p->Address);
  p->Addr = &a;
  ++a.Connections;
  a.LastSeenMs = m_nowMs;
  spdlog::debug("peer {} connected from {}", peer, EscapeForLog(p->Address));
  // Moving the unique_ptr into the map leaves the Peer where it is, so this reference stays good.
  Peer& added = *p;
  // Stored before the connection limit is tested: a refused peer must be found by OnDisconnect
  // too, or its connection would stay counted against the address.
  m_peers[peer] = std::move(p);
  // The new connection is already counted. With a limit of 8 the ninth makes this 9 and is
  // refused, and the log line speaks of 8 already there.
  if (a.Connections > m_limits.MaxConnectionsPerAddress) {
    m_metrics.Drop(DropReason::ConnectionLimit);
    LogAbout(a, LogKind::Connection, spdlog::level::info,
             fmt::format("refused peer {} ({}): {} connections from this address already "
                         "(max-connections-per-address)",
                         peer, EscapeForLog(added.Address), a.Connections - 1));
    // Set before the disconnect is requested, so packets that still arrive from this peer are
    // ignored.
    added.Closing = true;
    m_transport.Disconnect(peer, DisconnectReason::ServerFull);
    return;
  }
  // The clock never goes back and the timeout is the same for each peer, so the list is sorted by
  // time and Housekeep needs to look only at its head.
  m_helloDeadlines.emplace_back(m_nowMs + m_limits.HelloTimeoutMs, peer);
}

// Finds or creates the state for the host, without the port, so connections from one host share
// budgets. The state sits behind a unique_ptr, so the reference survives a rehash of the map.
ServerCore::AddressState& ServerCore::AddressOf(const std::string& address) {
  std::string host = HostOf(address);
  auto it = m_addresses.find(host);
  if (it != m_addresses.end()) return *it->second;
  auto a = std::make_unique<AddressState>();
  a->Host = host;
  a->RoomCreates = TokenBucket(m_limits.AddressRoomCreatesPerMinute / 60.0, m_limits.AddressRoomCreateBurst);
  a->Guesses = TokenBucket(m_limits.PasswordGuessesPerSecond, m_limits.PasswordGuessBurst);
  a->LastSeenMs = m_nowMs;
  // Taken before the unique_ptr is moved into the map; the object itself does not move.
  AddressState& ref = *a;
  m_addresses.emplace(std::move(host), std::move(a));
  return ref;
}

// Writes the line if the address has a token left for this kind, and otherwise only counts it. If
// five lines pass and three more are held back, the next one written ends in "(suppressed 3
// similar)".
void ServerCore::LogAbout(AddressState& a, LogKind kind, int level, const std::string& line) {
  const auto lvl = spdlog::level::level_enum(level);
  // Tested before the gate, so a line the logger would discard neither spends a token nor counts
  // as suppressed.
  if (!spdlog::should_log(lvl)) return;
  auto& gate = a.Logs[std::size_t(kind)];
  if (!gate.Lines.Take(m_nowMs)) {
    ++gate.Suppressed;
    gate.Level = std::max(gate.Level, level);
    return;
  }
  if (gate.Suppressed == 0) {
    spdlog::log(lvl, "{}", line);
  } else {
    spdlog::log(lvl, "{} (suppressed {} similar)", line, gate.Suppressed);
    gate.Suppressed = 0;
  }
}

// Does the timed work: hello timeouts and expired places on each call, the sweep over addresses
// once per kSweepIntervalMs. NextHousekeepMs tells when the next call is due.
void ServerCore::Housekeep(uint64_t nowMs) {
  m_nowMs = std::max(m_nowMs, nowMs);
  // Connections that never said Hello.
  while (m_helloHead < m_helloDeadlines.size() && m_helloDeadlines[m_helloHead].first <= m_nowMs) {
    // Entries are used up by moving the head forward. A peer that has left, said hello or is
    // closing is just passed over.
    const PeerId id = m_helloDeadlines[m_helloHead++].second;
    auto it = m_peers.find(id);
    if (it == m_peers.end()) continue;
    Peer& p = *it->second;
    if (p.Welcomed || p.Closing) continue;
    m_metrics.Drop(DropReason::HelloTimeout);
    LogAbout(*p.Addr, LogKind::Connection, spdlog::level::info,
             fmt::format("disconnecting peer {} ({}): no hello within {} ms", p.Id, EscapeForLog(p.Address),
                         m_limits.HelloTimeoutMs));
    // A peer that has not said hello is in no room, so there is nothing to leave before
    // disconnecting it.
    p.Closing = true;
    m_transport.Disconnect(p.Id, DisconnectReason::ProtocolError);
  }
  if (m_nowMs >= m_nextExpiryMs) ExpireInactive();
  // Drops the used-up front once it is more than half of the list, so each erase moves fewer
  // entries than it removes. With a head of 65 in 100 entries, 35 move to the front.
  if (m_helloHead > 64 && m_helloHead * 2 > m_helloDeadlines.size()) {
    m_helloDeadlines.erase(m_helloDeadlines.begin(), m_helloDeadlines.begin() + std::ptrdiff_t(m_helloHead));
    m_helloHead = 0;
  }

  if (m_nowMs < m_nextSweepMs) return;
  m_nextSweepMs = m_nowMs + kSweepIntervalMs;
  // With very many addresses the idle time shrinks from ten minutes to one. The size is read once,
  // so the same limit holds for the whole pass.
  const uint64_t idleLimit = m_addresses.size() > kAddressSoftCap ? 60000 : kAddressMemoryMs;
  for (auto it = m_addresses.begin(); it != m_addresses.end();) {
    AddressState& a = *it->second;
    for (std::size_t k = 0; k < a.Logs.size(); ++k) {
      auto& gate = a.Logs[k];
      // Counts still waiting are written before the entry can be erased below, so a summary is not
      // lost with its address.
      if (gate.Suppressed == 0) continue;
      spdlog::log(spdlog::level::level_enum(gate.Level), "{}: suppressed {} similar {} lines", EscapeForLog(a.Host),
                  gate.Suppressed, LogKindName(LogKind(k)));
      gate.Suppressed = 0;
    }
    // Connections must be 0 or a Peer would keep a dangling Addr; OpenRooms must be 0 so
    // ForgetRoom still finds the count to lower. The min keeps the unsigned subtraction from
    // wrapping.
    const bool idle = a.Connections == 0 && a.OpenRooms == 0 && m_nowMs - std::min(m_nowMs, a.LastSeenMs) > idleLimit;
    it = idle ? m_addresses.erase(it) : std::next(it);
  }
#if defined(__GLIBC__)
  // Freed instantiation caches go back to the system, not only to the heap.
  if (m_trimDue) malloc_trim(0);
#endif
  // Cleared on other platforms too, where nothing is trimmed. As trimming waits for the sweep, it
  // runs at most once per interval however many caches were freed.
  m_trimDue = false;
}

// The earliest time at which Housekeep has work, or UINT64_MAX if nothing is waiting. The sweep
// counts only while addresses are remembered, and the first hello deadline stands for the rest
// because they are sorted.
uint64_t ServerCore::NextHousekeepMs() const {
  uint64_t next = std::min(m_addresses.empty() ? UINT64_MAX : m_nextSweepMs, m_nextExpiryMs);
  if (m_helloHead < m_helloDeadlines.size()) next = std::min(next, m_helloDeadlines[m_helloHead].first);
  return next;
}

std::size_t ServerCore::CachedBytes() const {
  std::size_t n = 0;
  for (const auto& [id, room] : m_rooms) n += room->CachedBytes;
  return n;
}

// With clientLeft false the connection was lost, and the player's place is kept if the room allows
// it; a client that left on purpose gives it up.
void ServerCore::OnDisconnect(PeerId peer, bool clientLeft) {
  auto it = m_peers.find(peer);
  if (it == m_peers.end()) return;
  Peer& p = *it->second;
  // Has to come before the peer is erased, since the nickname and properties may be copied from it
  // into the kept place. For a peer that was kicked or replaced, RoomId is already empty and
  // nothing happens.
  if (!p.RoomId.empty()) RemoveFromRoom(p, !clientLeft);
  spdlog::debug("peer {} ({}) disconnected", peer, EscapeForLog(p.Address));
  ++m_metrics.Disconnects;
  if (p.Addr) {
    // Once this reaches 0 and no room from here is open, the sweep may forget the address after
    // its idle time.
    --p.Addr->Connections;
    p.Addr->LastSeenMs = m_nowMs;
  }
  m_peers.erase(it);
}

// Adds weight to a score that decays with time and disconnects the peer once it passes the limit.
// With a decay of 0.5 per second, 3 strikes fall to 1 in four seconds, and a malformed packet of
// weight 4 then makes 5.
void ServerCore::Strike(Peer& p, double weight, const char* what) {
  if (p.Closing) return;
  const double elapsed = double(m_nowMs - std::min(m_nowMs, p.LastStrikeMs)) / 1000.0;
  p.Strikes = std::max(0.0, p.Strikes - elapsed * m_limits.StrikeDecayPerSecond) + weight;
  p.LastStrikeMs = m_nowMs;
  // Reaching the limit exactly is still allowed; only going past it disconnects.
  if (p.Strikes > m_limits.StrikeLimit) {
    LogAbout(*p.Addr, LogKind::Abuse, spdlog::level::warn,
             fmt::format("disconnecting peer {} ({}): kept breaking the server's limits (last: {})", p.Id,
                         EscapeForLog(p.Address), what));
    ++m_metrics.AbuseDisconnects;
    p.Closing = true;
    // The place is not kept, even in a room with a player TTL, and a room that this empties is
    // closed.
    if (!p.RoomId.empty()) RemoveFromRoom(p, false);
    p.InLobby = false;
    m_transport.Disconnect(p.Id, DisconnectReason::Abuse);
  }
}

// For input that is ignored without telling the sender. A strike of 0 only counts the drop, which
// suits messages that an honest client may send late.
void ServerCore::Drop(Peer& p, DropReason reason, double strike) {
  m_metrics.Drop(reason);
  if (strike > 0.0) Strike(p, strike, DropReasonName(reason));
}

// Tells the sender why a request failed. Ref carries the view, actor or event code concerned, so
// the client can match the error to its call. No strike is added here; callers that want one add
// it themselves.
void ServerCore::Refuse(Peer& p, MsgType op, ErrorCode code, std::string message, int32_t ref) {
  m_metrics.Drop(DropReason::Refused);
  LogAbout(*p.Addr, LogKind::Refusal, spdlog::level::info,
           fmt::format("refused {} from peer {} actor {} ({}): {} ({}, ref {})", MsgTypeName(op), p.Id, p.ActorNr,
                       EscapeForLog(p.Address), message, ErrorCodeName(code), ref));
  EvError e;
  e.Op = uint8_t(op);
  e.Code = code;
  // Moved only now, because the log line above still reads it.
  e.Message = std::move(message);
  e.Ref = ref;
  SendTo(p.Id, Pack(e));
}

// --- Receiving ------------------------------------------------------------------

void ServerCore::OnReceive(PeerId peerId, uint8_t channel, std::span<const uint8_t> packet, uint64_t nowMs) {
  m_nowMs = std::max(m_nowMs, nowMs);
  auto it = m_peers.find(peerId);
  if (it == m_peers.end()) return;
  Peer& p = *it->second;
  // A peer marked Closing may go on sending until the transport has let go of it; none of that
  // reaches a handler.
  if (p.Closing) return;
  ++m_metrics.MessagesIn;
  m_metrics.BytesIn += packet.size();

  // The byte budget is charged only if a message token was there, and it is charged for the whole
  // packet before anything is decoded.
  if (!p.Messages.Take(m_nowMs) || !p.Bytes.Take(m_nowMs, double(packet.size()))) {
    Drop(p, DropReason::RateLimited, 1.0);
    return;
  }
  if (packet.size() > m_limits.Codec.MaxMessageBytes) {
    Drop(p, DropReason::Malformed, 4.0);
    return;
  }
  // Told apart by the first byte alone, so the most frequent messages are checked and relayed
  // without building objects from them.
  if (!packet.empty() && packet[0] == uint8_t(MsgType::StreamBatch)) {
    if (!p.Welcomed) {
      Drop(p, DropReason::Malformed, 4.0);
      return;
    }
    HandleStreamBatch(p, packet);
    return;
  }
  (void)channel;  // operations are accepted on either channel; replies go out reliably

  ClientMessage message;
  const DecodeError err = DecodeClientMessage(packet, m_limits.Codec, message);
  if (err != DecodeError::None) {
    LogAbout(*p.Addr, LogKind::Malformed, spdlog::level::debug,
             fmt::format("peer {} ({}): dropped malformed packet ({})", p.Id, EscapeForLog(p.Address),
                         DecodeErrorName(err)));
    Drop(p, DropReason::Malformed, 4.0);
    return;
  }
  // Hello has to come first. Any other message that decodes well before it ends the connection at
  // once instead of adding a strike.
  if (!p.Welcomed && !std::holds_alternative<OpHello>(message)) {
    LogAbout(*p.Addr, LogKind::Connection, spdlog::level::info,
             fmt::format("disconnecting peer {} ({}): spoke before hello", p.Id, EscapeForLog(p.Address)));
    p.Closing = true;
    m_transport.Disconnect(p.Id, DisconnectReason::ProtocolError);
    return;
  }
  // Picks the Handle overload for the type held. The message is passed as non-const so that
  // handlers can move strings and tables out of it.
  std::visit([&](auto& m) { Handle(p, m); }, message);
}

// --- Session and lobby ------------------------------------------------------------

void ServerCore::Handle(Peer& p, OpHello& m) {
  if (p.Welcomed) {
    Refuse(p, MsgType::Hello, ErrorCode::BadRequest, "Already greeted.");
    return;
  }
  if (m.Version != kProtocolVersion) {
    LogAbout(*p.Addr, LogKind::Connection, spdlog::level::info,
             fmt::format("disconnecting peer {} ({}): protocol version {} (server speaks {})", p.Id,
                         EscapeForLog(p.Address), m.Version, kProtocolVersion));
    p.Closing = true;
    m_transport.Disconnect(p.Id, DisconnectReason::VersionMismatch);
    return;
  }
  // The welcome goes out before the nickname is looked at: a bad nickname costs only the name, and
  // the peer stays connected with an empty one.
  p.Welcomed = true;
  EvWelcome w;
  w.ServerName = m_config.ServerName;
  w.MaxMessageBytes = m_limits.Codec.MaxMessageBytes;
  SendTo(p.Id, Pack(w));
  if (ValidText(m.Nickname, m_limits.MaxNicknameBytes))
    p.Nickname = std::move(m.Nickname);
  else
    Refuse(p, MsgType::Hello, ErrorCode::LimitExceeded, "Nickname too long.");
}

// Works outside a room as well; the name is then kept for the next room, and there is nobody to
// tell.
void ServerCore::Handle(Peer& p, OpSetNickname& m) {
  if (!ValidText(m.Nickname, m_limits.MaxNicknameBytes)) {
    Refuse(p, MsgType::SetNickname, ErrorCode::LimitExceeded, "Nickname too long.");
    return;
  }
  p.Nickname = std::move(m.Nickname);
  if (Room* room = RoomOf(p)) SendToRoom(*room, Pack(EvNickname{p.ActorNr, p.Nickname}));
}

void ServerCore::Handle(Peer& p, OpJoinLobby&) {
  if (!p.RoomId.empty()) {
    Refuse(p, MsgType::JoinLobby, ErrorCode::AlreadyInRoom, "Leave the room first.");
    return;
  }
  // From now on SendRoomListDeltas includes this peer. A room that changed just before may come up
  // both in the full list and in the next delta.
  p.InLobby = true;
  SendTo(p.Id, Pack(EvLobbyJoined{}));
  // The full list once; from here on only changes.
  EvRoomList list;
  // Sends the list in pieces to bound the size of a message: 130 rooms go out as 64, 64 and 2.
  // With no rooms no list is sent, only the lobby event above.
  auto add = [&](RoomInfo info) {
    list.Rooms.push_back(std::move(info));
    if (list.Rooms.size() == 64) {
      SendTo(p.Id, Pack(list));
      list.Rooms.clear();
    }
  };
  for (const auto& [id, room] : m_rooms)
    if (room->Joinable()) add(room->Listing());
  for (const auto& [id, remote] : m_remoteRooms)
    if (remote.Listed) add(remote.Info);
  if (!list.Rooms.empty()) SendTo(p.Id, Pack(list));
}

void ServerCore::Handle(Peer& p, OpLeaveLobby&) {
  if (!p.InLobby) return;
  p.InLobby = false;
  SendTo(p.Id, Pack(EvLobbyLeft{}));
}

// --- Rooms ------------------------------------------------------------------------

std::string ServerCore::NewRoomId() {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  // The serial number changes with each call, so each call starts its own random sequence from the
  // one seed.
  std::mt19937_64 rng(m_idSeed ^ (++m_roomSerial * 0x9E3779B97F4A7C15ull));
  for (;;) {
    std::string id;
    uint64_t bits = rng();
    // Takes base-36 digits from the low end: 37 gives "11" followed by ten zeros. Twelve digits
    // have about 4.7e18 values, which fit into the 64 bits drawn.
    for (int i = 0; i < 12; ++i) {
      id.push_back(kDigits[bits % 36]);
      bits /= 36;
    }
    // If the id is already used by a room here, the loop draws again from the same generator.
    if (!m_rooms.count(id)) return id;
  }
}

// Takes the table as it would be after the change, so many small changes cannot add up past the
// limit. On false the peer has been told and struck, and the caller has to leave the old table in
// place.
bool ServerCore::CheckProperties(Peer& p, MsgType op, const Hashtable& merged) {
  if (merged.Size() > m_limits.MaxPropertyKeys || EncodedSize(merged) > m_limits.MaxPropertyBytes) {
    Refuse(p, op, ErrorCode::LimitExceeded, "Too many or too large properties.");
    Strike(p, 1.0, "property limit");
    return false;
  }
  return true;
}

// Creates a room in three steps: cheap refusals, then the password and properties, then the
// creation budgets. The budgets come last so that a request refused for another reason spends no
// token.
void ServerCore::Handle(Peer& p, OpCreateRoom& m) {
  constexpr MsgType op = MsgType::CreateRoom;
  if (!p.RoomId.empty()) {
    Refuse(p, op, ErrorCode::AlreadyInRoom, "Already in a room.");
    return;
  }
  if (!m.RoomId.empty() && (!ValidText(m.RoomId, m_limits.MaxRoomIdBytes))) {
    Refuse(p, op, ErrorCode::BadRequest, "Room id too long.");
    return;
  }
  if (!m.RoomId.empty() &&
      (m_rooms.count(m.RoomId) || m_remoteRooms.count(m.RoomId) || m_pendingCreates.count(m.RoomId))) {
    Refuse(p, op, ErrorCode::RoomExists, "A room with this id exists.");
    return;
  }
  // Only a full node in a cluster sends creators elsewhere. If no other node has space either, the
  // room is made here after all.
  if (m_publish && m_config.Cluster.Capacity > 0 && PlayersInRooms() >= m_config.Cluster.Capacity) {
    if (const NodeInfo* node = NodeForNewRoom()) {
      ++m_clusterCounts.CreateRedirects;
      // Carries neither room id nor ticket, unlike the redirect of a join, because no room exists
      // yet.
      SendTo(p.Id, Pack(EvRedirect{uint8_t(op), node->Host, node->Port, node->WebSocketPort, {}, {}}));
      return;
    }
  }
  if (m.PasswordHash.size() > m_limits.MaxPasswordHashBytes) {
    Refuse(p, op, ErrorCode::BadRequest, "Password hash too long.");
    return;
  }
  if (m_rooms.size() >= m_limits.MaxRooms) {
    Refuse(p, op, ErrorCode::RoomLimit, "The server has no room for more rooms.");
    return;
  }
  if (m.LobbyProperties.size() > m_limits.MaxPropertyKeys) {
    Refuse(p, op, ErrorCode::LimitExceeded, "Too many lobby properties.");
    return;
  }

  // The password: an explicit hash, or (for clients that put it among the
  // properties) a non-empty "pw" value. Either way "pw" only ever shows ""
  // or the marker, and the hash stays on the server.
  std::string hash = std::move(m.PasswordHash);
  Hashtable props;
  for (auto& e : m.Properties.Entries) {
    // Null means "remove" in a property table, and a new room has nothing to remove.
    if (e.Val.IsNull()) continue;
    if (const auto* key = std::get_if<std::string>(&e.Key); key && *key == "pw") {
      // An explicit hash wins; a "pw" property is used only if none was given.
      if (const auto* s = e.Val.TryGet<std::string>(); s && hash.empty() && !s->empty()) {
        if (s->size() > m_limits.MaxPasswordHashBytes) {
          Refuse(p, op, ErrorCode::BadRequest, "Password hash too long.");
          return;
        }
        hash = *s;
      }
      // The client's own "pw" value is never copied, as it may be the hash itself.
      continue;
    }
    props.Set(std::move(e.Key), std::move(e.Val));
  }
  // The "pw" entry was skipped above and not moved, so it can still be found in the message here.
  if (!hash.empty() || m.Properties.Find("pw"))
    props.Set(std::string("pw"), Value(hash.empty() ? "" : kPasswordMarker));
  if (!CheckProperties(p, op, props)) return;

  const AddressState& addr = *p.Addr;
  // A room counts against its creator until it closes, even if the creator left it long ago.
  if (p.OpenRooms >= m_limits.MaxOpenRoomsPerPeer || addr.OpenRooms >= m_limits.MaxOpenRoomsPerAddress) {
    Refuse(p, op, ErrorCode::RoomLimit, "Too many of your rooms are open; try again later.");
    Strike(p, 1.0, "open rooms");
    return;
  }
  if (!p.RoomCreates.Take(m_nowMs) || !p.Addr->RoomCreates.Take(m_nowMs)) {
    Refuse(p, op, ErrorCode::RoomLimit, "Too many rooms created; try again later.");
    Strike(p, 1.0, "room creation rate");
    return;
  }

  // Read before the id is moved out of the message on a later line.
  const bool chosenId = !m.RoomId.empty();
  auto room = std::make_unique<Room>();
  room->Id = chosenId ? std::move(m.RoomId) : NewRoomId();
  room->Properties = std::move(props);
  room->LobbyProperties = std::move(m.LobbyProperties);
  const uint32_t cap = std::min<uint32_t>(m_limits.MaxPlayersPerRoom, 255);
  // MaxPlayers is stored in one byte, hence the cap of 255. With a cap of 255, a request for 0 or
  // 300 gives 255 and a request for 8 gives 8.
  room->MaxPlayers = uint8_t(m.MaxPlayers == 0 || m.MaxPlayers > cap ? cap : m.MaxPlayers);
  room->Open = m.Open;
  room->Visible = m.Visible;
  room->PlayerTtlMs = std::min<uint32_t>(m.PlayerTtl, m_limits.MaxPlayerTtlSeconds) * 1000u;
  room->SetPasswordHash(std::move(hash));
  // Kept as an id and a host name, not as pointers, because the creator may be gone by the time
  // ForgetRoom gives the counts back.
  room->CreatorPeer = p.Id;
  room->CreatorHost = addr.Host;
  room->PasswordGuesses = TokenBucket(m_limits.RoomPasswordGuessesPerSecond, m_limits.RoomPasswordGuessBurst);
  if (chosenId && m_claim) {
    // Another node may be making a room of this id at this very instant: the
    // directory's claim decides, and the room opens when it answers.
    const std::string id = room->Id;
    // Stored before the claim goes out, so that an answer arriving within the call already finds
    // it. While it waits here, the id counts as taken for other creators.
    m_pendingCreates[id] = std::move(room);
    m_claim(id);
    return;
  }
  OpenRoom(p, std::move(room));
}

// Counts the room, stores it and lets the creator in as its first actor. Both OpenRooms counts are
// lowered again by ForgetRoom, so a room must not be stored by another way.
void ServerCore::OpenRoom(Peer& p, std::unique_ptr<Room> room) {
  ++p.OpenRooms;
  ++p.Addr->OpenRooms;
  // Taken before the unique_ptr moves into the map; the room itself stays where it is.
  Room& r = *room;
  m_rooms[r.Id] = std::move(room);
  ++m_metrics.RoomsCreated;
  spdlog::debug("peer {} created room \"{}\" (max {}, {})", p.Id, EscapeForLog(r.Id), r.MaxPlayers,
                r.HasPassword() ? "locked" : "open");
  MarkListingDirty(r);
  EnterRoom(p, r, true);
}

void ServerCore::Handle(Peer& p, OpJoinRoom& m) {
  constexpr MsgType op = MsgType::JoinRoom;
  if (!p.RoomId.empty()) {
    Refuse(p, op, ErrorCode::AlreadyInRoom, "Already in a room.");
    return;
  }
  // A room held here goes before any listing from the directory. If the id is unknown there too,
  // the local join below answers that the room was not found.
  if (!m_rooms.count(m.RoomId) && RedirectJoin(p, m.RoomId)) return;
  JoinLocalRoom(p, m.RoomId, m.PasswordHash);
}

// Used by plain and ticket joins alike. Open and Full are tested before the password, so a try at
// a closed or full room spends no guessing budget.
void ServerCore::JoinLocalRoom(Peer& p, const std::string& roomId, const std::string& passwordHash) {
  constexpr MsgType op = MsgType::JoinRoom;
  auto it = m_rooms.find(roomId);
  if (it == m_rooms.end()) {
    Refuse(p, op, ErrorCode::RoomNotFound, "Room not found.");
    return;
  }
  Room& room = *it->second;
  if (!room.Open) {
    Refuse(p, op, ErrorCode::RoomClosed, "Room is closed.");
    return;
  }
  // Actor numbers are never reused; stop before view ids (nr * 1000) overflow.
  if (room.Full() || room.NextActorNr >= INT32_MAX / kViewIdsPerActor) {
    // With 1000 ids per actor the numbers run out at 2,147,483, and the joiner is then told the
    // same as for a full room.
    Refuse(p, op, ErrorCode::RoomFull, "Room is full.");
    return;
  }
  // Charged before the password is compared, so a right one costs a token too. Rooms without a
  // password skip this.
  if (room.HasPassword() && !TakePasswordAttempt(p, room)) return;
  if (!room.PasswordMatches(passwordHash)) {
    // A mistyped password may be retried at once; from the second wrong
    // one on, each doubles the wait before the next attempt from this address.
    AddressState& a = *p.Addr;
    ++a.WrongGuesses;
    a.LastWrongGuessMs = m_nowMs;
    if (a.WrongGuesses >= 2) {
      // The second wrong password waits 500 ms, the third 1000, the fourth 2000, up to
      // MaxPasswordDelayMs. Capping the shift at 20 keeps it in range however high the count
      // climbs.
      const uint64_t delay = std::min<uint64_t>(m_limits.MaxPasswordDelayMs,
                                                kFirstGuessDelayMs << std::min<uint32_t>(a.WrongGuesses - 2, 20));
      a.GuessBlockedUntilMs = m_nowMs + delay;
    }
    Refuse(p, op, ErrorCode::WrongPassword, "Wrong password.");
    Strike(p, 1.0, "wrong password");
    return;
  }
  EnterRoom(p, room, false);
}

void ServerCore::Handle(Peer& p, OpJoinWithTicket& m) {
  // Refused as the join the player asked for, so the game shows it as one.
  constexpr MsgType op = MsgType::JoinRoom;
  // TicketBook exists only after EnableCluster; without it there is nothing to check a ticket
  // with.
  if (!m_tickets) {
    Refuse(p, op, ErrorCode::BadRequest, "This server is not part of a cluster.");
    return;
  }
  if (!p.RoomId.empty()) {
    Refuse(p, op, ErrorCode::AlreadyInRoom, "Already in a room.");
    return;
  }
  // Takes the room and nickname that RedirectJoin on the other node put into the ticket, so the
  // player has to arrive under the same nickname.
  const TicketVerdict verdict = m_tickets->Redeem(m.Ticket, m.RoomId, p.Nickname, UnixMs());
  if (verdict != TicketVerdict::Ok) {
    ++m_clusterCounts.TicketsRefused;
    Refuse(p, op, ErrorCode::BadRequest,
           verdict == TicketVerdict::Expired  ? "Ticket expired."
           : verdict == TicketVerdict::Reused ? "Ticket already used."
                                              : "Ticket refused.");
    // An expired ticket can come from a slow connection and weighs little; the other refusals
    // weigh four times as much.
    Strike(p, verdict == TicketVerdict::Expired ? 0.5 : 2.0, "ticket");
    return;
  }
  // The ticket does not stand in for the password: the room's usual checks still apply.
  JoinLocalRoom(p, m.RoomId, m.PasswordHash);
}

// Returns true if the peer has been answered, by a redirect or a refusal, and false if the room or
// its node is unknown, which leaves the answer to the caller.
bool ServerCore::RedirectJoin(Peer& p, const std::string& roomId) {
  auto rit = m_remoteRooms.find(roomId);
  if (rit == m_remoteRooms.end()) return false;
  auto nit = m_nodes.find(rit->second.Node);
  if (nit == m_nodes.end()) return false;
  const RoomInfo& info = rit->second.Info;
  // What the listing already tells is refused here, as the holder would.
  if (!info.Open) {
    Refuse(p, MsgType::JoinRoom, ErrorCode::RoomClosed, "Room is closed.");
    return true;
  }
  // A MaxPlayers of 0 in a listing is taken as no limit, so it never counts as full.
  if (info.MaxPlayers != 0 && info.PlayerCount >= info.MaxPlayers) {
    Refuse(p, MsgType::JoinRoom, ErrorCode::RoomFull, "Room is full.");
    return true;
  }
  const NodeInfo& node = nit->second;
  ++m_clusterCounts.JoinRedirects;
  spdlog::debug("peer {}: room \"{}\" lives on node {} ({}:{}); redirecting", p.Id, EscapeForLog(roomId), node.Id,
                node.Host, node.Port);
  SendTo(p.Id, Pack(EvRedirect{uint8_t(MsgType::JoinRoom), node.Host, node.Port, node.WebSocketPort, roomId,
                               m_tickets->Mint(roomId, p.Nickname, UnixMs(), m_config.Cluster.TicketTtlMs)}));
  return true;
}

// Picks the node with the smallest share of its capacity in use, or nullptr if none has space. On
// a tie the one found first stays.
const NodeInfo* ServerCore::NodeForNewRoom() const {
  const NodeInfo* best = nullptr;
  double bestLoad = 0.0;
  for (const auto& [id, node] : m_nodes) {
    if (node.Capacity != 0 && node.Players >= node.Capacity) continue;
    // A node without a capacity gets a load near zero: 500 players count as 0.0000005, against
    // 0.01 for one player on a node for 100. It is therefore preferred to limited nodes that have
    // players.
    const double load = node.Capacity == 0 ? double(node.Players) / 1e9 : double(node.Players) / node.Capacity;
    if (!best || load < bestLoad) {
      best = &node;
      bestLoad = load;
    }
  }
  return best;
}

// --- Cluster ------------------------------------------------------------------------

void ServerCore::EnableCluster(std::function<void(const RoomInfo&)> publish,
                               std::function<void(const std::string&)> claim) {
  // A set m_publish is what the rest of the code takes as being in a cluster; a set m_claim makes
  // rooms with a chosen id wait for the directory.
  m_publish = std::move(publish);
  m_claim = std::move(claim);
  m_tickets = std::make_unique<TicketBook>(m_config.Cluster.Secret);
  // Rooms made before this call are unknown to the directory; marking them publishes them with the
  // next listing pass.
  for (auto& [id, room] : m_rooms) MarkListingDirty(*room);
}

std::unordered_map<std::string, std::size_t> ServerCore::RemoteRoomsByNode() const {
  std::unordered_map<std::string, std::size_t> out;
  for (const auto& [id, remote] : m_remoteRooms) ++out[remote.Node];
  return out;
}

void ServerCore::ForgetRemoteRoom(const std::string& id) {
  auto it = m_remoteRooms.find(id);
  if (it == m_remoteRooms.end()) return;
  // The lobby hears of a removal only if it was shown the room before.
  if (it->second.Listed) m_remoteListingOut.push_back(RemovalOf(id));
  m_remoteRooms.erase(it);
}

// Applies one message from the directory. Rooms of other nodes are kept even when hidden or
// closed, as a join by id still has to find them; Listed records whether the lobby sees them.
void ServerCore::ApplyDirectory(const DirectoryUpdate& u) {
  using Kind = DirectoryUpdate::Kind;
  switch (u.What) {
    case Kind::Connected:
    case Kind::Lost: {
      // Whatever was known of the others is out of date: a fresh snapshot follows a connection.
      std::vector<std::string> ids;
      // The ids are collected first because ForgetRemoteRoom erases from the map being walked.
      for (const auto& [id, remote] : m_remoteRooms) ids.push_back(id);
      for (const auto& id : ids) ForgetRemoteRoom(id);
      m_nodes.clear();
      break;
    }
    case Kind::Node: m_nodes[u.Node.Id] = u.Node; break;
    case Kind::Claim: FinishCreate(u.Room.Id, u.Won); break;
    case Kind::NodeGone: {
      m_nodes.erase(u.Node.Id);
      std::vector<std::string> ids;
      for (const auto& [id, remote] : m_remoteRooms)
        if (remote.Node == u.Node.Id) ids.push_back(id);
      for (const auto& id : ids) ForgetRemoteRoom(id);
      break;
    }
    case Kind::Room: {
      // A room held here is described by its own Room object, so a listing under the same id is
      // ignored.
      if (u.Room.Id.empty() || !ValidText(u.Room.Id, m_limits.MaxRoomIdBytes) || m_rooms.count(u.Room.Id)) break;
      if (u.Room.Removed) {
        // Only the node that holds the room now may remove it. If node B has listed the id since,
        // a late removal from node A changes nothing.
        if (auto it = m_remoteRooms.find(u.Room.Id); it != m_remoteRooms.end() && it->second.Node == u.Node.Id)
          ForgetRemoteRoom(u.Room.Id);
        break;
      }
      RemoteRoom& remote = m_remoteRooms[u.Room.Id];
      remote.Node = u.Node.Id;
      remote.Info = u.Room;
      const bool joinable = u.Room.Open && u.Room.Visible;
      // A joinable room is passed on with each update; one that stops being joinable is reported
      // gone once, after which Listed is false.
      if (joinable) {
        m_remoteListingOut.push_back(u.Room);
      } else if (remote.Listed) {
        RoomInfo hidden = u.Room;
        hidden.Properties = {};
        hidden.Removed = true;
        m_remoteListingOut.push_back(std::move(hidden));
      }
      remote.Listed = joinable;
      break;
    }
  }
}

// Ends the wait begun by a room with a chosen id. The creator may have disconnected or entered
// another room meanwhile, so the room opens only if the claim was won and the creator is still
// free.
void ServerCore::FinishCreate(const std::string& id, bool won) {
  auto it = m_pendingCreates.find(id);
  if (it == m_pendingCreates.end()) return;
  // Taken out of the waiting list first, which frees the id whatever the outcome.
  std::unique_ptr<Room> room = std::move(it->second);
  m_pendingCreates.erase(it);
  auto pit = m_peers.find(room->CreatorPeer);
  Peer* p = pit == m_peers.end() ? nullptr : pit->second.get();
  // A room of another node may have been listed while the claim was out
  // (one made while this node was cut off from the directory).
  const bool taken = !won || m_remoteRooms.count(id) != 0;
  if (p && taken) Refuse(*p, MsgType::CreateRoom, ErrorCode::RoomExists, "A room with this id exists.");
  if (p && !taken && !p->RoomId.empty())
    Refuse(*p, MsgType::CreateRoom, ErrorCode::AlreadyInRoom, "Already in a room.");
  if (p && !taken && p->RoomId.empty()) {
    OpenRoom(*p, std::move(room));
    return;
  }
  // Not opened: a claim this node won is given back at once.
  if (won) m_publish(RemovalOf(id));
}

// Decides whether a password may be tried at all. The address's bucket slows one host across
// rooms, and the room's bucket slows tries at one room from many hosts.
bool ServerCore::TakePasswordAttempt(Peer& p, Room& room) {
  AddressState& a = *p.Addr;
  // After five minutes without a wrong password the count starts afresh, so the next one is again
  // free of delay.
  if (a.WrongGuesses > 0 && m_nowMs - std::min(m_nowMs, a.LastWrongGuessMs) > kWrongGuessMemoryMs) a.WrongGuesses = 0;
  // Both budgets are spent only when both allow the attempt.
  const bool allowed = m_nowMs >= a.GuessBlockedUntilMs && a.Guesses.Tokens(m_nowMs) >= 1.0 &&
                       room.PasswordGuesses.Tokens(m_nowMs) >= 1.0;
  // The test above only looked at the buckets; the tokens are taken here, from both.
  if (allowed) {
    a.Guesses.Take(m_nowMs);
    room.PasswordGuesses.Take(m_nowMs);
    return true;
  }
  m_metrics.Drop(DropReason::GuessLimited);
  Refuse(p, MsgType::JoinRoom, ErrorCode::RateLimited, "Too many password attempts; wait a moment.");
  Strike(p, 0.5, "password attempts");
  return false;
}

// Adds the peer as a new actor. Its own fields are set first because SendJoinState and ActorInfoOf
// read them, and it gets the room's state before the others hear of it.
void ServerCore::EnterRoom(Peer& p, Room& room, bool created) {
  p.InLobby = false;
  p.RoomId = room.Id;
  p.ActorNr = room.NextActorNr++;
  RoomActor actor;
  actor.Nr = p.ActorNr;
  actor.Peer = p.Id;
  room.Actors.push_back(std::move(actor));  // numbers only grow: stays sorted
  // Master is 0 in a new room and in one where nobody is active; whoever enters then takes the
  // role.
  if (room.Master == 0) room.Master = room.LowestActor();
  MarkListingDirty(room);
  SendJoinState(p, room, created);
  if (RoomActor* self = room.FindActor(p.ActorNr))
    SendToRoom(room, Pack(EvActorJoined{ActorInfoOf(room, *self)}), p.ActorNr);
}

// Sends the full state of the room to one player, for joins and rejoins alike. The actor must
// already be in the room with p.ActorNr set, since both the token and the actor list depend on it.
void ServerCore::SendJoinState(Peer& p, Room& room, bool created) {
  EvRoomJoined joined;
  joined.RoomId = room.Id;
  joined.LocalActor = p.ActorNr;
  joined.MasterActor = room.Master;
  joined.Created = created;
  joined.Properties = room.Properties;
  joined.LobbyProperties = room.LobbyProperties;
  joined.MaxPlayers = room.MaxPlayers;
  joined.Open = room.Open;
  joined.Visible = room.Visible;
  if (RoomActor* self = room.FindActor(p.ActorNr); self && room.PlayerTtlMs > 0) {
    // Each join or rejoin gets a new token: a used one is worth nothing.
    joined.RejoinToken = NewRejoinToken();
    // Only the digest stays on the server; the token itself goes out in this one message.
    self->TokenHash = joined.RejoinToken.empty() ? TokenDigest{} : DigestOfToken(joined.RejoinToken);
    if (!joined.RejoinToken.empty()) joined.PlayerTtl = uint16_t(room.PlayerTtlMs / 1000);
  }
  for (const auto& a : room.Actors) joined.Actors.push_back(ActorInfoOf(room, a));
  for (const auto& [id, view] : room.Views) {
    const bool scene = view.Creator == 0;
    // A view still owned by its creator is left out, as the cached instantiations sent below
    // already say so. Scene views and taken-over views have no other source.
    if (scene || view.Owner != view.Creator) joined.Views.push_back(ViewState{id, view.Owner, view.Ownership});
  }
  // Sorted by id, so the message does not depend on the order of the map.
  std::sort(joined.Views.begin(), joined.Views.end(),
            [](const ViewState& a, const ViewState& b) { return a.ViewId < b.ViewId; });
  // Tells the client how many cached instantiations follow this message.
  joined.CachedCount = uint32_t(room.Cache.size());
  SendTo(p.Id, Pack(joined));
  // Late joiner: the room state first, then every live instantiation in order.
  for (const auto& c : room.Cache) SendTo(p.Id, c.Encoded);
}

// Gives a player back its actor number, objects and views. Open, Full and the password are not
// tested, since the place was never given up; the token alone decides.
void ServerCore::Handle(Peer& p, OpRejoinRoom& m) {
  constexpr MsgType op = MsgType::RejoinRoom;
  if (!p.RoomId.empty()) {
    Refuse(p, op, ErrorCode::AlreadyInRoom, "Already in a room.");
    return;
  }
  auto it = m_rooms.find(m.RoomId);
  if (it == m_rooms.end()) {
    Refuse(p, op, ErrorCode::RoomNotFound, "Room not found.");
    return;
  }
  Room& room = *it->second;
  RoomActor* actor = room.FindActor(m.ActorNr);
  if (!actor) {
    Refuse(p, op, ErrorCode::RejoinRefused, "Your place in the room has expired.", m.ActorNr);
    return;
  }
  if (!TokenMatches(actor->TokenHash, m.Token)) {
    Refuse(p, op, ErrorCode::RejoinRefused, "The rejoin token is not valid.", m.ActorNr);
    Strike(p, 1.0, "bad rejoin token");
    return;
  }
  const int32_t nr = actor->Nr;
  if (!actor->Inactive) {
    // The old connection has not timed out here yet: the token says the
    // player is on this one now.
    if (Peer* old = PeerOfActor(room, nr)) {
      // While an actor is active its name and properties live in its Peer, so they are saved into
      // the place before the old connection lets go.
      actor->Nickname = old->Nickname;
      actor->Properties = old->Properties;
      // With RoomId empty, the old peer's OnDisconnect leaves the room alone; otherwise it would
      // take away the place just handed over.
      old->RoomId.clear();
      old->ActorNr = 0;
      old->StreamOut.clear();
      old->StreamOutCount = 0;
      old->Closing = true;
      m_transport.Disconnect(old->Id, DisconnectReason::Replaced);
    }
  }
  actor->Inactive = false;
  actor->ExpiresAtMs = 0;
  actor->Peer = p.Id;
  // The place keeps its name and properties; what this connection set since
  // connecting comes on top.
  Hashtable props = std::move(actor->Properties);
  // The connection's values win: a place with {team: 1, hp: 50} and a connection with {hp: 100}
  // give {team: 1, hp: 100}.
  Merge(props, p.Properties);
  // If the two together break a limit, the connection keeps just its own properties and those of
  // the place are dropped.
  if (props.Size() <= m_limits.MaxPropertyKeys && EncodedSize(props) <= m_limits.MaxPropertyBytes)
    p.Properties = std::move(props);
  // For the nickname it is the other way round: the one saved with the place wins, unless it is
  // empty.
  if (!actor->Nickname.empty()) p.Nickname = std::move(actor->Nickname);
  actor->Nickname.clear();
  actor->Properties = {};
  p.InLobby = false;
  p.RoomId = room.Id;
  p.ActorNr = nr;
  if (room.Master == 0) room.Master = room.LowestActor();
  MarkListingDirty(room);
  ++m_metrics.Rejoins;
  spdlog::debug("peer {} rejoined room \"{}\" as actor {}", p.Id, EscapeForLog(room.Id), nr);
  SendJoinState(p, room, false);
  if (RoomActor* self = room.FindActor(nr)) SendToRoom(room, Pack(EvActorJoined{ActorInfoOf(room, *self)}), nr);
}

void ServerCore::Handle(Peer& p, OpLeaveRoom& m) {
  if (p.RoomId.empty()) {
    Refuse(p, MsgType::LeaveRoom, ErrorCode::NotInRoom, "Not in a room.");
    return;
  }
  // The place is kept only if the client asks for it and the room has a player TTL.
  RemoveFromRoom(p, m.BecomeInactive);
  SendTo(p.Id, Pack(EvRoomLeft{}));
}

// Takes a peer out of its room, either for good or leaving an inactive place behind. The room may
// be erased on the way, so a Room reference held by a caller may no longer be good.
void ServerCore::RemoveFromRoom(Peer& p, bool keepPlace) {
  Room* roomPtr = RoomOf(p);
  const int32_t nr = p.ActorNr;
  // The peer's side is cleared first, which makes a second call for the same peer do nothing. The
  // number was copied above because the actor is still looked up by it.
  p.RoomId.clear();
  p.ActorNr = 0;
  p.StreamOut.clear();
  p.StreamOutCount = 0;
  if (!roomPtr) return;
  Room& room = *roomPtr;
  RoomActor* actor = room.FindActor(nr);
  if (!actor) return;
  if (!keepPlace || room.PlayerTtlMs == 0) {
    RemoveActor(room, nr);
    return;
  }
  // Its place, objects and views stay; the others see it inactive, and the
  // master's role moves on at once.
  actor->Inactive = true;
  actor->Peer = 0;
  actor->ExpiresAtMs = m_nowMs + room.PlayerTtlMs;
  // The Peer may be erased right after this, so the place needs its own copies for the actor list
  // and a later rejoin.
  actor->Nickname = p.Nickname;
  actor->Properties = p.Properties;
  // Brings the next expiry forward if this place runs out first, so that Housekeep acts in time.
  m_nextExpiryMs = std::min(m_nextExpiryMs, actor->ExpiresAtMs);
  MarkListingDirty(room);
  SendToRoom(room, Pack(EvActorLeft{nr, true}));
  if (room.Master == nr) {
    // Gives 0 when nobody active is left. The room then waits without a master, nothing is
    // announced, and the next to enter or rejoin takes the role.
    room.Master = room.LowestActor();
    if (room.Master != 0) SendToRoom(room, Pack(EvMasterChanged{room.Master, nr}));
  }
}

// Removes an actor for good, along with its objects. Returns false if that emptied the room, which
// is then erased, so the reference passed in must not be used afterwards.
bool ServerCore::RemoveActor(Room& room, int32_t nr) {
  room.Actors.erase(
      std::remove_if(room.Actors.begin(), room.Actors.end(), [&](const RoomActor& a) { return a.Nr == nr; }),
      room.Actors.end());
  MarkListingDirty(room);

  if (room.Actors.empty()) {
    // The lobby is told only if it was shown the room, whereas the directory holds hidden rooms
    // too and hears of each one.
    if (room.Listed) m_removedListings.push_back(room.Id);
    if (m_publish) m_directoryRemoved.push_back(room.Id);
    // A copy, because erasing by a reference to the room's own Id would use a string that dies
    // with the room.
    const std::string id = room.Id;
    spdlog::debug("room \"{}\" closed (empty)", EscapeForLog(id));
    ForgetRoom(room);
    m_rooms.erase(id);
    return false;
  }

  // Its objects go with it: out of the cache, and everyone destroys them.
  EvDestroyed destroyed;
  std::size_t freed = 0;
  room.Cache.erase(std::remove_if(room.Cache.begin(), room.Cache.end(),
                                  [&](const CachedInstantiation& c) {
                                    if (c.Creator != nr) return false;
                                    destroyed.ViewIds.insert(destroyed.ViewIds.end(), c.ViewIds.begin(),
                                                             c.ViewIds.end());
                                    freed += c.Encoded.size();
                                    return true;
                                  }),
                   room.Cache.end());
  // The min keeps the unsigned total from wrapping below zero.
  room.CachedBytes -= std::min(room.CachedBytes, freed);
  if (freed >= kTrimAfterFreedBytes) m_trimDue = true;
  for (int32_t id : destroyed.ViewIds) room.Views.erase(id);
  if (!destroyed.ViewIds.empty()) SendToRoom(room, Pack(destroyed));

  SendToRoom(room, Pack(EvActorLeft{nr, false}));

  const int32_t previousMaster = room.Master;
  if (room.Master == nr) {
    room.Master = room.LowestActor();
    if (room.Master != 0) SendToRoom(room, Pack(EvMasterChanged{room.Master, previousMaster}));
  }

  // Views it had taken over return to their creator (scene views: the master).
  std::vector<int32_t> reverted;
  // The actor's own objects are already gone, so what it still owns here was taken over from a
  // creator who is in the room, or is a scene view.
  for (auto& [id, view] : room.Views) {
    if (view.Owner != nr) continue;
    // kMasterOwner is not an actor number but a rule: such a view follows whoever is master.
    view.Owner = view.Creator == 0 ? kMasterOwner : view.Creator;
    reverted.push_back(id);
  }
  std::sort(reverted.begin(), reverted.end());
  for (int32_t id : reverted) {
    // The first 0 says that no actor asked for this change.
    EvOwnershipChanged changed{0, id, room.Views[id].Owner, nr};
    SendToRoom(room, Pack(changed));
  }
  return true;
}

void ServerCore::ExpireInactive() {
  // Rebuilt from scratch below from the places still waiting; it stays at UINT64_MAX if there are
  // none.
  m_nextExpiryMs = UINT64_MAX;
  // Collected first, because RemoveActor changes the actor lists and may erase rooms from the map
  // being walked.
  std::vector<std::pair<std::string, int32_t>> due;
  for (const auto& [id, room] : m_rooms) {
    for (const auto& a : room->Actors) {
      if (!a.Inactive) continue;
      if (a.ExpiresAtMs <= m_nowMs)
        due.emplace_back(id, a.Nr);
      else
        m_nextExpiryMs = std::min(m_nextExpiryMs, a.ExpiresAtMs);
    }
  }
  for (const auto& [id, nr] : due) {
    auto it = m_rooms.find(id);
    if (it == m_rooms.end()) continue;
    spdlog::debug("room \"{}\": inactive actor {} did not come back in time", EscapeForLog(id), nr);
    ++m_metrics.InactiveExpired;
    RemoveActor(*it->second, nr);
  }
}

// Gives back what OpenRoom counted. It must run while the room still exists, since it reads the
// creator and the cache size from it.
void ServerCore::ForgetRoom(Room& room) {
  if (auto it = m_peers.find(room.CreatorPeer); it != m_peers.end() && it->second->OpenRooms > 0)
    --it->second->OpenRooms;
  if (auto it = m_addresses.find(room.CreatorHost); it != m_addresses.end() && it->second->OpenRooms > 0) {
    --it->second->OpenRooms;
    // The address's idle time starts again now, so its budgets outlive the room.
    it->second->LastSeenMs = m_nowMs;
  }
  if (room.CachedBytes >= kTrimAfterFreedBytes) m_trimDue = true;
}

Room* ServerCore::RoomOf(const Peer& p) {
  if (p.RoomId.empty()) return nullptr;
  auto it = m_rooms.find(p.RoomId);
  return it == m_rooms.end() ? nullptr : it->second.get();
}

// Gives nullptr for an unknown actor and for an inactive one, so callers can treat both as not
// reachable.
ServerCore::Peer* ServerCore::PeerOfActor(Room& room, int32_t nr) {
  RoomActor* a = room.FindActor(nr);
  if (!a || a->Inactive) return nullptr;
  auto it = m_peers.find(a->Peer);
  return it == m_peers.end() ? nullptr : it->second.get();
}

// Reads the name and properties from where they live: the actor while it is inactive, its Peer
// while it is connected.
ActorInfo ServerCore::ActorInfoOf(const Room&, const RoomActor& actor) {
  ActorInfo info;
  info.Nr = actor.Nr;
  info.Inactive = actor.Inactive;
  if (actor.Inactive) {
    info.Nickname = actor.Nickname;
    info.Properties = actor.Properties;
  } else if (auto it = m_peers.find(actor.Peer); it != m_peers.end()) {
    info.Nickname = it->second->Nickname;
    info.Properties = it->second->Properties;
  }
  return info;
}

// --- Properties -------------------------------------------------------------------

void ServerCore::Handle(Peer& p, OpSetRoomProperties& m) {
  constexpr MsgType op = MsgType::SetRoomProperties;
  Room* room = RoomOrRefuse(p, op);
  if (!room) return;
  if (room->Master != p.ActorNr) {
    Refuse(p, op, ErrorCode::NotMaster, "Only the master client may change room properties.");
    return;
  }
  if (m.Properties.Find("pw")) {
    Refuse(p, op, ErrorCode::ReservedProperty, "\"pw\" is set only when the room is created.");
    return;
  }
  // Merged into a copy, so a refused change leaves the room as it was.
  Hashtable merged = room->Properties;
  Merge(merged, m.Properties);
  if (!CheckProperties(p, op, merged)) return;
  room->Properties = std::move(merged);
  // Only keys named in LobbyProperties show in the listing; a change to others costs the lobby
  // nothing.
  bool listed = false;
  for (const auto& e : m.Properties.Entries)
    if (const auto* key = std::get_if<std::string>(&e.Key))
      listed |=
          std::find(room->LobbyProperties.begin(), room->LobbyProperties.end(), *key) != room->LobbyProperties.end();
  if (listed) MarkListingDirty(*room);
  // The changes are sent, not the merged table; nulls in them tell the clients what to remove.
  SendToRoom(*room, Pack(EvRoomProperties{p.ActorNr, std::move(m.Properties)}));
}

void ServerCore::Handle(Peer& p, OpSetPlayerProperties& m) {
  // Allowed outside a room too; the properties then come along into the next one.
  Hashtable merged = p.Properties;
  Merge(merged, m.Properties);
  if (!CheckProperties(p, MsgType::SetPlayerProperties, merged)) return;
  p.Properties = std::move(merged);
  if (Room* room = RoomOf(p)) SendToRoom(*room, Pack(EvPlayerProperties{p.ActorNr, std::move(m.Properties)}));
}

void ServerCore::Handle(Peer& p, OpSetRoomOptions& m) {
  constexpr MsgType op = MsgType::SetRoomOptions;
  Room* room = RoomOrRefuse(p, op);
  if (!room) return;
  if (room->Master != p.ActorNr) {
    Refuse(p, op, ErrorCode::NotMaster, "Only the master client may open, close, show or hide the room.");
    return;
  }
  // A request that changes nothing is dropped in silence, without an event or a new listing.
  if (room->Open == m.Open && room->Visible == m.Visible) return;
  room->Open = m.Open;
  room->Visible = m.Visible;
  MarkListingDirty(*room);  // a closed or hidden room leaves the lobby's list
  SendToRoom(*room, Pack(EvRoomOptions{p.ActorNr, m.Open, m.Visible}));
}

// --- Objects and ownership --------------------------------------------------------

void ServerCore::Handle(Peer& p, OpInstantiate& m) {
  constexpr MsgType op = MsgType::Instantiate;
  Room* room = RoomOrRefuse(p, op);
  if (!room) return;
  // The first id names the whole object: it is the reference in errors and the value stored as
  // Instantiation in each of its views.
  const int32_t firstId = m.ViewIds.empty() ? 0 : m.ViewIds.front();
  if (m.ViewIds.empty() || m.ViewIds.size() > m_limits.MaxViewsPerInstantiation ||
      !ValidText(m.Prefab, m_limits.MaxPrefabNameBytes)) {
    Refuse(p, op, ErrorCode::BadRequest, "Bad instantiation.", firstId);
    return;
  }
  // Ids come from the sender's own block, so no one can shadow another's views.
  const int64_t lo = int64_t(p.ActorNr) * kViewIdsPerActor + 1;
  // Actor 3 may use 3001 to 3999; 3000 itself is excluded. The 64-bit arithmetic keeps the product
  // from overflowing.
  const int64_t hi = int64_t(p.ActorNr) * kViewIdsPerActor + kViewIdsPerActor - 1;
  for (std::size_t i = 0; i < m.ViewIds.size(); ++i) {
    const int32_t id = m.ViewIds[i];
    // Looks for the id among the earlier ones of the same list, which room->Views does not hold
    // yet.
    const bool dup = std::find(m.ViewIds.begin(), m.ViewIds.begin() + i, id) != m.ViewIds.begin() + i;
    if (id < lo || id > hi || dup || room->Views.count(id)) {
      Refuse(p, op, ErrorCode::BadViewId, "View id not free or not yours.", id);
      return;
    }
  }
  RoomActor* actor = room->FindActor(p.ActorNr);
  assert(actor && "a peer in a room is one of its actors");
  if (actor->CachedInstantiations >= m_limits.MaxCachedInstantiationsPerActor) {
    Refuse(p, op, ErrorCode::LimitExceeded, "Too many networked objects.", firstId);
    Strike(p, 1.0, "instantiation limit");
    return;
  }
  EvInstantiated ev;
  ev.Sender = p.ActorNr;
  ev.Prefab = std::move(m.Prefab);
  ev.Position = m.Position;
  ev.Rotation = m.Rotation;
  ev.Group = m.Group;
  // Copied and not moved, because the cache entry below takes the message's own list.
  ev.ViewIds = m.ViewIds;
  ev.Ownership = m.Ownership;
  ev.Data = std::move(m.Data);
  // Encoded once: the same bytes go to the others now and to late joiners later, and their size is
  // what the limits count.
  CachedInstantiation cached{p.ActorNr, std::move(m.ViewIds), Pack(ev)};
  const std::size_t bytes = cached.Encoded.size();
  if (actor->CachedBytes + bytes > m_limits.MaxCachedBytesPerActor) {
    Refuse(p, op, ErrorCode::LimitExceeded, "Your networked objects take too much memory.", firstId);
    Strike(p, 1.0, "instantiation bytes");
    return;
  }
  // No strike here, unlike above: the room may have been filled by others.
  if (room->CachedBytes + bytes > m_limits.MaxCachedBytesPerRoom) {
    Refuse(p, op, ErrorCode::LimitExceeded, "The room's networked objects take too much memory.", firstId);
    return;
  }
  // Counted only after the last check, so a refusal leaves the totals untouched.
  ++actor->CachedInstantiations;
  actor->CachedBytes += bytes;
  room->CachedBytes += bytes;
  for (int32_t id : cached.ViewIds) room->Views[id] = RoomView{p.ActorNr, p.ActorNr, ev.Ownership, firstId};
  // The creator made its copy already; everyone else learns of it now.
  SendToRoom(*room, cached.Encoded, p.ActorNr);
  // Cached after sending, because the move empties the packet that was just sent.
  room->Cache.push_back(std::move(cached));
}

void ServerCore::Handle(Peer& p, OpDestroy& m) {
  constexpr MsgType op = MsgType::Destroy;
  Room* room = RoomOrRefuse(p, op);
  if (!room) return;
  auto vit = room->Views.find(m.ViewId);
  // Scene views have an Instantiation of 0: they belong to no cached object and cannot be
  // destroyed.
  if (vit == room->Views.end() || vit->second.Instantiation == 0) {
    Refuse(p, op, ErrorCode::UnknownView, "No such networked object.", m.ViewId);
    return;
  }
  const int32_t creator = vit->second.Creator;
  const int32_t first = vit->second.Instantiation;
  // The creator decides, not the current owner: someone who has taken over a view may not destroy
  // the object unless they are master.
  if (creator != p.ActorNr && room->Master != p.ActorNr) {
    Refuse(p, op, ErrorCode::NotOwner, "Only its creator or the master client may destroy it.", m.ViewId);
    return;
  }
  // One view id is enough to remove the whole object. For an object with views 3001 and 3002,
  // destroying 3002 finds the entry whose first id is 3001, and both go.
  auto cit = std::find_if(room->Cache.begin(), room->Cache.end(),
                          [&](const CachedInstantiation& c) { return c.ViewIds.front() == first; });
  EvDestroyed ev;
  ev.Sender = p.ActorNr;
  std::size_t freed = 0;
  if (cit != room->Cache.end()) {
    ev.ViewIds = cit->ViewIds;
    freed = cit->Encoded.size();
    room->Cache.erase(cit);
  }
  for (int32_t id : ev.ViewIds) room->Views.erase(id);
  room->CachedBytes -= std::min(room->CachedBytes, freed);
  // The credit goes to the creator, whose limits the object counted against, even when the master
  // destroys it.
  if (RoomActor* a = room->FindActor(creator)) {
    if (a->CachedInstantiations > 0) --a->CachedInstantiations;
    a->CachedBytes -= std::min(a->CachedBytes, freed);
  }
  SendToRoom(*room, Pack(ev), p.ActorNr);
}

void ServerCore::Handle(Peer& p, OpDeclareSceneViews& m) {
  constexpr MsgType op = MsgType::DeclareSceneViews;
  Room* room = RoomOrRefuse(p, op);
  if (!room) return;
  if (room->Master != p.ActorNr) {
    Refuse(p, op, ErrorCode::NotMaster, "Only the master client declares scene views.");
    return;
  }
  // All ids are checked before the first is stored, so a bad one leaves nothing half done.
  for (int32_t id : m.ViewIds) {
    if (id <= 0 || id >= kViewIdsPerActor) {
      Refuse(p, op, ErrorCode::BadViewId, "Scene view ids are 1 to 999.", id);
      return;
    }
  }
  for (int32_t id : m.ViewIds) {
    // A Creator of 0 marks a scene view. Declaring it again is fine and does not take it from an
    // actor who has it.
    auto [it, inserted] = room->Views.try_emplace(id, RoomView{0, kMasterOwner, m.Ownership, 0});
    if (inserted)
      ++room->DeclaredSceneViews;
    else
      it->second.Ownership = m.Ownership;  // the owner stays; only the rule changes
  }
}

Room* ServerCore::RoomOrRefuse(Peer& p, MsgType op) {
  Room* room = RoomOf(p);
  if (!room) Refuse(p, op, ErrorCode::NotInRoom, "Not in a room.");
  return room;
}

// On true, view is a copy of the room's entry: reading it is fine, but changes have to go to
// room.Views.
bool ServerCore::TakeoverViewOrRefuse(Peer& p, MsgType op, Room& room, int32_t viewId, RoomView& view) {
  if (!room.LookUpView(viewId, view)) {
    Refuse(p, op, ErrorCode::UnknownView, "No such view.", viewId);
    return false;
  }
  if (view.Ownership != OwnershipMode::Takeover) {
    Refuse(p, op, ErrorCode::NotOwner, "Ownership of this view is fixed.", viewId);
    return false;
  }
  return true;
}

void ServerCore::Handle(Peer& p, OpRequestOwnership& m) {
  constexpr MsgType op = MsgType::RequestOwnership;
  Room* room = RoomOrRefuse(p, op);
  if (!room) return;
  RoomView view;
  if (!TakeoverViewOrRefuse(p, op, *room, m.ViewId, view)) return;
  const int32_t previous = view.Owner;
  // A master asking for a scene view that merely follows the master passes this test: the view
  // becomes its own and stays with it when the role moves on.
  if (room->OwnerOf(view) == p.ActorNr && previous == p.ActorNr) return;
  room->Views[m.ViewId].Owner = p.ActorNr;  // a takeover view is always a known one
  SendToRoom(*room, Pack(EvOwnershipChanged{p.ActorNr, m.ViewId, p.ActorNr, previous}));
}

void ServerCore::Handle(Peer& p, OpTransferOwnership& m) {
  constexpr MsgType op = MsgType::TransferOwnership;
  Room* room = RoomOrRefuse(p, op);
  if (!room) return;
  RoomView view;
  if (!TakeoverViewOrRefuse(p, op, *room, m.ViewId, view)) return;
  // OwnerOf resolves kMasterOwner, so the master may hand on a scene view nobody has taken.
  if (room->OwnerOf(view) != p.ActorNr) {
    Refuse(p, op, ErrorCode::NotOwner, "Only the owner may hand a view on.", m.ViewId);
    return;
  }
  if (!room->FindActor(m.NewOwner)) {
    Refuse(p, op, ErrorCode::UnknownActor, "No such actor in the room.", m.NewOwner);
    return;
  }
  room->Views[m.ViewId].Owner = m.NewOwner;
  // The copy in view still holds the owner from before the change.
  SendToRoom(*room, Pack(EvOwnershipChanged{p.ActorNr, m.ViewId, m.NewOwner, view.Owner}));
}

// --- Calls and events ---------------------------------------------------------------

void ServerCore::Handle(Peer& p, OpRpc& m) {
  Room* room = RoomOf(p);
  if (!room) {
    Drop(p, DropReason::NotInRoom, 0.5);
    return;
  }
  RoomView view;
  if (!room->LookUpView(m.ViewId, view)) {
    Drop(p, DropReason::UnknownView, 0.0);  // a call racing the object's destruction
    return;
  }
  if (!ValidText(m.Method, m_limits.MaxMethodNameBytes) || m.Method.empty()) {
    Refuse(p, MsgType::Rpc, ErrorCode::BadRequest, "Bad method name.", m.ViewId);
    return;
  }
  // A networked object whose ownership is fixed speaks only for its owner:
  // nobody else may call its procedures (a takeover view takes calls from
  // anyone, and scene views are the game's to judge).
  if (view.Creator != 0 && view.Ownership == OwnershipMode::Fixed && room->OwnerOf(view) != p.ActorNr) {
    Drop(p, DropReason::NotAllowed, 1.0);
    LogAbout(*p.Addr, LogKind::Forbidden, spdlog::level::warn,
             fmt::format("room \"{}\": dropped call \"{}\" on view {} from actor {} (peer {}, {}): the view "
                         "belongs to actor {}",
                         EscapeForLog(room->Id), EscapeForLog(m.Method), m.ViewId, p.ActorNr, p.Id,
                         EscapeForLog(p.Address), room->OwnerOf(view)));
    return;
  }
  // Encoded once for all receivers.
  const auto packet = Pack(EvRpc{p.ActorNr, m.ViewId, std::move(m.Method), std::move(m.Args)});
  switch (m.Target) {
    case RpcTarget::All: SendToRoom(*room, packet); break;
    case RpcTarget::Others: SendToRoom(*room, packet, p.ActorNr); break;
    case RpcTarget::MasterClient:
      // If the master cannot be reached, the call is lost without an error.
      if (Peer* master = PeerOfActor(*room, room->Master)) SendTo(master->Id, packet);
      break;
  }
}

void ServerCore::Handle(Peer& p, OpRaiseEvent& m) {
  Room* room = RoomOf(p);
  if (!room) {
    Drop(p, DropReason::NotInRoom, 0.5);
    return;
  }
  // The code is compared first, so other events do not spend the chat budget.
  if (m.Code == m_limits.ChatEventCode && !p.Chat.Take(m_nowMs)) {
    // The sender is told: a line that silently never shows looks like a
    // lost message. Ref carries the event code.
    Drop(p, DropReason::ChatRateLimited, 1.0);
    Refuse(p, MsgType::RaiseEvent, ErrorCode::RateLimited, "Too many chat messages; wait a moment.", m.Code);
    return;
  }
  const auto packet = Pack(EvCustomEvent{p.ActorNr, m.Code, std::move(m.Content)});
  const uint8_t channel = m.Reliable ? kReliableChannel : kStreamChannel;
  // A list of actors overrides Receivers, and the sender may be in it. Unknown, inactive and
  // repeated actors are skipped: for 4, 4 and 9 with no actor 9, only 4 gets the event, once.
  if (!m.TargetActors.empty()) {
    m_scratchPeers.clear();
    for (int32_t nr : m.TargetActors) {
      RoomActor* a = room->FindActor(nr);
      if (a && !a->Inactive && std::find(m_scratchPeers.begin(), m_scratchPeers.end(), a->Peer) == m_scratchPeers.end())
        m_scratchPeers.push_back(a->Peer);
    }
    SendList(m_scratchPeers, packet, channel, m.Reliable);
    return;
  }
  switch (m.Receivers) {
    case EventReceivers::All: SendToRoom(*room, packet, 0, channel, m.Reliable); break;
    case EventReceivers::Others: SendToRoom(*room, packet, p.ActorNr, channel, m.Reliable); break;
    case EventReceivers::MasterClient:
      if (Peer* master = PeerOfActor(*room, room->Master)) SendTo(master->Id, packet, channel, m.Reliable);
      break;
  }
}

void ServerCore::Handle(Peer& p, OpKick& m) {
  constexpr MsgType op = MsgType::Kick;
  Room* room = RoomOrRefuse(p, op);
  if (!room) return;
  if (room->Master != p.ActorNr) {
    Refuse(p, op, ErrorCode::NotMaster, "Only the master client may kick.", m.ActorNr);
    return;
  }
  // An inactive actor has no connection to close, so only its place is removed. One's own number
  // gives nullptr here and below, which ends in the refusal.
  if (RoomActor* a = m.ActorNr == p.ActorNr ? nullptr : room->FindActor(m.ActorNr); a && a->Inactive) {
    // Its place is given up at once.
    spdlog::info("room \"{}\": actor {} kicked inactive actor {}", EscapeForLog(room->Id), p.ActorNr, m.ActorNr);
    ++m_metrics.Kicks;
    RemoveActor(*room, m.ActorNr);
    return;
  }
  Peer* target = m.ActorNr == p.ActorNr ? nullptr : PeerOfActor(*room, m.ActorNr);
  if (!target) {
    Refuse(p, op, ErrorCode::UnknownActor, "No such other actor in the room.", m.ActorNr);
    return;
  }
  spdlog::info("room \"{}\": actor {} kicked actor {} (peer {}, {})", EscapeForLog(room->Id), p.ActorNr, m.ActorNr,
               target->Id, EscapeForLog(target->Address));
  ++m_metrics.Kicks;
  target->Closing = true;
  // Removed from the room before the disconnect, so that OnDisconnect finds no room and cannot
  // keep a place for the kicked player.
  RemoveFromRoom(*target, false);
  m_transport.Disconnect(target->Id, DisconnectReason::Kicked);
}

// --- State streams --------------------------------------------------------------------

void ServerCore::Handle(Peer&, OpStreamBatch&) {
  // Stream batches never reach the generic decoder (see HandleStreamBatch).
  assert(false && "stream batches are relayed by HandleStreamBatch");
}

// Works in two passes: the first checks the whole batch and notes the accepted entries, the second
// copies them to the other active actors. A batch with a fault anywhere is dropped whole, so
// nothing of it is queued.
void ServerCore::HandleStreamBatch(Peer& p, std::span<const uint8_t> packet) {
  Room* room = RoomOf(p);
  if (!room) {
    Drop(p, DropReason::NotInRoom, 0.0);  // the last ticks after leaving a room
    return;
  }
  // Entries are checked where they lie and copied as they are, stamped with
  // the sender: [i32 sender][i32 view][values exactly as the client wrote them].
  ByteReader r(packet.subspan(1), m_limits.Codec);
  uint32_t count = 0;
  // The 256 is the size of the accepted array below, so it cannot overflow whatever the configured
  // limit is.
  if (!r.Count(count, 5) || count > std::min<uint32_t>(m_limits.MaxStreamEntriesPerBatch, 256)) {
    Drop(p, DropReason::Malformed, 4.0);
    return;
  }
  struct Accepted {
    int32_t ViewId;
    std::size_t From, To;
  };
  Accepted accepted[256];
  std::size_t nAccepted = 0;
  for (uint32_t i = 0; i < count; ++i) {
    int32_t viewId;
    if (!r.I32(viewId)) break;
    const std::size_t from = r.Position();
    uint32_t nValues = 0;
    bool ok = r.Enter() && r.Count(nValues, 1);
    // Steps over the values without building them; all that is needed is where the entry ends.
    for (uint32_t k = 0; ok && k < nValues; ++k) ok = SkipValue(r);
    r.Leave();
    // Leaves the verdict to the test after the loop, which finds the reader failed or short of the
    // end.
    if (!ok) break;
    RoomView view;
    if (!room->LookUpView(viewId, view)) {
      m_metrics.Drop(DropReason::UnknownView);
      continue;
    }
    if (room->OwnerOf(view) != p.ActorNr) {
      // Only counted: a previous owner keeps streaming until it hears of a takeover.
      m_metrics.Drop(DropReason::NotOwner);
      continue;
    }
    accepted[nAccepted++] = {viewId, from, r.Position()};
  }
  // Bytes left over after the last entry make the batch malformed as well.
  if (!r.Ok() || !r.AtEnd()) {
    Drop(p, DropReason::Malformed, 4.0);
    return;
  }
  if (nAccepted == 0) return;

  // The same span the reader was given, without the type byte, so the stored positions fit it.
  const auto body = packet.subspan(1);
  for (const auto& a : room->Actors) {
    if (a.Nr == p.ActorNr || a.Inactive) continue;
    auto it = m_peers.find(a.Peer);
    if (it == m_peers.end()) continue;
    Peer& to = *it->second;
    for (std::size_t i = 0; i < nAccepted; ++i) {
      const std::size_t size = 8 + (accepted[i].To - accepted[i].From);
      // The 6 allows for the header: one type byte and up to five for the count. With a limit of
      // 1200, 1180 bytes waiting and an entry of 28 come to 1214, so the waiting ones go first. An
      // entry too big by itself is still sent alone.
      if (to.StreamOutCount > 0 && to.StreamOut.size() + size + 6 > m_limits.MaxStreamDatagramBytes) FlushStreams(to);
      // Lists each receiver once per pass. The flag stays set when the buffer is flushed early, as
      // the peer is still listed.
      if (!to.StreamQueued) {
        to.StreamQueued = true;
        m_streamPending.push_back(to.Id);
      }
      ByteWriter w(to.StreamOut);
      w.I32(p.ActorNr);
      w.I32(accepted[i].ViewId);
      w.Raw(body.data() + accepted[i].From, accepted[i].To - accepted[i].From);
      ++to.StreamOutCount;
    }
  }
}

// Puts the header before the waiting entries and sends them unreliably. An empty buffer sends
// nothing, which covers peers that left their room after being queued.
void ServerCore::FlushStreams(Peer& p) {
  if (p.StreamOutCount == 0) return;
  std::vector<uint8_t> packet;
  packet.reserve(p.StreamOut.size() + 6);
  ByteWriter w(packet);
  w.U8(uint8_t(MsgType::StreamRelay));
  w.VarU32(p.StreamOutCount);
  w.Raw(p.StreamOut.data(), p.StreamOut.size());
  // Clearing keeps the vector's capacity, so the next pass can fill it without allocating.
  p.StreamOut.clear();
  p.StreamOutCount = 0;
  SendTo(p.Id, packet, kStreamChannel, false);
}

// --- Tick -------------------------------------------------------------------------------

void ServerCore::Tick(uint64_t nowMs) {
  FlushStreams(nowMs);
  SendListingChanges(nowMs);
}

void ServerCore::FlushStreams(uint64_t nowMs) {
  m_nowMs = std::max(m_nowMs, nowMs);
  // Only the peers something was queued for: the rest cost nothing here.
  for (PeerId id : m_streamPending) {
    // The list holds ids and not pointers, so a peer that has disconnected since is just not
    // found.
    auto it = m_peers.find(id);
    if (it == m_peers.end()) continue;
    it->second->StreamQueued = false;
    FlushStreams(*it->second);
  }
  m_streamPending.clear();
}

void ServerCore::SendListingChanges(uint64_t nowMs) {
  m_nowMs = std::max(m_nowMs, nowMs);
  // Saves walking all the rooms when nothing has changed.
  if (m_listingDirty || !m_removedListings.empty() || !m_remoteListingOut.empty() || !m_directoryRemoved.empty())
    SendRoomListDeltas();
}

void ServerCore::SendRoomListDeltas() {
  EvRoomList list;
  // Removals go first: if a room closed and was made again under the same id within one pass, the
  // new listing has to come last. The directory gets them in the same order.
  for (const auto& id : m_removedListings) {
    list.Rooms.push_back(RemovalOf(id));
  }
  m_removedListings.clear();
  if (m_publish) {
    for (const auto& id : m_directoryRemoved) m_publish(RemovalOf(id));
  }
  m_directoryRemoved.clear();
  for (auto& info : m_remoteListingOut) list.Rooms.push_back(std::move(info));
  m_remoteListingOut.clear();
  for (auto& [id, room] : m_rooms) {
    if (!room->ListingDirty) continue;
    room->ListingDirty = false;
    // The directory holds every room with its flags, so a hidden room can
    // still be joined by id from another node.
    if (m_publish) m_publish(room->Listing());
    const bool joinable = room->Joinable();
    if (joinable) {
      // A changed room that can be joined is sent as a whole entry. One that cannot is reported as
      // removed, without properties, and only if the lobby was shown it.
      list.Rooms.push_back(room->Listing());
    } else if (room->Listed) {
      RoomInfo hidden = room->Listing();
      hidden.Properties = {};
      hidden.Removed = true;
      list.Rooms.push_back(std::move(hidden));
    }
    room->Listed = joinable;
  }
  m_listingDirty = false;
  if (list.Rooms.empty()) return;

  m_scratchPeers.clear();
  for (const auto& [id, peer] : m_peers)
    if (peer->InLobby && !peer->Closing) m_scratchPeers.push_back(id);
  // Nothing is lost when the lobby is empty: whoever joins it later gets the full list first.
  if (m_scratchPeers.empty()) return;
  const std::vector<PeerId> lobby = m_scratchPeers;
  for (std::size_t from = 0; from < list.Rooms.size(); from += 64) {
    EvRoomList chunk;
    const std::size_t to = std::min(list.Rooms.size(), from + 64);
    chunk.Rooms.assign(list.Rooms.begin() + from, list.Rooms.begin() + to);
    SendList(lobby, Pack(chunk), kReliableChannel, true);
  }
}

// --- Sending ------------------------------------------------------------------------------

void ServerCore::SendList(std::span<const PeerId> to, const Packet& packet, uint8_t channel, bool reliable) {
  if (to.empty()) return;
  // Counted per receiver: 100 bytes sent to three peers are 3 messages and 300 bytes. Every send
  // of this class ends here, so the totals are complete.
  m_metrics.MessagesOut += to.size();
  m_metrics.BytesOut += uint64_t(packet.size()) * to.size();
  m_transport.Send(to, channel, reliable, packet);
}

void ServerCore::SendTo(PeerId to, const Packet& packet, uint8_t channel, bool reliable) {
  // The span points at the parameter itself and is good only during this call.
  SendList(std::span<const PeerId>(&to, 1), packet, channel, reliable);
}

// Inactive actors are skipped, as they have no peer to send to. No actor has the number 0, so an
// exceptActor of 0 leaves nobody out.
void ServerCore::SendToRoom(Room& room, const Packet& packet, int32_t exceptActor, uint8_t channel, bool reliable) {
  m_scratchPeers.clear();
  for (const auto& a : room.Actors)
    if (a.Nr != exceptActor && !a.Inactive) m_scratchPeers.push_back(a.Peer);
  SendList(m_scratchPeers, packet, channel, reliable);
}

}  // namespace zb::server

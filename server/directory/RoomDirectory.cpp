/*
 * Shares this node's rooms and load with other nodes through Redis and reports theirs back. One
 * thread, Run, works both Redis connections; room changes and claims wait for it in mutex-guarded
 * containers, an eventfd wakes it, and a second one announces the DirectoryUpdate batches that
 * TakeUpdates collects. A node is an expiring key with its address and load plus a hash of its
 * rooms, and changes are also published on a shared channel. Connecting means subscribing, then
 * registering, then taking a snapshot; after a failure both connections are dropped and a later
 * attempt registers again from m_localRooms.
 */
#include "server/directory/RoomDirectory.h"

#include "net/protocol/MessageCodec.h"
#include "server/Server.h"

#include <hiredis.h>
#include <poll.h>
#include <spdlog/spdlog.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <random>

namespace zb::server {

using namespace zb::net;

namespace {

/// Kinds of message on the directory channel: [u8 kind][string node id][body].
enum class Wire : uint8_t { Beat = 1, Room = 2, Leave = 3 };

/// Bounds for what other nodes write: a node is trusted with the secret,
/// but a directory entry is still checked before it reaches a lobby.
/// One lasting object: a ByteReader keeps a reference to its limits.
const CodecLimits& EntryLimits() {
  static const CodecLimits limits = [] {
    CodecLimits l;
    l.MaxMessageBytes = 64 * 1024;
    return l;
  }();
  return limits;
}

std::string RandomId() {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::random_device rd;
  std::string id;
  for (int i = 0; i < 16; ++i) id.push_back(kDigits[rd() % 16]);
  return id;
}

void WriteNode(ByteWriter& w, const NodeInfo& n) {
  w.Str(n.Host);
  w.U16(n.Port);
  w.U16(n.WebSocketPort);
  w.U32(n.Players);
  w.U32(n.Rooms);
  w.U32(n.Capacity);
}

// The fields are read in WriteNode's order, and that order is the whole format, so both functions
// must change together. On false, n may be left half filled.
bool ReadNode(ByteReader& r, NodeInfo& n) {
  return r.Str(n.Host) && r.U16(n.Port) && r.U16(n.WebSocketPort) && r.U32(n.Players) && r.U32(n.Rooms) &&
         r.U32(n.Capacity);
}

std::string Bytes(const std::vector<uint8_t>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size());
}

/// Frees a reply and tells whether it was not an error.
bool Good(redisReply* r, spdlog::level::level_enum level = spdlog::level::warn) {
  // A null reply means that the connection itself failed, so there is no text to log and nothing
  // to free. The pointer is dead after this call, so callers read the type or value first.
  const bool ok = r && r->type != REDIS_REPLY_ERROR;
  if (r && !ok) spdlog::log(level, "directory: Redis said \"{}\"", std::string(r->str, r->len));
  if (r) freeReplyObject(r);
  return ok;
}

/// Reads the replies of `n` appended commands; false if any failed.
bool Replies(redisContext* c, int n) {
  bool ok = true;
  for (int i = 0; i < n; ++i) {
    void* reply = nullptr;
    if (redisGetReply(c, &reply) != REDIS_OK) return false;
    // Good comes first in the expression so that it frees the reply even after an earlier error.
    // The loop goes on because an unread reply would be taken for the answer to the next command.
    ok = Good(static_cast<redisReply*>(reply)) && ok;
  }
  return ok;
}

}  // namespace

std::string EncodeRoomEntry(const RoomInfo& info) {
  std::vector<uint8_t> out;
  ByteWriter w(out);
  detail::FieldWriter{w}.Write(info);
  return Bytes(out);
}

bool DecodeRoomEntry(const char* data, std::size_t size, RoomInfo& out) {
  const CodecLimits& limits = EntryLimits();
  if (size > limits.MaxMessageBytes) return false;
  ByteReader r(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data), size), limits);
  return detail::FieldReader{r}.Read(out) && r.AtEnd();
}

bool ParseDirectoryUrl(const std::string& url, DirectoryAddress& out, std::string& error) {
  const std::string scheme = "redis://";
  // The address is echoed only when it cannot carry a password.
  const std::string shown = url.find('@') == std::string::npos ? " (got \"" + url + "\")" : "";
  if (url.rfind("rediss://", 0) == 0) {
    error =
        "TLS to Redis (rediss://) is not supported by this build's Redis client; reach Redis over a private "
        "network or a TLS tunnel and use redis://";
    return false;
  }
  if (url.rfind(scheme, 0) != 0) {
    error = "the directory must be a redis://[USER@]HOST:PORT[/DB] address" + shown;
    return false;
  }
  std::string rest = url.substr(scheme.size());
  DirectoryAddress a;
  if (const auto at = rest.rfind('@'); at != std::string::npos) {
    a.User = rest.substr(0, at);
    rest = rest.substr(at + 1);
    if (a.User.find(':') != std::string::npos) {
      error = "the directory address must not hold the Redis password; put it in --directory-password-file";
      return false;
    }
    if (a.User.empty()) {
      error = "the directory address names an empty user";
      return false;
    }
  }
  if (const auto slash = rest.find('/'); slash != std::string::npos) {
    const std::string db = rest.substr(slash + 1);
    rest = rest.substr(0, slash);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(db.data(), db.data() + db.size(), value);
    if (db.empty() || ec != std::errc() || end != db.data() + db.size() || value > 15) {
      error = "the directory's database must be a number from 0 to 15 (got \"" + db + "\")";
      return false;
    }
    a.Db = value;
  }
  if (const auto colon = rest.rfind(':'); colon != std::string::npos) {
    const std::string port = rest.substr(colon + 1);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) {
      error = "the directory's port must be a number from 1 to 65535 (got \"" + port + "\")";
      return false;
    }
    a.Port = uint16_t(value);
    rest = rest.substr(0, colon);
  }
  if (rest.empty()) {
    error = "the directory address names no host" + shown;
    return false;
  }
  a.Host = rest;
  out = a;
  return true;
}

RoomDirectory::RoomDirectory(Settings settings) : m_settings(std::move(settings)) {
  if (m_settings.Self.Id.empty()) m_settings.Self.Id = RandomId();
}

// Joins the thread before closing the descriptors it polls. Stop(false) says no goodbye, so unless
// Stop(true) ran earlier the other nodes drop this one only when its key expires.
RoomDirectory::~RoomDirectory() {
  Stop(false);
  if (m_toThreadFd >= 0) close(m_toThreadFd);
  if (m_toMainFd >= 0) close(m_toMainFd);
}

bool RoomDirectory::Start(std::string& error) {
  if (m_thread.joinable()) return true;
  m_toThreadFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  m_toMainFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (m_toThreadFd < 0 || m_toMainFd < 0) {
    error = "cannot make the directory's wake-up descriptors";
    return false;
  }
  m_stop = false;
  m_thread = std::thread([this] { Run(); });
  spdlog::info("directory: node {} joins the cluster at redis://{}:{}/{}", m_settings.Self.Id, m_settings.Address.Host,
               m_settings.Address.Port, m_settings.Address.Db);
  return true;
}

void RoomDirectory::Stop(bool unregister) {
  if (!m_thread.joinable()) return;
  // Set before m_stop, so the thread finds the choice made once its loop ends. The write below
  // ends a poll that could otherwise sleep for up to a second.
  m_unregister = unregister;
  m_stop = true;
  const uint64_t one = 1;
  (void)!write(m_toThreadFd, &one, sizeof one);
  m_thread.join();
}

// Keyed by room id, so several changes to one room between two turns of the thread collapse into
// the newest.
void RoomDirectory::PutRoom(const RoomInfo& info) {
  {
    std::lock_guard lock(m_mutex);
    m_pendingRooms[info.Id] = info;
  }
  const uint64_t one = 1;
  (void)!write(m_toThreadFd, &one, sizeof one);
}

// The answer comes back later as a Claim update from TakeUpdates, also when Redis is unreachable.
void RoomDirectory::ClaimRoomId(const std::string& id) {
  {
    std::lock_guard lock(m_mutex);
    m_pendingClaims.push_back(id);
  }
  const uint64_t one = 1;
  (void)!write(m_toThreadFd, &one, sizeof one);
}

// Does not wake the thread; the next beat carries the new numbers.
void RoomDirectory::SetLoad(uint32_t players, uint32_t rooms) {
  m_players = players;
  m_rooms = rooms;
}

void RoomDirectory::TakeUpdates(std::vector<DirectoryUpdate>& out) {
  // The wake-up is reset before the updates are taken. The other way round, a batch posted in
  // between would have its signal wiped and would wait for the next one.
  uint64_t drained = 0;
  (void)!read(m_toMainFd, &drained, sizeof drained);
  std::lock_guard lock(m_mutex);
  if (out.empty())
    out.swap(m_updates);
  else
    std::move(m_updates.begin(), m_updates.end(), std::back_inserter(out)), m_updates.clear();
}

DirectoryCounters RoomDirectory::Counters() const {
  std::lock_guard lock(m_mutex);
  return m_counters;
}

// Takes no lock: m_outbox is filled and emptied on the directory thread, and WakeMain passes it on
// in batches.
void RoomDirectory::Emit(DirectoryUpdate update) { m_outbox.push_back(std::move(update)); }

namespace {
DirectoryUpdate Gone(const std::string& node) {
  DirectoryUpdate u;
  u.What = DirectoryUpdate::Kind::NodeGone;
  u.Node.Id = node;
  return u;
}
}  // namespace

void RoomDirectory::WakeMain() {
  if (m_outbox.empty()) return;
  {
    std::lock_guard lock(m_mutex);
    std::move(m_outbox.begin(), m_outbox.end(), std::back_inserter(m_updates));
  }
  m_outbox.clear();
  const uint64_t one = 1;
  (void)!write(m_toMainFd, &one, sizeof one);
}

// --- The directory thread ---------------------------------------------------------

void RoomDirectory::Run() {
  uint64_t nextConnectMs = 0;
  uint64_t nextBeatMs = 0;
  uint64_t nextCheckMs = 0;
  // A silent node's key is looked at this often, so a dead node leaves the
  // lobbies soon after its key expires rather than up to a beat later.
  constexpr uint64_t kCheckMs = 250;
  std::unordered_map<std::string, RoomInfo> changes;
  std::vector<std::string> claims;
  // One turn connects if that is due, sleeps until a deadline or wake-up, collects pending work,
  // then handles claims, room changes, the subscription, the beat and the expiry check. Once ok
  // turns false the remaining Redis steps are skipped and the turn ends in a single Disconnect.
  while (!m_stop) {
    const uint64_t now = MonotonicMs();
    if (!m_cmd && now >= nextConnectMs) {
      if (Connect()) {
        // Queued before the snapshot's updates, so the receiver sees Connected first and the nodes
        // and rooms after it.
        Emit({DirectoryUpdate::Kind::Connected, {}, {}});
        if (Register() && Snapshot()) {
          m_connected = true;
          nextBeatMs = MonotonicMs() + m_settings.RenewMs;
          std::lock_guard lock(m_mutex);
          ++m_counters.Registrations;
        } else {
          Disconnect();
        }
      }
      if (!m_cmd) nextConnectMs = now + m_settings.RetryMs;
      WakeMain();
    }
    pollfd fds[2] = {{m_toThreadFd, POLLIN, 0}, {m_sub ? m_sub->fd : -1, POLLIN, 0}};
    // While connected the next beat or check sets the deadline, otherwise the next connection
    // attempt. With due at 5200 and the clock at 5000 the wait is 200 ms; a deadline already past
    // gives 0 instead of wrapping around.
    const uint64_t due = m_cmd ? std::min(nextBeatMs, nextCheckMs) : nextConnectMs;
    const uint64_t t = MonotonicMs();
    poll(fds, 2, int(std::min<uint64_t>(due > t ? due - t : 0, 1000)));
    if (fds[0].revents) {
      uint64_t drained = 0;
      (void)!read(m_toThreadFd, &drained, sizeof drained);
    }
    {
      std::lock_guard lock(m_mutex);
      changes.swap(m_pendingRooms);
      claims.swap(m_pendingClaims);
    }
    bool ok = true;
    if (!claims.empty()) {
      ok = Claim(claims);
      claims.clear();
    }
    if (!changes.empty()) {
      // Kept whether or not Redis is there: re-registration writes them all.
      for (const auto& [id, info] : changes) {
        if (info.Removed)
          m_localRooms.erase(id);
        else
          m_localRooms[id] = EncodeRoomEntry(info);
      }
      // A skipped or failed flush loses no live room: m_localRooms is already up to date, and
      // Register writes it out on the next connection.
      if (m_cmd && ok) ok = FlushRooms(changes);
      changes.clear();
    }
    if (ok && m_sub && (fds[1].revents & (POLLIN | POLLERR | POLLHUP))) ok = ReadSubscription();
    if (ok && m_cmd && MonotonicMs() >= nextBeatMs) {
      ok = Beat();
      nextBeatMs = MonotonicMs() + m_settings.RenewMs;
    }
    if (ok && m_cmd && MonotonicMs() >= nextCheckMs) {
      ok = CheckNodes(MonotonicMs());
      nextCheckMs = MonotonicMs() + kCheckMs;
    }
    if (!ok) {
      spdlog::warn("directory: lost Redis; this node keeps its rooms and registers again when it returns");
      Disconnect();
      Emit({DirectoryUpdate::Kind::Lost, {}, {}});
      nextConnectMs = MonotonicMs() + m_settings.RetryMs;
    }
    WakeMain();
  }
  // A goodbye needs a live connection. The keys are deleted before the message goes out, so a node
  // that hears Leave and looks again finds nothing.
  if (m_cmd && m_unregister) {
    std::string leave(1, char(Wire::Leave));
    {
      std::vector<uint8_t> body;
      ByteWriter w(body);
      w.Str(m_settings.Self.Id);
      leave += Bytes(body);
    }
    const std::string node = NodeKey(m_settings.Self.Id), rooms = RoomsKey(m_settings.Self.Id), ch = Channel();
    redisAppendCommand(m_cmd, "DEL %b %b", node.data(), node.size(), rooms.data(), rooms.size());
    redisAppendCommand(m_cmd, "PUBLISH %b %b", ch.data(), ch.size(), leave.data(), leave.size());
    Replies(m_cmd, 2);
  }
  Disconnect();
}

bool RoomDirectory::Connect() {
  const timeval timeout{1, 0};
  // Why Redis turned the node away (a wrong password, say) is told once, not at every retry.
  const auto level = m_failedConnects == 0 ? spdlog::level::warn : spdlog::level::debug;
  // Opens one authenticated connection on the configured database, or returns null with nothing
  // left to free. It is called twice because a subscribed connection accepts hardly any other
  // commands.
  auto open = [&]() -> redisContext* {
    redisContext* c = redisConnectWithTimeout(m_settings.Address.Host.c_str(), m_settings.Address.Port, timeout);
    if (!c || c->err) {
      if (c) redisFree(c);
      return nullptr;
    }
    // The timeout given above covers connecting; this one bounds later reads and writes, so a
    // stalled Redis cannot hold the thread in one of them for good.
    redisSetTimeout(c, timeout);
    const std::string& user = m_settings.Address.User;
    const std::string& password = m_settings.Password;
    if (!password.empty()) {
      auto* r = static_cast<redisReply*>(
          user.empty() ? redisCommand(c, "AUTH %b", password.data(), password.size())
                       : redisCommand(c, "AUTH %b %b", user.data(), user.size(), password.data(), password.size()));
      if (!Good(r, level)) {
        redisFree(c);
        return nullptr;
      }
    }
    if (m_settings.Address.Db != 0 &&
        !Good(static_cast<redisReply*>(redisCommand(c, "SELECT %u", m_settings.Address.Db)), level)) {
      redisFree(c);
      return nullptr;
    }
    return c;
  };
  m_cmd = open();
  m_sub = m_cmd ? open() : nullptr;
  bool ok = m_sub != nullptr;
  if (ok) {
    // Subscribed before the snapshot is read, so no change falls between them.
    const std::string ch = Channel();
    auto* r = static_cast<redisReply*>(redisCommand(m_sub, "SUBSCRIBE %b", ch.data(), ch.size()));
    ok = Good(r, level);
  }
  if (!ok) {
    ++m_failedConnects;
    Disconnect();
    std::lock_guard lock(m_mutex);
    if (m_counters.Errors++ == 0 || !m_everConnected)
      spdlog::debug("directory: cannot reach Redis at {}:{}", m_settings.Address.Host, m_settings.Address.Port);
    return false;
  }
  if (!m_everConnected || !m_connected)
    spdlog::info("directory: connected to Redis, registering node {}", m_settings.Self.Id);
  m_everConnected = true;
  m_failedConnects = 0;
  return true;
}

// Clearing m_knownNodes lets the next snapshot start from nothing, and keeps CheckNodes from
// judging nodes by beats this node could not hear. It also works after a half-finished Connect,
// when either pointer may be null.
void RoomDirectory::Disconnect() {
  if (m_connected.exchange(false) || m_cmd) {
    std::lock_guard lock(m_mutex);
    if (m_cmd) ++m_counters.Errors;
  }
  if (m_cmd) redisFree(m_cmd);
  if (m_sub) redisFree(m_sub);
  m_cmd = m_sub = nullptr;
  m_knownNodes.clear();
}

std::string RoomDirectory::BeatPayload() const {
  NodeInfo self = m_settings.Self;
  self.Players = m_players;
  self.Rooms = m_rooms;
  std::vector<uint8_t> out;
  ByteWriter w(out);
  WriteNode(w, self);
  return Bytes(out);
}

// Rewrites this node's whole presence: DEL removes what an earlier connection left in the hash,
// then the entries of m_localRooms go in. The commands are pipelined, so n must match the number
// appended: three rooms give 2 + 3 + 1 = 6 replies. Without rooms there is no hash, and PEXPIRE
// answers 0, which is not an error.
bool RoomDirectory::Register() {
  const std::string node = NodeKey(m_settings.Self.Id), rooms = RoomsKey(m_settings.Self.Id);
  const std::string beat = BeatPayload();
  int n = 0;
  redisAppendCommand(m_cmd, "SET %b %b PX %u", node.data(), node.size(), beat.data(), beat.size(),
                     m_settings.NodeTtlMs);
  redisAppendCommand(m_cmd, "DEL %b", rooms.data(), rooms.size());
  n += 2;
  for (const auto& [id, entry] : m_localRooms) {
    redisAppendCommand(m_cmd, "HSET %b %b %b", rooms.data(), rooms.size(), id.data(), id.size(), entry.data(),
                       entry.size());
    ++n;
  }
  redisAppendCommand(m_cmd, "PEXPIRE %b %u", rooms.data(), rooms.size(), m_settings.NodeTtlMs);
  ++n;
  if (!Replies(m_cmd, n)) return false;
  // The others learn of the (re)registered node from its first beat and
  // read its rooms then; its room messages from here on are changes.
  return Beat();
}

bool RoomDirectory::Snapshot() {
  const std::string pattern = NodeKey("*");
  std::string cursor = "0";
  std::vector<std::string> ids;
  // SCAN hands out keys in pages and is finished when its cursor returns to "0". A page may be
  // empty before that, and a key may come up twice, which merely repeats its updates. The bound
  // ends a scan that would go on and on.
  for (int rounds = 0; rounds < 10000; ++rounds) {
    auto* r = static_cast<redisReply*>(redisCommand(m_cmd, "SCAN %b MATCH %b COUNT 200", cursor.data(), cursor.size(),
                                                    pattern.data(), pattern.size()));
    if (!r || r->type != REDIS_REPLY_ARRAY || r->elements != 2) return Good(r) && false;
    cursor.assign(r->element[0]->str, r->element[0]->len);
    const redisReply* keys = r->element[1];
    // Relies on NodeKey putting the id last, so that cutting this length off a key leaves the id.
    const std::size_t prefix = NodeKey("").size();
    for (std::size_t i = 0; i < keys->elements; ++i) {
      std::string key(keys->element[i]->str, keys->element[i]->len);
      if (key.size() > prefix) ids.push_back(key.substr(prefix));
    }
    freeReplyObject(r);
    if (cursor == "0") break;
  }
  for (const auto& id : ids)
    if (id != m_settings.Self.Id && !SnapshotNode(id)) return false;
  return true;
}

// Returns false only for a failed or refused command. A node that has vanished or cannot be
// decoded is skipped with true, so one bad entry does not cost the connection. The Node update is
// queued ahead of its rooms, so the receiver knows the node first.
bool RoomDirectory::SnapshotNode(const std::string& id) {
  const std::string node = NodeKey(id), rooms = RoomsKey(id);
  auto* r = static_cast<redisReply*>(redisCommand(m_cmd, "GET %b", node.data(), node.size()));
  if (!r || r->type == REDIS_REPLY_ERROR) return Good(r);
  DirectoryUpdate up;
  up.What = DirectoryUpdate::Kind::Node;
  up.Node.Id = id;
  bool known = false;
  if (r->type == REDIS_REPLY_STRING) {
    ByteReader rd(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(r->str), r->len), EntryLimits());
    known = ReadNode(rd, up.Node) && rd.AtEnd();
  }
  freeReplyObject(r);
  if (!known) return true;  // expired between the scan and now, or not ours to read
  m_knownNodes[id] = MonotonicMs();
  Emit(up);
  r = static_cast<redisReply*>(redisCommand(m_cmd, "HGETALL %b", rooms.data(), rooms.size()));
  if (!r || r->type != REDIS_REPLY_ARRAY) return Good(r);
  for (std::size_t i = 0; i + 1 < r->elements; i += 2) {
    DirectoryUpdate room;
    room.What = DirectoryUpdate::Kind::Room;
    room.Node.Id = id;
    if (DecodeRoomEntry(r->element[i + 1]->str, r->element[i + 1]->len, room.Room) && !room.Room.Removed)
      Emit(std::move(room));
  }
  freeReplyObject(r);
  return true;
}

// Writes each change twice: the hash serves nodes that take a snapshot later, the message those
// listening now. A removal is published as an entry with Removed set.
bool RoomDirectory::FlushRooms(std::unordered_map<std::string, RoomInfo>& changes) {
  const std::string rooms = RoomsKey(m_settings.Self.Id), ch = Channel();
  std::vector<uint8_t> head;
  {
    ByteWriter w(head);
    w.U8(uint8_t(Wire::Room));
    w.Str(m_settings.Self.Id);
  }
  int n = 0;
  for (const auto& [id, info] : changes) {
    const std::string entry = EncodeRoomEntry(info);
    // erase is reached only for a removal, and its result tells whether this node won the id in
    // Redis. An id granted while Redis was away has no claim key of ours to release.
    if (info.Removed && m_claimed.erase(id)) {
      // The id is free again at once, unless the claim expired and another node took it since.
      static constexpr const char* kRelease =
          "if redis.call('GET', KEYS[1]) == ARGV[1] then return redis.call('DEL', KEYS[1]) end return 0";
      const std::string key = ClaimKey(id);
      const std::string& self = m_settings.Self.Id;
      redisAppendCommand(m_cmd, "EVAL %s 1 %b %b", kRelease, key.data(), key.size(), self.data(), self.size());
      ++n;
    }
    if (info.Removed)
      redisAppendCommand(m_cmd, "HDEL %b %b", rooms.data(), rooms.size(), id.data(), id.size());
    else
      redisAppendCommand(m_cmd, "HSET %b %b %b", rooms.data(), rooms.size(), id.data(), id.size(), entry.data(),
                         entry.size());
    const std::string message = Bytes(head) + entry;
    redisAppendCommand(m_cmd, "PUBLISH %b %b", ch.data(), ch.size(), message.data(), message.size());
    n += 2;
  }
  // A hash that was empty (and so gone) comes back without its expiry.
  redisAppendCommand(m_cmd, "PEXPIRE %b %u", rooms.data(), rooms.size(), m_settings.NodeTtlMs);
  return Replies(m_cmd, n + 1);
}

// The SETs go out together and their replies arrive in the same order, so answered is both a count
// and the index of the id being settled. Each id gets exactly one Claim update, even if the
// connection breaks halfway: the last loop grants whatever is left.
bool RoomDirectory::Claim(const std::vector<std::string>& ids) {
  auto answer = [&](const std::string& id, bool won) {
    DirectoryUpdate u;
    u.What = DirectoryUpdate::Kind::Claim;
    u.Room.Id = id;
    u.Won = won;
    Emit(std::move(u));
  };
  std::size_t answered = 0;
  bool ok = true;
  if (m_cmd) {
    // SET NX: of two nodes claiming one id at the same instant, exactly one gets it.
    const std::string& self = m_settings.Self.Id;
    for (const auto& id : ids) {
      const std::string key = ClaimKey(id);
      redisAppendCommand(m_cmd, "SET %b %b NX PX %u", key.data(), key.size(), self.data(), self.size(), kClaimMs);
    }
    for (; answered < ids.size(); ++answered) {
      void* raw = nullptr;
      if (redisGetReply(m_cmd, &raw) != REDIS_OK) {
        ok = false;
        break;
      }
      auto* reply = static_cast<redisReply*>(raw);
      // SET NX answers with a status when it set the key and with nil when the key was there
      // already. Both are read before Good, which frees the reply.
      const bool won = reply && reply->type == REDIS_REPLY_STATUS;
      const bool taken = reply && reply->type == REDIS_REPLY_NIL;
      if (!Good(reply)) {
        ok = false;
        break;
      }
      if (won) m_claimed.insert(ids[answered]);
      answer(ids[answered], won || !taken);
    }
  }
  // Without Redis the node works alone: the id is its own.
  for (; answered < ids.size(); ++answered) answer(ids[answered], true);
  return ok;
}

// Renews both expiries and tells the listeners in one round trip. NodeTtlMs has to be longer than
// RenewMs, or the key would lapse between beats and other nodes could take this one for dead.
bool RoomDirectory::Beat() {
  const std::string node = NodeKey(m_settings.Self.Id), rooms = RoomsKey(m_settings.Self.Id), ch = Channel();
  const std::string beat = BeatPayload();
  std::vector<uint8_t> message;
  {
    ByteWriter w(message);
    w.U8(uint8_t(Wire::Beat));
    w.Str(m_settings.Self.Id);
  }
  const std::string published = Bytes(message) + beat;
  redisAppendCommand(m_cmd, "SET %b %b PX %u", node.data(), node.size(), beat.data(), beat.size(),
                     m_settings.NodeTtlMs);
  redisAppendCommand(m_cmd, "PEXPIRE %b %u", rooms.data(), rooms.size(), m_settings.NodeTtlMs);
  redisAppendCommand(m_cmd, "PUBLISH %b %b", ch.data(), ch.size(), published.data(), published.size());
  return Replies(m_cmd, 3);
}

bool RoomDirectory::CheckNodes(uint64_t nowMs) {
  // Nodes whose beats stopped: gone once their key has expired.
  for (auto it = m_knownNodes.begin(); it != m_knownNodes.end();) {
    // A node counts as silent after one and a half beats: with RenewMs at 2000, after 3000 ms.
    // Until then no EXISTS is spent on it. std::min keeps the unsigned difference from wrapping if
    // the beat is later than nowMs.
    if (nowMs - std::min(nowMs, it->second) <= m_settings.RenewMs + m_settings.RenewMs / 2) {
      ++it;
      continue;
    }
    const std::string key = NodeKey(it->first);
    auto* r = static_cast<redisReply*>(redisCommand(m_cmd, "EXISTS %b", key.data(), key.size()));
    if (!r || r->type != REDIS_REPLY_INTEGER) return Good(r);
    const bool alive = r->integer != 0;
    freeReplyObject(r);
    if (alive) {
      // The time of its last beat stays as it is, so the node is asked about at each check until
      // it beats again or its key is gone.
      ++it;
      continue;
    }
    spdlog::info("directory: node {} dropped out (its key expired)", it->first);
    Emit(Gone(it->first));
    it = m_knownNodes.erase(it);
  }
  return true;
}

bool RoomDirectory::ReadSubscription() {
  if (redisBufferRead(m_sub) != REDIS_OK) return false;
  // One read can bring several messages or only part of one. A null reply means that no complete
  // one is left; the part stays in the reader for the next call.
  for (int i = 0; i < 100000; ++i) {
    void* reply = nullptr;
    if (redisGetReplyFromReader(m_sub, &reply) != REDIS_OK) return false;
    if (!reply) return true;
    auto* r = static_cast<redisReply*>(reply);
    if (r->type == REDIS_REPLY_ARRAY && r->elements == 3 && r->element[0]->type == REDIS_REPLY_STRING &&
        std::string_view(r->element[0]->str, r->element[0]->len) == "message" &&
        r->element[2]->type == REDIS_REPLY_STRING)
      HandleMessage(r->element[2]->str, r->element[2]->len);
    freeReplyObject(r);
  }
  return true;
}

// Messages that are malformed, name no node or have an unknown kind are ignored and do not fail
// the connection. A node also receives what it publishes itself, so its own id is filtered out
// here.
void RoomDirectory::HandleMessage(const char* data, std::size_t size) {
  ByteReader r(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data), size), EntryLimits());
  uint8_t kind = 0;
  std::string node;
  if (size > EntryLimits().MaxMessageBytes || !r.U8(kind) || !r.Str(node) || node.empty() || node == m_settings.Self.Id)
    return;
  switch (Wire(kind)) {
    case Wire::Beat: {
      DirectoryUpdate up;
      up.What = DirectoryUpdate::Kind::Node;
      if (!ReadNode(r, up.Node) || !r.AtEnd()) return;
      up.Node.Id = node;
      const bool isNew = !m_knownNodes.count(node);
      m_knownNodes[node] = MonotonicMs();
      if (isNew) {
        // A node that (re)registered: its rooms are in its hash already.
        spdlog::info("directory: node {} at {}:{} joined", node, up.Node.Host, up.Node.Port);
        // Queues the Node update itself, along with the rooms, so up is not emitted on this path.
        SnapshotNode(node);
      } else {
        Emit(std::move(up));
      }
      break;
    }
    case Wire::Room: {
      DirectoryUpdate up;
      up.What = DirectoryUpdate::Kind::Room;
      up.Node.Id = node;
      std::size_t at = r.Position();
      if (!DecodeRoomEntry(data + at, size - at, up.Room)) return;
      Emit(std::move(up));
      break;
    }
    case Wire::Leave:
      spdlog::info("directory: node {} left", node);
      // Forgotten here so that CheckNodes does not report the node gone a second time, and a later
      // beat from it counts as a new arrival.
      m_knownNodes.erase(node);
      Emit(Gone(node));
      break;
  }
}

}  // namespace zb::server

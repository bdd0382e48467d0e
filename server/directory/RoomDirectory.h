#pragma once
// This node's link to the room directory that the nodes of a cluster share
// in Redis. Every Redis call happens on the directory's own thread, so the
// relay loop never waits for Redis: the loop hands over changes of its own
// rooms (PutRoom) and takes what other nodes changed (TakeUpdates) when
// WakeFd() turns readable.
//
// In Redis (every key under the prefix, "zembrolt:" by default):
//   node:<id>   this node's address and load, expiring after NodeTtlMs and
//               renewed every RenewMs;
//   rooms:<id>  a hash of this node's rooms (room id -> encoded listing),
//               expiring with the node;
//   directory   the pub/sub channel on which nodes announce beats, room
//               changes and a clean leave;
//   roomid:<id> the node that claimed a room id its player chose (SET NX,
//               for kClaimMs, deleted with the room).
// A node that stops renewing (killed, cut off) drops out when its key
// expires: the other nodes check the key of a node whose beats stopped.

#include "net/protocol/Messages.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct redisContext;

namespace zb::server {

struct DirectoryAddress {
  std::string User;  ///< Redis ACL user; empty: the default user
  std::string Host = "127.0.0.1";
  uint16_t Port = 6379;
  uint32_t Db = 0;
};
/// Reads "redis://[USER@]HOST:PORT[/DB]" (the port defaults to 6379); false
/// with a reason. A password in the address is refused (it belongs in a
/// file), and so is rediss:// (the Redis client library here has no TLS).
bool ParseDirectoryUrl(const std::string& url, DirectoryAddress& out, std::string& error);

struct NodeInfo {
  std::string Id;
  std::string Host;            ///< the public address players reach it at
  uint16_t Port = 0;           ///< UDP game port
  uint16_t WebSocketPort = 0;  ///< 0: no WebSocket players
  uint32_t Players = 0;        ///< actors in its rooms
  uint32_t Rooms = 0;
  uint32_t Capacity = 0;  ///< players it takes before it sends new rooms elsewhere; 0: no limit
  bool operator==(const NodeInfo&) const = default;
};

struct DirectoryUpdate {
  enum class Kind : uint8_t {
    Connected,  ///< (re)registered: what this node knew of the others is replaced by what follows
    Lost,       ///< Redis is gone: the other nodes' rooms can no longer be followed
    Node,       ///< a node's address or load (Node)
    NodeGone,   ///< a node left or its key expired (Node.Id)
    Room,       ///< a room of node Node.Id changed (Room; Removed: deleted)
    Claim,      ///< the answer to ClaimRoomId(Room.Id); Won: the id is this node's
  };
  Kind What = Kind::Room;
  NodeInfo Node;
  net::RoomInfo Room;
  bool Won = false;
};

struct DirectoryCounters {
  uint64_t Errors = 0;         ///< failed connections and commands
  uint64_t Registrations = 0;  ///< times this node (re)registered
};

class RoomDirectory {
 public:
  struct Settings {
    DirectoryAddress Address;
    std::string KeyPrefix = "zembrolt:";
    std::string Password;       ///< sent with AUTH on every connection; empty: none
    NodeInfo Self;              ///< Id: generated when empty
    uint32_t NodeTtlMs = 3000;  ///< life of the node key between renewals
    uint32_t RenewMs = 1000;    ///< beat and renewal interval
    uint32_t RetryMs = 1000;    ///< wait between attempts to reach Redis
  };

  explicit RoomDirectory(Settings settings);
  ~RoomDirectory();
  RoomDirectory(const RoomDirectory&) = delete;
  RoomDirectory& operator=(const RoomDirectory&) = delete;

  /// Starts the thread (which connects, and keeps trying while Redis is away).
  bool Start(std::string& error);
  /// Stops the thread; with unregister, removes this node from the directory first.
  void Stop(bool unregister);

  // --- Main thread -----------------------------------------------------------
  /// A local room's listing changed (Removed: it is gone). Coalesced per room.
  void PutRoom(const net::RoomInfo& info);
  void SetLoad(uint32_t players, uint32_t rooms);
  /// Asks for a room id the player chose, atomically across the cluster; a
  /// Claim update answers (Won also when Redis cannot be reached: the node
  /// then works alone). A won id is given back when its room is removed.
  void ClaimRoomId(const std::string& id);
  static constexpr uint32_t kClaimMs = 10000;  ///< a claim outlives the spreading of the room's listing
  /// Appends what the other nodes changed since the last call.
  void TakeUpdates(std::vector<DirectoryUpdate>& out);
  /// Readable while updates wait (TakeUpdates empties it).
  int WakeFd() const { return m_toMainFd; }
  const std::string& NodeId() const { return m_settings.Self.Id; }
  bool Connected() const { return m_connected.load(); }
  DirectoryCounters Counters() const;

 private:
  void Run();
  bool Connect();
  void Disconnect();
  bool Register();
  bool Snapshot();
  bool SnapshotNode(const std::string& id);
  bool FlushRooms(std::unordered_map<std::string, net::RoomInfo>& changes);
  bool Claim(const std::vector<std::string>& ids);
  bool ReadSubscription();
  bool Beat();
  bool CheckNodes(uint64_t nowMs);
  void HandleMessage(const char* data, std::size_t size);
  void Emit(DirectoryUpdate update);
  void WakeMain();
  std::string BeatPayload() const;
  std::string NodeKey(const std::string& id) const { return m_settings.KeyPrefix + "node:" + id; }
  std::string RoomsKey(const std::string& id) const { return m_settings.KeyPrefix + "rooms:" + id; }
  std::string Channel() const { return m_settings.KeyPrefix + "directory"; }
  std::string ClaimKey(const std::string& room) const { return m_settings.KeyPrefix + "roomid:" + room; }

  Settings m_settings;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_unregister{false};
  std::atomic<bool> m_connected{false};
  std::atomic<uint32_t> m_players{0};
  std::atomic<uint32_t> m_rooms{0};
  int m_toThreadFd = -1;
  int m_toMainFd = -1;

  mutable std::mutex m_mutex;  ///< guards the three below
  std::unordered_map<std::string, net::RoomInfo> m_pendingRooms;
  std::vector<std::string> m_pendingClaims;
  std::vector<DirectoryUpdate> m_updates;
  DirectoryCounters m_counters;

  // Directory thread only.
  redisContext* m_cmd = nullptr;
  redisContext* m_sub = nullptr;
  std::unordered_map<std::string, std::string> m_localRooms;  ///< id -> encoded listing, for re-registration
  std::unordered_map<std::string, uint64_t> m_knownNodes;     ///< id -> ms of its last beat
  std::unordered_set<std::string> m_claimed;                  ///< room ids this node holds a claim on
  std::vector<DirectoryUpdate> m_outbox;
  bool m_everConnected = false;
  uint32_t m_failedConnects = 0;  ///< attempts in a row that did not connect
};

/// The listing and node records as they travel through Redis.
std::string EncodeRoomEntry(const net::RoomInfo& info);
bool DecodeRoomEntry(const char* data, std::size_t size, net::RoomInfo& out);

}  // namespace zb::server

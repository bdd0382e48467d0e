#pragma once
// The room server's rules, with no socket in sight: peers come and go, their
// packets arrive, and the core answers through a ServerTransport. Server wraps
// it around an ENet host; the fuzz target drives it directly.
//
// Everything runs on one thread; time comes in as a millisecond count so the
// rules (rate limits, strikes) replay exactly in tests.

#include "server/Room.h"
#include "server/ServerConfig.h"
#include "server/ServerMetrics.h"
#include "server/TokenBucket.h"
#include "server/directory/ClusterTicket.h"
#include "server/directory/RoomDirectory.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace zb::server {

/// Where the core's packets go. One call per packet, for any number of
/// recipients, so an ENet implementation can share one packet between them.
class ServerTransport {
 public:
  virtual ~ServerTransport() = default;
  virtual void Send(std::span<const PeerId> to, uint8_t channel, bool reliable, std::span<const uint8_t> bytes) = 0;
  /// Sends what is queued, then closes the connection with the reason.
  virtual void Disconnect(PeerId peer, net::DisconnectReason reason) = 0;
};

class ServerCore {
 public:
  ServerCore(const ServerConfig& config, ServerTransport& transport, ServerMetrics& metrics);
  ~ServerCore();
  ServerCore(const ServerCore&) = delete;
  ServerCore& operator=(const ServerCore&) = delete;

  /// A new connection from "ip:port" (or any text whose part before the
  /// last ':' names the host). Beyond MaxConnectionsPerAddress from one host
  /// the core closes it at once (reason "server full") and logs it.
  void OnConnect(PeerId peer, std::string address, uint64_t nowMs);
  /// The connection is gone. `clientLeft`: the client said goodbye (its
  /// actor leaves the room); otherwise the connection dropped, and in a room
  /// with a PlayerTtl the actor stays as inactive until it rejoins or the
  /// time runs out.
  void OnDisconnect(PeerId peer, bool clientLeft = false);
  void OnReceive(PeerId peer, uint8_t channel, std::span<const uint8_t> packet, uint64_t nowMs);
  /// Relays the stream entries queued since the last flush (one datagram or
  /// a few per recipient) and the room-list changes: FlushStreams then
  /// SendListingChanges.
  void Tick(uint64_t nowMs);
  /// Sends each recipient the stream entries queued for it since the last
  /// call; visits only recipients with something queued.
  void FlushStreams(uint64_t nowMs);
  /// Tells the lobby about rooms that changed since the last call.
  void SendListingChanges(uint64_t nowMs);
  /// True when stream entries wait for FlushStreams.
  bool HasQueuedStreams() const { return !m_streamPending.empty(); }
  /// Time-outs and bookkeeping: closes connections that did not say Hello
  /// within HelloTimeoutMs, lets inactive actors whose time ran out leave, writes the "suppressed" summaries of
  /// rate-limited log lines and forgets idle addresses. Cheap; call it every service round.
  void Housekeep(uint64_t nowMs);
  /// When Housekeep next has something to do (UINT64_MAX: nothing).
  uint64_t NextHousekeepMs() const;

  std::size_t RoomCount() const { return m_rooms.size(); }
  std::size_t PeerCount() const { return m_peers.size(); }
  std::size_t PlayersInRooms() const;
  /// Actors whose connection dropped and whose place is still kept.
  std::size_t InactivePlayers() const;
  const Room* FindRoom(const std::string& id) const;
  /// Encoded bytes of every room's live instantiations.
  std::size_t CachedBytes() const;
  /// Hosts the core still remembers (connections, open rooms or recent guesses).
  std::size_t TrackedAddresses() const { return m_addresses.size(); }

  // --- Cluster -----------------------------------------------------------
  /// Makes this core one node of a cluster: its lobby lists the rooms of
  /// every node (ApplyDirectory feeds them in), joins of rooms on other nodes
  /// are redirected there with a ticket signed by config.Cluster.Secret, and
  /// every change of a local room's listing goes to `publish`. With `claim`,
  /// a room id the player chose is claimed in the directory first (another
  /// node may pick it at the same instant) and the room opens only when
  /// ApplyDirectory brings a won Claim; without it the room opens at once.
  void EnableCluster(std::function<void(const net::RoomInfo&)> publish,
                     std::function<void(const std::string&)> claim = {});
  bool ClusterEnabled() const { return bool(m_publish); }
  /// What the room directory learnt of the other nodes.
  void ApplyDirectory(const DirectoryUpdate& update);
  struct ClusterCounts {
    uint64_t JoinRedirects = 0;    ///< joins sent to the node that holds the room
    uint64_t CreateRedirects = 0;  ///< creates sent to a less loaded node
    uint64_t TicketsRefused = 0;   ///< forged, expired or reused tickets
  };
  const ClusterCounts& ClusterStats() const { return m_clusterCounts; }
  /// Other live nodes, by id.
  const std::unordered_map<std::string, NodeInfo>& Nodes() const { return m_nodes; }
  /// Rooms of other nodes this core knows, per node id.
  std::unordered_map<std::string, std::size_t> RemoteRoomsByNode() const;
  std::size_t RemoteRoomCount() const { return m_remoteRooms.size(); }

  /// Kinds of log lines that are rate-limited per address.
  enum class LogKind : uint8_t { Refusal, Malformed, Forbidden, Abuse, Connection, Count };

 private:
  struct Peer;
  struct AddressState;
  using Packet = std::vector<uint8_t>;

  // Dispatch of each operation (one per message type).
  void Handle(Peer& p, net::OpHello& m);
  void Handle(Peer& p, net::OpSetNickname& m);
  void Handle(Peer& p, net::OpJoinLobby& m);
  void Handle(Peer& p, net::OpLeaveLobby& m);
  void Handle(Peer& p, net::OpCreateRoom& m);
  /// Makes `room` (checked and built) live with `p` in it as its creator.
  void OpenRoom(Peer& p, std::unique_ptr<Room> room);
  /// The directory answered the claim of a chosen room id.
  void FinishCreate(const std::string& id, bool won);
  void Handle(Peer& p, net::OpJoinRoom& m);
  void Handle(Peer& p, net::OpLeaveRoom& m);
  void Handle(Peer& p, net::OpSetRoomProperties& m);
  void Handle(Peer& p, net::OpSetPlayerProperties& m);
  void Handle(Peer& p, net::OpInstantiate& m);
  void Handle(Peer& p, net::OpDestroy& m);
  void Handle(Peer& p, net::OpDeclareSceneViews& m);
  void Handle(Peer& p, net::OpRequestOwnership& m);
  void Handle(Peer& p, net::OpTransferOwnership& m);
  void Handle(Peer& p, net::OpRpc& m);
  void Handle(Peer& p, net::OpRaiseEvent& m);
  void Handle(Peer& p, net::OpStreamBatch& m);
  void Handle(Peer& p, net::OpKick& m);
  void Handle(Peer& p, net::OpSetRoomOptions& m);
  void Handle(Peer& p, net::OpJoinWithTicket& m);
  void Handle(Peer& p, net::OpRejoinRoom& m);
  void HandleStreamBatch(Peer& p, std::span<const uint8_t> packet);
  /// The checks and the entry of a join of a local room (op names the refusals).
  void JoinLocalRoom(Peer& p, const std::string& roomId, const std::string& passwordHash);
  /// Answers a join of a room on another node with a redirect; false when no node holds it.
  bool RedirectJoin(Peer& p, const std::string& roomId);
  /// The least loaded other node with spare capacity, or null.
  const NodeInfo* NodeForNewRoom() const;
  void ForgetRemoteRoom(const std::string& id);

  void Refuse(Peer& p, net::MsgType op, net::ErrorCode code, std::string message, int32_t ref = 0);
  void Strike(Peer& p, double weight, const char* what);
  void Drop(Peer& p, DropReason reason, double strike);
  /// Writes a line about a peer unless its address wrote too many of this
  /// kind lately; the next line that passes says how many were held back.
  void LogAbout(AddressState& a, LogKind kind, int level, const std::string& line);
  AddressState& AddressOf(const std::string& address);
  /// A password attempt on a locked room; false after refusing it (too many).
  bool TakePasswordAttempt(Peer& p, Room& room);
  void ForgetRoom(Room& room);

  void EnterRoom(Peer& p, Room& room, bool created);
  /// The room's state, a fresh rejoin token, then the cached instantiations.
  void SendJoinState(Peer& p, Room& room, bool created);
  /// Takes the connection out of its room. With `keepPlace` in a room that
  /// has a PlayerTtl the actor stays, inactive; otherwise it leaves.
  void RemoveFromRoom(Peer& p, bool keepPlace);
  /// The actor leaves for good: destroys its objects, switches the master,
  /// hands its views back, deletes the room once no actor is left. False
  /// when the room was deleted.
  bool RemoveActor(Room& room, int32_t nr);
  /// Inactive actors whose time ran out leave.
  void ExpireInactive();
  Room* RoomOf(const Peer& p);
  /// The sender's room, or null after refusing `op` with "Not in a room.".
  Room* RoomOrRefuse(Peer& p, net::MsgType op);
  /// A known takeover view of `room` into `view`, or false after refusing `op`.
  bool TakeoverViewOrRefuse(Peer& p, net::MsgType op, Room& room, int32_t viewId, RoomView& view);
  Peer* PeerOfActor(Room& room, int32_t nr);
  net::ActorInfo ActorInfoOf(const Room& room, const RoomActor& actor);
  std::string NewRoomId();
  bool CheckProperties(Peer& p, net::MsgType op, const net::Hashtable& merged);
  void MarkListingDirty(Room& room) {
    room.ListingDirty = true;
    m_listingDirty = true;
  }

  // Sending.
  void SendTo(PeerId to, const Packet& packet, uint8_t channel = net::kReliableChannel, bool reliable = true);
  void SendToRoom(Room& room, const Packet& packet, int32_t exceptActor = 0, uint8_t channel = net::kReliableChannel,
                  bool reliable = true);
  void SendList(std::span<const PeerId> to, const Packet& packet, uint8_t channel, bool reliable);
  void FlushStreams(Peer& p);
  void SendRoomListDeltas();

  const ServerConfig& m_config;
  const ServerLimits& m_limits;
  ServerTransport& m_transport;
  ServerMetrics& m_metrics;
  std::unordered_map<PeerId, std::unique_ptr<Peer>> m_peers;
  std::unordered_map<std::string, std::unique_ptr<Room>> m_rooms;
  std::vector<std::string> m_removedListings;  ///< deleted rooms the lobby still lists
  bool m_listingDirty = false;
  uint64_t m_nowMs = 0;
  uint64_t m_roomSerial = 0;
  uint64_t m_idSeed = 0;
  std::vector<PeerId> m_scratchPeers;
  std::vector<PeerId> m_streamPending;  ///< peers with stream entries queued (each once)
  std::unordered_map<std::string, std::unique_ptr<AddressState>> m_addresses;  ///< by host
  std::vector<std::pair<uint64_t, PeerId>> m_helloDeadlines;                   ///< in order of connection
  std::size_t m_helloHead = 0;
  uint64_t m_nextSweepMs = 0;
  uint64_t m_nextExpiryMs = UINT64_MAX;  ///< earliest end of an inactive actor's time
  bool m_trimDue = false;

  // Cluster (all empty when the server runs alone).
  struct RemoteRoom {
    std::string Node;
    net::RoomInfo Info;
    bool Listed = false;  ///< the lobby was last told the room is joinable
  };
  std::function<void(const net::RoomInfo&)> m_publish;
  std::function<void(const std::string&)> m_claim;
  std::unordered_map<std::string, std::unique_ptr<Room>> m_pendingCreates;  ///< by chosen id, waiting for the claim
  std::unique_ptr<TicketBook> m_tickets;
  std::unordered_map<std::string, NodeInfo> m_nodes;
  std::unordered_map<std::string, RemoteRoom> m_remoteRooms;
  std::vector<net::RoomInfo> m_remoteListingOut;  ///< remote changes the lobby has not seen
  std::vector<std::string> m_directoryRemoved;    ///< deleted local rooms the directory still holds
  ClusterCounts m_clusterCounts;
};

}  // namespace zb::server

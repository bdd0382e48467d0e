#pragma once
// The client end of the room service over ENet or a WebSocket (ClientLink),
// with no engine in it. The
// game's networking facade owns one RoomClient and
//   - calls Service() once per frame (also while its message queue is paused,
//     so the connection survives a level load),
//   - drains incoming events with Poll() only while its queue runs: events
//     wait here in arrival order for as long as the facade holds them,
//   - calls the send operations below, and Flush() after its views wrote
//     their streams (the 10 Hz send tick).
//
// Channel 0 (reliable, ordered) carries operations, RPCs, reliable events and
// properties; channel 1 (unreliable, sequenced) carries state streams and
// unreliable events.
//
// Mirror: Room() describes the room as of the last event handed out by
// Poll(), so a facade that holds its queue sees the state that matches the
// events it has processed. Own instantiations and destroys enter the mirror at
// once (the server does not echo them back).
//
// Threading: one thread; nothing here blocks except Connect()'s host name
// lookup (an IP address or "localhost" resolves at once).
//
// Notes for the facade:
//   - Refusals arrive as EvError{Op, Code, Message, Ref}: a refused join or
//     create shows "Failed to join room: " / "Failed to create room: " +
//     Message; a refused Instantiate carries the first view id in Ref, so the
//     local copy made at once can be destroyed again.
//   - After EvRoomLeft the client is in no lobby; call JoinLobby() again.
//   - Passwords: pass the hash in CreateRoomRequest::PasswordHash and the
//     candidate hash to JoinRoom(); the lobby's "pw" is only ""/non-empty.
//   - Own RPCs with RpcTarget::All come back through Poll() like everyone
//     else's: run the handler then, not when calling Rpc().
//   - "Failed to connect." belongs to ExceptionOnConnect and Exception only.
//   - Clusters: a join of a room on another node, or a create on a full
//     node, is answered with EvRedirect; the client moves to that node by
//     itself (new connection, same nickname and player properties, the lobby
//     again if it was in it) and repeats the operation there. The facade sees
//     one EvRoomJoined or one EvError, no disconnect; only a node that cannot
//     be reached ends in EvDisconnected{ExceptionOnConnect}.

#include "net/protocol/Codec.h"
#include "net/protocol/Messages.h"
#include "net/transport/ClientLink.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace zb::net {

/// Why a connection ended (EvDisconnected.Cause).
enum class DisconnectCause : uint8_t {
  None = 0,
  ExceptionOnConnect,  ///< the attempt failed: bad address, no socket, refused, or no answer within ConnectTimeoutMs
  Exception,           ///< an open connection broke: socket error, or the server sent data that does not decode
  Timeout,             ///< the server stopped acknowledging
  DisconnectByServer,  ///< the server closed it; EvDisconnected.ServerReason says why (kick, shutdown, ...)
  DisconnectByClient,  ///< Disconnect() was called
};
const char* DisconnectCauseName(DisconnectCause cause);

enum class ConnectionState : uint8_t {
  Disconnected,
  Connecting,     ///< ENet handshake or waiting for the server's welcome
  Connected,      ///< welcomed: operations may be sent
  Disconnecting,  ///< Disconnect() called, waiting for the server to acknowledge
};

/// The server welcomed us: from here on operations are accepted.
struct EvConnected {
  EvWelcome Welcome;
};

struct EvDisconnected {
  DisconnectCause Cause = DisconnectCause::None;
  DisconnectReason ServerReason = DisconnectReason::None;  ///< set for DisconnectByServer
};

/// The connection dropped (Cause) while in a room that keeps places: the
/// client reconnects by itself, with backoff, for up to the room's
/// PlayerTtl. EvRejoined or EvDisconnected{Cause} follows. The mirror keeps
/// the room meanwhile, and operations are refused.
struct EvReconnecting {
  DisconnectCause Cause = DisconnectCause::None;
};

/// Back in the room as the same actor after a drop: the room's state as a
/// joiner gets it, and every live object (Cache, in the order they were
/// made, own ones included) so the game can reconcile its scene with it.
struct EvRejoined {
  EvRoomJoined Joined;
  std::vector<EvInstantiated> Cache;
};

/// Everything Poll() hands out, in the order it arrived.
using ClientEvent = std::variant<EvConnected, EvDisconnected, EvLobbyJoined, EvLobbyLeft, EvRoomList, EvRoomJoined,
                                 EvRoomLeft, EvActorJoined, EvActorLeft, EvMasterChanged, EvRoomProperties,
                                 EvPlayerProperties, EvNickname, EvInstantiated, EvDestroyed, EvOwnershipChanged, EvRpc,
                                 EvCustomEvent, EvStreamBatch, EvError, EvRoomOptions, EvReconnecting, EvRejoined>;

struct RoomClientSettings {
  uint32_t ConnectTimeoutMs = 5000;  ///< give up one connection attempt after this long
  uint32_t ConnectTotalMs =
      20000;  ///< retry failed attempts (0.5 s, 1 s, 2 s, ... apart) until this long after Connect()
  uint32_t TimeoutMs =
      15000;  ///< an open connection counts as lost after this long without acknowledgement (the server's figure too)
  uint32_t DisconnectWaitMs = 1000;        ///< how long Disconnect() waits for the server before just closing
  std::size_t MaxQueuedEvents = 100000;    ///< beyond this, incoming stream batches are dropped (counted)
  uint32_t MaxStreamEntriesPerBatch = 64;  ///< the server's per-batch limit; larger ticks are split
  uint32_t MaxStreamDatagramBytes = 1150;  ///< a stream batch above this is split (stays below the MTU)
  bool AutoRejoin = true;                  ///< after a drop in a room that keeps places, reconnect and rejoin by itself
};

/// One actor as the mirror knows it.
struct RoomActorState {
  int32_t Nr = 0;
  std::string Nickname;
  Hashtable Properties;
  bool Inactive = false;  ///< its connection dropped; the room keeps its place for a while
};

/// A view the mirror knows: declared scene views, instantiated views, views
/// whose ownership changed. Undeclared scene views (1..999) are the master's.
struct RoomViewState {
  int32_t Creator = 0;  ///< 0 for scene views
  int32_t Owner = kMasterOwner;
  OwnershipMode Ownership = OwnershipMode::Fixed;
  int32_t Instantiation = 0;  ///< first view id of its instantiation; 0 for scene views
};

struct RoomState {
  std::string Id;
  Hashtable Properties;  ///< "pw" reads "" (no password) or a non-empty marker; the hash never comes back
  StringArray LobbyProperties;
  uint8_t MaxPlayers = 0;
  bool Open = true;
  bool Visible = true;
  int32_t LocalActor = 0;
  int32_t MasterActor = 0;
  std::vector<RoomActorState> Actors;  ///< ascending actor numbers, the local one included
  std::unordered_map<int32_t, RoomViewState> Views;

  const RoomActorState* FindActor(int32_t nr) const;
  /// Owner of a view as an actor number (the master for scene views nobody
  /// took over); 0 for an unknown view outside the scene block.
  int32_t OwnerOf(int32_t viewId) const;
  bool IsMasterClient() const { return LocalActor != 0 && LocalActor == MasterActor; }
};

struct CreateRoomRequest {
  std::string RoomId;           ///< empty: the server assigns a unique id
  Hashtable Properties;         ///< custom properties ("pw" is reserved; use PasswordHash)
  StringArray LobbyProperties;  ///< keys of Properties listed in the lobby
  uint8_t MaxPlayers = 0;       ///< one byte; 0: the server's maximum
  bool Visible = true;
  bool Open = true;
  std::string PasswordHash;  ///< empty: no password
  uint16_t PlayerTtl = 30;   ///< seconds a dropped player's place is kept for a rejoin; 0: none
};

struct InstantiateRequest {
  std::string Prefab;
  Vec3 Position;
  Quat Rotation;
  uint8_t Group = 0;
  IntArray ViewIds;  ///< from AllocateViewId(); the first one names the instantiation
  OwnershipMode Ownership = OwnershipMode::Fixed;
  ObjectArray Data;  ///< instantiation data
};

class RoomClient {
 public:
  explicit RoomClient(RoomClientSettings settings = {});
  ~RoomClient();
  RoomClient(const RoomClient&) = delete;
  RoomClient& operator=(const RoomClient&) = delete;

  // --- Connection -------------------------------------------------------
  /// Starts connecting (returns at once). EvConnected follows once the
  /// server welcomed us, or EvDisconnected{ExceptionOnConnect}. Returns
  /// false when an attempt could not even start (the same EvDisconnected is
  /// queued) or a connection is already open or opening. Over a WebSocket
  /// the port is the server's WebSocket port.
  bool Connect(const std::string& host, uint16_t port, const std::string& nickname, LinkKind link = LinkKind::Enet);
  LinkKind Link() const { return m_linkKind; }
  /// Client-side close: EvDisconnected{DisconnectByClient} follows (at once
  /// when nothing was connected beyond the handshake).
  void Disconnect();
  ConnectionState State() const { return m_state; }
  /// While connecting: 1 for the first attempt, 2 for the first retry, ...
  uint32_t ConnectAttempt() const { return m_connectAttempt; }
  /// Welcomed and not in the middle of a rejoin.
  bool IsConnected() const { return m_state == ConnectionState::Connected && !m_rejoining; }
  /// Reconnecting after a drop to take the room place back (EvReconnecting came).
  bool Rejoining() const { return m_rejoining; }
  /// Ends the connection without a goodbye, as a network that goes away
  /// would; the client then goes on as after a time-out (tests, tools).
  void DropConnection();

  /// Sends, receives and queues. timeoutMs > 0 waits that long for traffic
  /// (tests, bots); the game passes 0.
  void Service(uint32_t timeoutMs = 0);
  /// Ends a close that is still waiting for the server's acknowledgement at
  /// once (the caller has moved on, e.g. to offline play); queues the
  /// disconnected event as the acknowledgement would. Does nothing otherwise.
  void FinishDisconnect();
  /// Sends the queued stream batch and everything else pending now.
  void Flush();

  // --- Incoming events ----------------------------------------------------
  /// Hands out the oldest event and applies it to the mirror. False when none.
  bool Poll(ClientEvent& out);
  std::size_t PendingEvents() const { return m_events.size(); }
  /// Stream batches dropped because the queue was over MaxQueuedEvents.
  uint64_t DroppedStreamBatches() const { return m_droppedStreams; }
  /// Stream entries this client replaced by a newer one before they could be
  /// sent (WebSocket links that fell behind).
  uint64_t SupersededStreamEntries() const { return m_superseded + (m_link ? m_link->SupersededStreamEntries() : 0); }
  /// Payload bytes received since construction, per channel (ENet headers not included;
  /// over a WebSocket, the channel the message would have used on ENet).
  uint64_t BytesReceived(uint8_t channel) const { return channel < kChannelCount ? m_bytesReceived[channel] : 0; }

  // --- Mirror -------------------------------------------------------------
  bool InLobby() const { return m_inLobby; }
  bool InRoom() const { return !m_room.Id.empty(); }
  const RoomState& Room() const { return m_room; }
  int32_t LocalActor() const { return m_room.LocalActor; }
  bool IsMasterClient() const { return m_room.IsMasterClient(); }
  const std::string& Nickname() const { return m_nickname; }
  bool IsMine(int32_t viewId) const { return InRoom() && m_room.OwnerOf(viewId) == m_room.LocalActor; }

  // --- Operations ----------------------------------------------------------
  // Each returns false (and sends nothing) when not connected or when the
  // message breaks the codec limits; the server's own refusals arrive as EvError.
  bool SetNickname(const std::string& nickname);
  bool JoinLobby();
  bool LeaveLobby();
  bool CreateRoom(const CreateRoomRequest& request);
  /// passwordHash: the candidate hash ("" for rooms without a lock). A
  /// mismatch is refused with ErrorCode::WrongPassword.
  bool JoinRoom(const std::string& roomId, const std::string& passwordHash = "");
  bool LeaveRoom(bool becomeInactive = false);
  bool SetRoomProperties(const Hashtable& changes);    ///< master client only; null removes a key
  bool SetPlayerProperties(const Hashtable& changes);  ///< own properties; kept across rooms
  bool SetRoomOptions(bool open, bool visible);        ///< master client only
  /// A free view id of the local actor's block (actor * 1000 + 1..999); 0 when none.
  int32_t AllocateViewId();
  /// The local copy is the caller's to create now; others get EvInstantiated.
  bool Instantiate(const InstantiateRequest& request);
  bool Destroy(int32_t viewId);  ///< any view id of the instantiation; its creator or the master
  bool DeclareSceneViews(const IntArray& viewIds, OwnershipMode mode);  ///< master client only
  bool RequestOwnership(int32_t viewId);
  bool TransferOwnership(int32_t viewId, int32_t newOwner);
  /// Goes through the server; with RpcTarget::All the caller gets it back
  /// too, in the room's one order.
  bool Rpc(int32_t viewId, const std::string& method, const ObjectArray& args, RpcTarget target = RpcTarget::All);
  bool RaiseEvent(uint8_t code, const Value& content, EventReceivers receivers, bool reliable = true,
                  const IntArray& targetActors = {});
  /// Adds one view's values to this tick's stream batch (sent by Flush()).
  bool QueueStream(int32_t viewId, ObjectArray values);
  bool Kick(int32_t actorNr);  ///< master client only

 private:
  template <class M>
  bool SendOp(const M& message, uint8_t channel = kReliableChannel, bool reliable = true);
  bool SendRaw(const std::vector<uint8_t>& bytes, uint8_t channel, bool reliable);
  void HandlePacket(const uint8_t* data, std::size_t size);
  /// Drops the link (with lastWord to the server when it is open) and reports the cause.
  void Fail(DisconnectCause cause, DisconnectReason reason = DisconnectReason::None,
            DisconnectReason lastWord = DisconnectReason::None);
  void OnLinkClosed(const LinkEvent& e);
  /// Makes a link and starts one attempt at the endpoint of Connect(); false when it cannot.
  bool StartAttempt();
  /// An attempt failed before the welcome: try again later, or give up.
  void RetryOrFail();
  void DropLink(DisconnectReason lastWord);
  void Push(ClientEvent event);
  /// Keeps the room mirror up to date with an event Poll() hands out: one
  /// Mirror overload per kind that changes it; the rest leave it alone.
  void Apply(const ClientEvent& event);
  void Mirror(const EvDisconnected& e);
  void Mirror(const EvConnected& e);
  void Mirror(const EvLobbyJoined& e);
  void Mirror(const EvLobbyLeft& e);
  void Mirror(const EvRoomJoined& e);
  void Mirror(const EvRoomLeft& e);
  void Mirror(const EvActorJoined& e);
  void Mirror(const EvActorLeft& e);
  void Mirror(const EvMasterChanged& e);
  void Mirror(const EvRoomProperties& e);
  void Mirror(const EvPlayerProperties& e);
  void Mirror(const EvNickname& e);
  void Mirror(const EvInstantiated& e);
  void Mirror(const EvRoomOptions& e);
  void Mirror(const EvRejoined& e);
  void Mirror(const EvDestroyed& e);
  void Mirror(const EvOwnershipChanged& e);
  void Mirror(const auto&) {}
  void SendStreamBatch();
  /// An open connection was lost (time-out or error): rejoin when the room
  /// keeps places, else report it.
  void ConnectionLost(DisconnectCause cause);
  /// Gives up a rejoin: the drop is reported with its own cause.
  void FailRejoin();
  /// Everything received that belongs to the rejoin: false for the rest.
  bool TakeRejoinPacket(ServerMessage& message);

  /// What a rejoin needs, from the last RoomJoined; cleared on leaving.
  struct RejoinTicket {
    std::string RoomId;
    int32_t Actor = 0;
    std::string Token;
    uint32_t TtlMs = 0;
  };
  RejoinTicket m_ticket;
  bool m_rejoining = false;
  DisconnectCause m_rejoinCause = DisconnectCause::None;
  std::unique_ptr<EvRejoined> m_rejoined;  ///< collecting the cache that follows the rejoin's RoomJoined
  uint32_t m_rejoinCacheLeft = 0;
  /// Moves to the node a redirect names and repeats the join or create there.
  void FollowRedirect(const EvRedirect& r);
  /// The new node welcomed us after a redirect: restore the session, repeat the operation.
  void ResumeAfterRedirect();

  RoomClientSettings m_settings;
  CodecLimits m_sendLimits;     ///< what the server accepts
  CodecLimits m_receiveLimits;  ///< what we accept from the server (its room state can be large)
  std::unique_ptr<ClientLink> m_link;
  LinkKind m_linkKind = LinkKind::Enet;
  std::vector<LinkEvent> m_linkEvents;
  uint64_t m_superseded = 0;  ///< by links already dropped
  ConnectionState m_state = ConnectionState::Disconnected;
  uint64_t m_connectStartMs = 0;
  uint64_t m_disconnectStartMs = 0;
  uint64_t m_connectDeadlineMs = 0;  ///< no new attempt after this
  uint64_t m_retryAtMs = 0;          ///< the next attempt, while waiting between attempts (no link)
  uint32_t m_connectAttempt = 0;
  std::string m_hostName;
  uint16_t m_port = 0;
  std::string m_nickname;
  std::deque<ClientEvent> m_events;
  uint64_t m_droppedStreams = 0;
  uint64_t m_bytesReceived[kChannelCount] = {};
  bool m_inLobby = false;
  RoomState m_room;
  std::vector<uint8_t> m_streamOut;  ///< pending stream entries, body only
  uint32_t m_streamOutCount = 0;
  int32_t m_nextViewSlot = 1;

  // Redirects between the nodes of a cluster.
  static constexpr uint32_t kMaxRedirects = 3;                          ///< hops one join or create may take
  std::variant<std::monostate, OpJoinRoom, OpCreateRoom> m_lastRoomOp;  ///< repeated at the node we are sent to
  uint32_t m_redirectHops = 0;
  bool m_redirecting = false;         ///< connecting to the node a redirect named
  bool m_redirectToLobby = false;     ///< we were in the lobby: join it there too
  bool m_swallowLobbyJoined = false;  ///< that lobby join is not news to the facade
  bool m_linkReplaced = false;        ///< the events still in m_linkEvents belong to the old link
  std::string m_redirectTicket;
  Hashtable m_ownProperties;  ///< what SetPlayerProperties set, sent again at a new node
};

}  // namespace zb::net

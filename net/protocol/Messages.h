#pragma once
// Every operation a client sends (Op…) and every event the server sends
// (Ev…). One message travels as one ENet packet: a MsgType byte followed by
// the fields in the order of ZB_FIELDS (docs/protocol.md lists them).
//
// Actor numbers in events are always stamped by the server; no operation
// carries the sender's own number.

#include "net/protocol/Value.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace zb::net {

inline constexpr uint16_t kProtocolVersion = 1;

/// ENet channels: 0 reliable ordered (operations, RPCs, reliable events,
/// properties), 1 unreliable sequenced (state streams, unreliable events).
inline constexpr uint8_t kReliableChannel = 0;
inline constexpr uint8_t kStreamChannel = 1;
inline constexpr uint8_t kChannelCount = 2;

/// View ids are actor * kViewIdsPerActor + n (1 <= n < kViewIdsPerActor). The
/// block of actor 0 holds the level's scene views, which the master controls.
inline constexpr int32_t kViewIdsPerActor = 1000;

/// Stands for "the current master client" where an owner is given.
inline constexpr int32_t kMasterOwner = 0;

enum class MsgType : uint8_t {
  // client -> server
  Hello = 1,
  SetNickname = 2,
  JoinLobby = 3,
  LeaveLobby = 4,
  CreateRoom = 5,
  JoinRoom = 6,
  LeaveRoom = 7,
  SetRoomProperties = 8,
  SetPlayerProperties = 9,
  Instantiate = 10,
  Destroy = 11,
  DeclareSceneViews = 12,
  RequestOwnership = 13,
  TransferOwnership = 14,
  Rpc = 15,
  RaiseEvent = 16,
  StreamBatch = 17,
  Kick = 18,
  SetRoomOptions = 19,
  JoinWithTicket = 20,
  RejoinRoom = 21,
  // server -> client
  Welcome = 64,
  LobbyJoined = 65,
  LobbyLeft = 66,
  RoomList = 67,
  RoomJoined = 68,
  RoomLeft = 69,
  ActorJoined = 70,
  ActorLeft = 71,
  MasterChanged = 72,
  RoomProperties = 73,
  PlayerProperties = 74,
  Nickname = 75,
  Instantiated = 76,
  Destroyed = 77,
  OwnershipChanged = 78,
  RpcCall = 79,
  CustomEvent = 80,
  StreamRelay = 81,
  Error = 82,
  RoomOptions = 83,
  Redirect = 84,
};
const char* MsgTypeName(MsgType type);

enum class OwnershipMode : uint8_t {
  Fixed = 0,     ///< only the creator (or, for scene views, the master) ever owns it
  Takeover = 1,  ///< any actor in the room may take it; the server records and announces it
};
constexpr uint8_t EnumCount(OwnershipMode) { return 2; }

enum class RpcTarget : uint8_t {
  All = 0,  ///< every actor, the caller included, in the room's one order
  Others = 1,
  MasterClient = 2,
};
constexpr uint8_t EnumCount(RpcTarget) { return 3; }

enum class EventReceivers : uint8_t {
  Others = 0,
  All = 1,  ///< the sender included
  MasterClient = 2,
};
constexpr uint8_t EnumCount(EventReceivers) { return 3; }

/// Why an operation was refused (EvError.Code).
enum class ErrorCode : uint8_t {
  None = 0,
  BadRequest,  ///< malformed or out-of-range field
  NotInLobby,
  AlreadyInRoom,
  NotInRoom,
  RoomNotFound,
  RoomFull,
  RoomClosed,
  WrongPassword,
  RoomExists,
  RoomLimit,  ///< too many rooms on the server or created by this peer
  NotMaster,
  NotOwner,
  UnknownView,
  BadViewId,
  LimitExceeded,  ///< a size or count limit of the server
  RateLimited,
  ReservedProperty,
  UnknownActor,
  RejoinRefused,  ///< the rejoin token, actor or slot is not (or no longer) valid
};
constexpr uint8_t EnumCount(ErrorCode) { return 20; }
const char* ErrorCodeName(ErrorCode code);

/// The data word of an ENet disconnect sent by the server. Zero never comes
/// from the server, so a disconnect with 0 on an open connection is a time-out.
enum class DisconnectReason : uint32_t {
  None = 0,
  Kicked = 1,
  ServerShutdown = 2,
  Abuse = 3,          ///< kept breaking the rate or size limits
  ProtocolError = 4,  ///< undecodable or out-of-order messages
  ServerFull = 5,
  VersionMismatch = 6,
  ClientLeft = 7,  ///< sent by a client that closes its connection
  Replaced = 8,    ///< the player rejoined its room on a newer connection
};
const char* DisconnectReasonName(DisconnectReason reason);

#define ZB_FIELDS(...)     \
  template <class V>       \
  void Visit(V& v) {       \
    v(__VA_ARGS__);        \
  }                        \
  template <class V>       \
  void Visit(V& v) const { \
    v(__VA_ARGS__);        \
  }
#define ZB_NO_FIELDS()     \
  template <class V>       \
  void Visit(V& v) {       \
    v();                   \
  }                        \
  template <class V>       \
  void Visit(V& v) const { \
    v();                   \
  }

// --- Client -> server ----------------------------------------------------------

struct OpHello {
  static constexpr MsgType Type = MsgType::Hello;
  uint16_t Version = kProtocolVersion;
  std::string Nickname;
  ZB_FIELDS(Version, Nickname)
};

struct OpSetNickname {
  static constexpr MsgType Type = MsgType::SetNickname;
  std::string Nickname;
  ZB_FIELDS(Nickname)
};

struct OpJoinLobby {
  static constexpr MsgType Type = MsgType::JoinLobby;
  ZB_NO_FIELDS()
};

struct OpLeaveLobby {
  static constexpr MsgType Type = MsgType::LeaveLobby;
  ZB_NO_FIELDS()
};

struct OpCreateRoom {
  static constexpr MsgType Type = MsgType::CreateRoom;
  std::string RoomId;           ///< empty: the server assigns a unique id
  Hashtable Properties;         ///< custom room properties ("pw" is reserved, see PasswordHash)
  StringArray LobbyProperties;  ///< keys of Properties sent with the room list
  uint8_t MaxPlayers = 0;       ///< 0: the server's per-room maximum
  bool Visible = true;
  bool Open = true;
  std::string PasswordHash;  ///< empty: no password; kept by the server, never sent out
  uint16_t PlayerTtl = 0;    ///< seconds a dropped player stays inactive in the room; 0: leaves at once
  ZB_FIELDS(RoomId, Properties, LobbyProperties, MaxPlayers, Visible, Open, PasswordHash, PlayerTtl)
};

struct OpJoinRoom {
  static constexpr MsgType Type = MsgType::JoinRoom;
  std::string RoomId;
  std::string PasswordHash;  ///< candidate hash; compared by the server
  ZB_FIELDS(RoomId, PasswordHash)
};

struct OpLeaveRoom {
  static constexpr MsgType Type = MsgType::LeaveRoom;
  bool BecomeInactive = false;  ///< stay in the room as inactive for its PlayerTtl (if it has one)
  ZB_FIELDS(BecomeInactive)
};

/// Takes back an actor's place after a drop, with the token its join gave.
struct OpRejoinRoom {
  static constexpr MsgType Type = MsgType::RejoinRoom;
  std::string RoomId;
  int32_t ActorNr = 0;
  std::string Token;  ///< EvRoomJoined.RejoinToken of the last join or rejoin
  ZB_FIELDS(RoomId, ActorNr, Token)
};

struct OpSetRoomProperties {
  static constexpr MsgType Type = MsgType::SetRoomProperties;
  Hashtable Properties;  ///< a null value removes the key
  ZB_FIELDS(Properties)
};

struct OpSetPlayerProperties {
  static constexpr MsgType Type = MsgType::SetPlayerProperties;
  Hashtable Properties;  ///< the sender's own; a null value removes the key
  ZB_FIELDS(Properties)
};

struct OpInstantiate {
  static constexpr MsgType Type = MsgType::Instantiate;
  std::string Prefab;
  Vec3 Position;
  Quat Rotation;
  uint8_t Group = 0;
  IntArray ViewIds;  ///< ids from the sender's own block, first one names the instantiation
  OwnershipMode Ownership = OwnershipMode::Fixed;
  ObjectArray Data;  ///< instantiation data
  ZB_FIELDS(Prefab, Position, Rotation, Group, ViewIds, Ownership, Data)
};

struct OpDestroy {
  static constexpr MsgType Type = MsgType::Destroy;
  int32_t ViewId = 0;  ///< any view id of the instantiation
  ZB_FIELDS(ViewId)
};

/// Sent by the master client: the ownership mode of level views (block 0).
struct OpDeclareSceneViews {
  static constexpr MsgType Type = MsgType::DeclareSceneViews;
  IntArray ViewIds;
  OwnershipMode Ownership = OwnershipMode::Fixed;
  ZB_FIELDS(ViewIds, Ownership)
};

struct OpRequestOwnership {
  static constexpr MsgType Type = MsgType::RequestOwnership;
  int32_t ViewId = 0;
  ZB_FIELDS(ViewId)
};

struct OpTransferOwnership {
  static constexpr MsgType Type = MsgType::TransferOwnership;
  int32_t ViewId = 0;
  int32_t NewOwner = 0;
  ZB_FIELDS(ViewId, NewOwner)
};

struct OpRpc {
  static constexpr MsgType Type = MsgType::Rpc;
  int32_t ViewId = 0;
  std::string Method;  ///< the handler's name, e.g. "Jump_RPC"
  RpcTarget Target = RpcTarget::All;
  ObjectArray Args;
  ZB_FIELDS(ViewId, Method, Target, Args)
};

struct OpRaiseEvent {
  static constexpr MsgType Type = MsgType::RaiseEvent;
  uint8_t Code = 0;
  EventReceivers Receivers = EventReceivers::Others;
  bool Reliable = true;
  IntArray TargetActors;  ///< non-empty: only these actors (Receivers is then ignored)
  Value Content;
  ZB_FIELDS(Code, Receivers, Reliable, TargetActors, Content)
};

struct OpStreamEntry {
  int32_t ViewId = 0;
  ObjectArray Values;  ///< the values the view wrote this tick, in order
  ZB_FIELDS(ViewId, Values)
};

/// One per client send tick, on the stream channel.
struct OpStreamBatch {
  static constexpr MsgType Type = MsgType::StreamBatch;
  std::vector<OpStreamEntry> Entries;
  ZB_FIELDS(Entries)
};

struct OpKick {
  static constexpr MsgType Type = MsgType::Kick;
  int32_t ActorNr = 0;
  ZB_FIELDS(ActorNr)
};

/// Master client only: close the room to joiners or hide it from the lobby.
struct OpSetRoomOptions {
  static constexpr MsgType Type = MsgType::SetRoomOptions;
  bool Open = true;
  bool Visible = true;
  ZB_FIELDS(Open, Visible)
};

/// The join a redirect asked for, at the node that holds the room: the
/// ticket that node's directory peer signed, and the candidate password hash
/// (checked here, where the hash lives) so the player is not asked again.
struct OpJoinWithTicket {
  static constexpr MsgType Type = MsgType::JoinWithTicket;
  std::string RoomId;
  std::string PasswordHash;
  std::string Ticket;  ///< from EvRedirect, unchanged; good for one join within seconds
  ZB_FIELDS(RoomId, PasswordHash, Ticket)
};

using ClientMessage = std::variant<OpHello, OpSetNickname, OpJoinLobby, OpLeaveLobby, OpCreateRoom, OpJoinRoom,
                                   OpLeaveRoom, OpSetRoomProperties, OpSetPlayerProperties, OpInstantiate, OpDestroy,
                                   OpDeclareSceneViews, OpRequestOwnership, OpTransferOwnership, OpRpc, OpRaiseEvent,
                                   OpStreamBatch, OpKick, OpSetRoomOptions, OpJoinWithTicket, OpRejoinRoom>;

// --- Server -> client ----------------------------------------------------------

struct EvWelcome {
  static constexpr MsgType Type = MsgType::Welcome;
  uint16_t Version = kProtocolVersion;
  std::string ServerName;
  uint32_t MaxMessageBytes = 0;  ///< the largest packet the server accepts
  ZB_FIELDS(Version, ServerName, MaxMessageBytes)
};

struct EvLobbyJoined {
  static constexpr MsgType Type = MsgType::LobbyJoined;
  ZB_NO_FIELDS()
};

struct EvLobbyLeft {
  static constexpr MsgType Type = MsgType::LobbyLeft;
  ZB_NO_FIELDS()
};

/// One room as the lobby lists it. Only changed entries are sent; an entry
/// with Removed (or not open, or not visible) means "drop it from the list".
struct RoomInfo {
  std::string Id;
  Hashtable Properties;  ///< the lobby-listed subset; "pw" is "" or a non-empty marker
  uint8_t PlayerCount = 0;
  uint8_t MaxPlayers = 0;
  bool Open = true;
  bool Visible = true;
  bool Removed = false;
  ZB_FIELDS(Id, Properties, PlayerCount, MaxPlayers, Open, Visible, Removed)
  bool operator==(const RoomInfo&) const = default;
};

struct EvRoomList {
  static constexpr MsgType Type = MsgType::RoomList;
  std::vector<RoomInfo> Rooms;
  ZB_FIELDS(Rooms)
};

struct ActorInfo {
  int32_t Nr = 0;
  std::string Nickname;
  Hashtable Properties;
  bool Inactive = false;  ///< its connection dropped; its place is kept for the room's PlayerTtl
  ZB_FIELDS(Nr, Nickname, Properties, Inactive)
  bool operator==(const ActorInfo&) const = default;
};

struct ViewState {
  int32_t ViewId = 0;
  int32_t Owner = kMasterOwner;  ///< actor number, or kMasterOwner
  OwnershipMode Ownership = OwnershipMode::Fixed;
  ZB_FIELDS(ViewId, Owner, Ownership)
  bool operator==(const ViewState&) const = default;
};

/// The room's state for a new member; the cached instantiations follow as
/// EvInstantiated messages, in the order they were made.
struct EvRoomJoined {
  static constexpr MsgType Type = MsgType::RoomJoined;
  std::string RoomId;
  int32_t LocalActor = 0;
  int32_t MasterActor = 0;
  bool Created = false;  ///< this peer created the room
  Hashtable Properties;
  StringArray LobbyProperties;
  uint8_t MaxPlayers = 0;
  bool Open = true;
  bool Visible = true;
  std::vector<ActorInfo> Actors;  ///< every actor, this one included, by number
  std::vector<ViewState> Views;   ///< declared scene views and views not owned by their creator
  std::string RejoinToken;        ///< secret for OpRejoinRoom; empty when the room keeps no inactive players
  uint16_t PlayerTtl = 0;         ///< seconds the place is kept after a drop
  uint32_t CachedCount = 0;       ///< EvInstantiated messages that follow at once (the room's live objects)
  ZB_FIELDS(RoomId, LocalActor, MasterActor, Created, Properties, LobbyProperties, MaxPlayers, Open, Visible, Actors,
            Views, RejoinToken, PlayerTtl, CachedCount)
};

struct EvRoomLeft {
  static constexpr MsgType Type = MsgType::RoomLeft;
  ZB_NO_FIELDS()
};

struct EvActorJoined {
  static constexpr MsgType Type = MsgType::ActorJoined;
  ActorInfo Actor;
  ZB_FIELDS(Actor)
};

struct EvActorLeft {
  static constexpr MsgType Type = MsgType::ActorLeft;
  int32_t ActorNr = 0;
  bool BecameInactive = false;
  ZB_FIELDS(ActorNr, BecameInactive)
};

struct EvMasterChanged {
  static constexpr MsgType Type = MsgType::MasterChanged;
  int32_t MasterActor = 0;
  int32_t PreviousMaster = 0;
  ZB_FIELDS(MasterActor, PreviousMaster)
};

struct EvRoomProperties {
  static constexpr MsgType Type = MsgType::RoomProperties;
  int32_t Sender = 0;
  Hashtable Properties;  ///< the changed keys; null means removed
  ZB_FIELDS(Sender, Properties)
};

struct EvPlayerProperties {
  static constexpr MsgType Type = MsgType::PlayerProperties;
  int32_t ActorNr = 0;
  Hashtable Properties;  ///< the changed keys; null means removed
  ZB_FIELDS(ActorNr, Properties)
};

struct EvNickname {
  static constexpr MsgType Type = MsgType::Nickname;
  int32_t ActorNr = 0;
  std::string Nickname;
  ZB_FIELDS(ActorNr, Nickname)
};

struct EvInstantiated {
  static constexpr MsgType Type = MsgType::Instantiated;
  int32_t Sender = 0;  ///< the creator
  std::string Prefab;
  Vec3 Position;
  Quat Rotation;
  uint8_t Group = 0;
  IntArray ViewIds;
  OwnershipMode Ownership = OwnershipMode::Fixed;
  ObjectArray Data;
  ZB_FIELDS(Sender, Prefab, Position, Rotation, Group, ViewIds, Ownership, Data)
};

struct EvDestroyed {
  static constexpr MsgType Type = MsgType::Destroyed;
  int32_t Sender = 0;  ///< who destroyed it; 0 when the server did (the owner left)
  IntArray ViewIds;
  ZB_FIELDS(Sender, ViewIds)
};

struct EvOwnershipChanged {
  static constexpr MsgType Type = MsgType::OwnershipChanged;
  int32_t Sender = 0;
  int32_t ViewId = 0;
  int32_t Owner = 0;          ///< actor number, or kMasterOwner
  int32_t PreviousOwner = 0;  ///< actor number, or kMasterOwner
  ZB_FIELDS(Sender, ViewId, Owner, PreviousOwner)
};

struct EvRpc {
  static constexpr MsgType Type = MsgType::RpcCall;
  int32_t Sender = 0;
  int32_t ViewId = 0;
  std::string Method;
  ObjectArray Args;
  ZB_FIELDS(Sender, ViewId, Method, Args)
};

struct EvCustomEvent {
  static constexpr MsgType Type = MsgType::CustomEvent;
  int32_t Sender = 0;
  uint8_t Code = 0;
  Value Content;
  ZB_FIELDS(Sender, Code, Content)
};

struct EvStreamEntry {
  int32_t Sender = 0;  ///< the view's owner when the server accepted it
  int32_t ViewId = 0;
  ObjectArray Values;
  ZB_FIELDS(Sender, ViewId, Values)
};

/// Everything streamed to one recipient during one server tick.
struct EvStreamBatch {
  static constexpr MsgType Type = MsgType::StreamRelay;
  std::vector<EvStreamEntry> Entries;
  ZB_FIELDS(Entries)
};

struct EvError {
  static constexpr MsgType Type = MsgType::Error;
  uint8_t Op = 0;  ///< the MsgType of the refused operation
  ErrorCode Code = ErrorCode::None;
  std::string Message;  ///< readable, e.g. "Room is full."
  int32_t Ref = 0;      ///< the view id or actor number concerned, when there is one
  ZB_FIELDS(Op, Code, Message, Ref)
};

struct EvRoomOptions {
  static constexpr MsgType Type = MsgType::RoomOptions;
  int32_t Sender = 0;
  bool Open = true;
  bool Visible = true;
  ZB_FIELDS(Sender, Open, Visible)
};

/// The room asked for lives on (or, for a create, should go to) another node
/// of the cluster: connect there and repeat the operation. RoomClient follows
/// it by itself; the game never sees it.
struct EvRedirect {
  static constexpr MsgType Type = MsgType::Redirect;
  uint8_t Op = 0;              ///< MsgType::JoinRoom or MsgType::CreateRoom
  std::string Host;            ///< the node's public address (IPv4 or host name)
  uint16_t Port = 0;           ///< its UDP game port
  uint16_t WebSocketPort = 0;  ///< its WebSocket port; 0: it takes no WebSocket peers
  std::string RoomId;          ///< the room to join (JoinRoom)
  std::string Ticket;          ///< for OpJoinWithTicket; empty for a create
  ZB_FIELDS(Op, Host, Port, WebSocketPort, RoomId, Ticket)
};

using ServerMessage = std::variant<EvWelcome, EvLobbyJoined, EvLobbyLeft, EvRoomList, EvRoomJoined, EvRoomLeft,
                                   EvActorJoined, EvActorLeft, EvMasterChanged, EvRoomProperties, EvPlayerProperties,
                                   EvNickname, EvInstantiated, EvDestroyed, EvOwnershipChanged, EvRpc, EvCustomEvent,
                                   EvStreamBatch, EvError, EvRoomOptions, EvRedirect>;

}  // namespace zb::net

/*
 * Gives the protocol's enums short fixed texts, one switch per enum. The functions share no state
 * and return string literals, so a caller may keep the pointer and must not free it. None of the
 * switches has a default case, which lets a compiler warn when a new enumerator is left out. A
 * number that matches no enumerator drops out of the switch and yields "?", so the result is never
 * null.
 */
#include "net/protocol/Messages.h"

namespace zb::net {

// The text follows the enumerator, not the message struct: an EvRpc has the type RpcCall and an
// EvStreamBatch the type StreamRelay, so those are the names returned. EvError.Op is a plain byte
// and has to be cast to MsgType first.
const char* MsgTypeName(MsgType type) {
  switch (type) {
    case MsgType::Hello: return "Hello";
    case MsgType::SetNickname: return "SetNickname";
    case MsgType::JoinLobby: return "JoinLobby";
    case MsgType::LeaveLobby: return "LeaveLobby";
    case MsgType::CreateRoom: return "CreateRoom";
    case MsgType::JoinRoom: return "JoinRoom";
    case MsgType::LeaveRoom: return "LeaveRoom";
    case MsgType::SetRoomProperties: return "SetRoomProperties";
    case MsgType::SetPlayerProperties: return "SetPlayerProperties";
    case MsgType::Instantiate: return "Instantiate";
    case MsgType::Destroy: return "Destroy";
    case MsgType::DeclareSceneViews: return "DeclareSceneViews";
    case MsgType::RequestOwnership: return "RequestOwnership";
    case MsgType::TransferOwnership: return "TransferOwnership";
    case MsgType::Rpc: return "Rpc";
    case MsgType::RaiseEvent: return "RaiseEvent";
    case MsgType::StreamBatch: return "StreamBatch";
    case MsgType::Kick: return "Kick";
    case MsgType::SetRoomOptions: return "SetRoomOptions";
    case MsgType::JoinWithTicket: return "JoinWithTicket";
    case MsgType::RejoinRoom: return "RejoinRoom";
    // Server messages are numbered from 64, which leaves 22 to 63 without a name between the two
    // directions.
    case MsgType::Welcome: return "Welcome";
    case MsgType::LobbyJoined: return "LobbyJoined";
    case MsgType::LobbyLeft: return "LobbyLeft";
    case MsgType::RoomList: return "RoomList";
    case MsgType::RoomJoined: return "RoomJoined";
    case MsgType::RoomLeft: return "RoomLeft";
    case MsgType::ActorJoined: return "ActorJoined";
    case MsgType::ActorLeft: return "ActorLeft";
    case MsgType::MasterChanged: return "MasterChanged";
    case MsgType::RoomProperties: return "RoomProperties";
    case MsgType::PlayerProperties: return "PlayerProperties";
    case MsgType::Nickname: return "Nickname";
    case MsgType::Instantiated: return "Instantiated";
    case MsgType::Destroyed: return "Destroyed";
    case MsgType::OwnershipChanged: return "OwnershipChanged";
    case MsgType::RpcCall: return "RpcCall";
    case MsgType::CustomEvent: return "CustomEvent";
    case MsgType::StreamRelay: return "StreamRelay";
    case MsgType::Error: return "Error";
    case MsgType::RoomOptions: return "RoomOptions";
    case MsgType::Redirect: return "Redirect";
  }
  // Reached for values such as 0 or 22. Casting any byte to MsgType is legal because the enum has
  // a fixed underlying type, so such values can arrive here.
  return "?";
}

// After None the codes are numbered by position, from BadRequest = 1 to RejoinRefused = 19.
// Inserting one in the middle would renumber those after it, so a new code belongs at the end,
// with a case here and a higher EnumCount.
const char* ErrorCodeName(ErrorCode code) {
  switch (code) {
    case ErrorCode::None: return "none";
    case ErrorCode::BadRequest: return "bad request";
    case ErrorCode::NotInLobby: return "not in lobby";
    case ErrorCode::AlreadyInRoom: return "already in a room";
    case ErrorCode::NotInRoom: return "not in a room";
    case ErrorCode::RoomNotFound: return "room not found";
    case ErrorCode::RoomFull: return "room full";
    case ErrorCode::RoomClosed: return "room closed";
    case ErrorCode::WrongPassword: return "wrong password";
    case ErrorCode::RoomExists: return "room exists";
    case ErrorCode::RoomLimit: return "room limit";
    case ErrorCode::NotMaster: return "not master client";
    case ErrorCode::NotOwner: return "not owner";
    case ErrorCode::UnknownView: return "unknown view";
    case ErrorCode::BadViewId: return "bad view id";
    case ErrorCode::LimitExceeded: return "limit exceeded";
    case ErrorCode::RateLimited: return "rate limited";
    case ErrorCode::ReservedProperty: return "reserved property";
    case ErrorCode::UnknownActor: return "unknown actor";
    case ErrorCode::RejoinRefused: return "rejoin refused";
  }
  return "?";
}

// The reason is a 32-bit word, so far more values than the nine listed can be passed in; 9 and
// above give "?".
const char* DisconnectReasonName(DisconnectReason reason) {
  switch (reason) {
    // A time-out also shows up as 0, so this text alone does not tell it from an unset reason.
    case DisconnectReason::None: return "none";
    case DisconnectReason::Kicked: return "kicked";
    case DisconnectReason::ServerShutdown: return "server shutdown";
    case DisconnectReason::Abuse: return "limits broken repeatedly";
    case DisconnectReason::ProtocolError: return "protocol error";
    case DisconnectReason::ServerFull: return "server full";
    case DisconnectReason::VersionMismatch: return "protocol version mismatch";
    case DisconnectReason::ClientLeft: return "client left";
    case DisconnectReason::Replaced: return "replaced by a rejoin";
  }
  return "?";
}

}  // namespace zb::net

#pragma once
// Plain records the networking client hands to the game: players, rooms,
// room options, disconnect causes, message info. Values are the wire codec's
// (net/protocol/Value.h) so nothing is converted twice.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Reflect.h"  // CallInfo
#include "net/protocol/Messages.h"
#include "net/protocol/Value.h"
#include "net/transport/RoomClient.h"  // DisconnectCause

namespace zb::net {

struct Player {
  int ActorNumber = 0;
  std::string NickName;
  Hashtable CustomProperties;
  bool IsLocal = false;
  bool IsMasterClient = false;
  bool IsInactive = false;
};

/// A room as the lobby lists it.
struct LobbyRoomInfo {
  std::string Name;            ///< the identifier the room is joined by (server-assigned)
  Hashtable CustomProperties;  ///< only the lobby-listed subset
  int PlayerCount = 0;
  int MaxPlayers = 0;
  bool IsOpen = true;
  bool IsVisible = true;
  bool RemovedFromList = false;
};

/// The room the client is in.
struct Room {
  std::string Name;
  Hashtable CustomProperties;
  int MaxPlayers = 0;
  bool IsOpen = true;
  bool IsVisible = true;
  bool IsOffline = false;
  int MasterClientId = 0;
  std::vector<Player> Players;  ///< in actor-number order

  const Player* GetPlayer(int actorNumber) const;
  int PlayerCount() const { return static_cast<int>(Players.size()); }
};

struct RoomOptions {
  uint8_t MaxPlayers = 0;  ///< 0 = no limit
  bool IsVisible = true;
  bool IsOpen = true;
  Hashtable CustomRoomProperties;
  std::vector<std::string> CustomRoomPropertiesForLobby;
  /// Password hash the server keeps private; lobby listings show only that a
  /// room has one. Empty = no password.
  std::string PasswordHash;
  /// Seconds a player whose connection drops keeps its place (and objects)
  /// for the client's automatic rejoin; 0: it leaves at once.
  int PlayerTtl = 30;
};

enum class ClientState {
  Disconnected,
  Connecting,
  ConnectedToMaster,
  JoiningLobby,
  InLobby,
  Joining,
  InRoom,
  Leaving,
  Disconnecting
};

/// The wire's enumerations serve the game unchanged.
using ReceiverGroup = EventReceivers;
using OwnershipOption = OwnershipMode;

/// Who sent what, delivered with RPCs, events and stream reads.
/// Who sent a remote call or stream: the engine's call record, so a remote
/// procedure listed with v.Rpc(...) takes it as its last parameter.
using MessageInfo = CallInfo;

inline Vec3 ToWire(const Vector3& v) { return {v.x, v.y, v.z}; }
inline Quat ToWire(const Quaternion& q) { return {q.x, q.y, q.z, q.w}; }
inline Vector3 FromWire(const Vec3& v) { return {v.X, v.Y, v.Z}; }
inline Quaternion FromWire(const Quat& q) { return {q.X, q.Y, q.Z, q.W}; }

/// Reads a value as an int32 when it holds one (or a byte); `fallback` otherwise.
int ValueAsInt(const Value* v, int fallback = 0, bool* ok = nullptr);
/// The text of a string value, or null when it is not a string.
const std::string* ValueAsString(const Value* v);

}  // namespace zb::net

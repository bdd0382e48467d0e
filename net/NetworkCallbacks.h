#pragma once
// Callback interfaces. A component implements the ones it cares about and
// registers with Network::AddCallbackTarget while enabled. Every method has
// an empty default, so "received and ignored" needs no code.

#include <string>
#include <vector>

#include "net/NetTypes.h"

namespace zb::net {

class ConnectionCallbacks {
 public:
  virtual ~ConnectionCallbacks() = default;
  virtual void OnConnected() {}
  virtual void OnConnectedToMaster() {}
  virtual void OnDisconnected(DisconnectCause cause) { (void)cause; }
  /// The connection dropped while in a room that keeps places: the client
  /// is reconnecting by itself. OnRejoinedRoom or OnDisconnected follows.
  virtual void OnReconnecting() {}
  /// Back in the room as the same player; the objects are as the room has them.
  virtual void OnRejoinedRoom() {}
  virtual void OnRegionListReceived() {}
  virtual void OnCustomAuthenticationResponse() {}
  virtual void OnCustomAuthenticationFailed(const std::string& message) { (void)message; }
};

class LobbyCallbacks {
 public:
  virtual ~LobbyCallbacks() = default;
  virtual void OnJoinedLobby() {}
  virtual void OnLeftLobby() {}
  /// Changed entries only; removed rooms arrive with RemovedFromList set.
  virtual void OnRoomListUpdate(const std::vector<LobbyRoomInfo>& rooms) { (void)rooms; }
  virtual void OnLobbyStatisticsUpdate() {}
};

class MatchmakingCallbacks {
 public:
  virtual ~MatchmakingCallbacks() = default;
  virtual void OnFriendListUpdate() {}
  virtual void OnCreatedRoom() {}
  virtual void OnCreateRoomFailed(int code, const std::string& message) {
    (void)code;
    (void)message;
  }
  virtual void OnJoinedRoom() {}
  virtual void OnJoinRoomFailed(int code, const std::string& message) {
    (void)code;
    (void)message;
  }
  virtual void OnJoinRandomFailed(int code, const std::string& message) {
    (void)code;
    (void)message;
  }
  virtual void OnLeftRoom() {}
};

class InRoomCallbacks {
 public:
  virtual ~InRoomCallbacks() = default;
  virtual void OnPlayerEnteredRoom(const Player& player) { (void)player; }
  virtual void OnPlayerLeftRoom(const Player& player) { (void)player; }
  virtual void OnRoomPropertiesUpdate(const Hashtable& changed) { (void)changed; }
  virtual void OnPlayerPropertiesUpdate(const Player& target, const Hashtable& changed) {
    (void)target;
    (void)changed;
  }
  virtual void OnMasterClientSwitched(const Player& newMaster) { (void)newMaster; }
};

class EventCallbacks {
 public:
  virtual ~EventCallbacks() = default;
  virtual void OnEvent(uint8_t code, const Value& content, int senderActor) {
    (void)code;
    (void)content;
    (void)senderActor;
  }
  /// The server turned away an event this client raised (`errorCode` is a
  /// protocol ErrorCode, e.g. too many chat lines), so nobody received it.
  virtual void OnEventRefused(uint8_t code, int errorCode, const std::string& message) {
    (void)code;
    (void)errorCode;
    (void)message;
  }
};

}  // namespace zb::net

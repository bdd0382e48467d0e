#pragma once
// The joinable rooms the lobby reported, kept from the lobby's change lists.
// The list belongs to one connection: it empties when the connection ends
// (or the lobby is left) and again when the lobby is joined, whose first
// list is the server's full one; rooms that closed meanwhile never linger.

#include <map>
#include <string>

#include "engine/core/Behaviour.h"
#include "engine/core/Delegate.h"
#include "net/NetworkCallbacks.h"

namespace zb::game {

class RoomCache : public Behaviour, public net::LobbyCallbacks, public net::ConnectionCallbacks {
  ZB_COMPONENT(RoomCache)

 public:
  using RoomMap = std::map<std::string, net::LobbyRoomInfo>;
  using DelOnRoomsUpdated = Delegate<const RoomMap&>;

  /// Raised once per lobby update, after every entry was applied.
  DelOnRoomsUpdated OnRoomsUpdated;
  /// The map itself, not a copy.
  const RoomMap& CachedRoomList() const { return cachedRoomList; }

  void OnRoomListUpdate(const std::vector<net::LobbyRoomInfo>& roomList) override;
  void OnJoinedLobby() override;
  void OnLeftLobby() override;
  void OnDisconnected(net::DisconnectCause cause) override;
  /// Empties the list and tells the subscribers (when it held anything).
  void Clear();
  void OnEnable() override;
  void OnDisable() override;

 private:
  RoomMap cachedRoomList;
};

}  // namespace zb::game

#pragma once
// The joinable rooms the lobby reported, kept from the lobby's change lists.

#include <map>
#include <string>

#include "engine/core/Behaviour.h"
#include "engine/core/Delegate.h"
#include "net/NetworkCallbacks.h"

namespace zb::game {

class RoomCache : public Behaviour, public net::LobbyCallbacks {
  ZB_COMPONENT(RoomCache)

 public:
  using RoomMap = std::map<std::string, net::LobbyRoomInfo>;
  using DelOnRoomsUpdated = Delegate<const RoomMap&>;

  /// Raised once per lobby update, after every entry was applied.
  DelOnRoomsUpdated OnRoomsUpdated;
  /// The map itself, not a copy.
  const RoomMap& CachedRoomList() const { return cachedRoomList; }

  void OnRoomListUpdate(const std::vector<net::LobbyRoomInfo>& roomList) override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  RoomMap cachedRoomList;
};

}  // namespace zb::game

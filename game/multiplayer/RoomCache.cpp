#include "game/multiplayer/RoomCache.h"

#include "net/Network.h"

namespace zb::game {

void RoomCache::OnRoomListUpdate(const std::vector<net::LobbyRoomInfo>& roomList) {
  for (const net::LobbyRoomInfo& info : roomList) {
    // Full rooms stay listed (the browser shows them without a join button).
    if (info.IsOpen && info.IsVisible && !info.RemovedFromList)
      cachedRoomList[info.Name] = info;
    else
      cachedRoomList.erase(info.Name);
  }
  if (!OnRoomsUpdated.Empty()) OnRoomsUpdated(cachedRoomList);
}

// The server follows the lobby join with its full list.
void RoomCache::OnJoinedLobby() { Clear(); }

void RoomCache::OnLeftLobby() { Clear(); }

void RoomCache::OnDisconnected(net::DisconnectCause) { Clear(); }

void RoomCache::Clear() {
  if (cachedRoomList.empty()) return;
  cachedRoomList.clear();
  if (!OnRoomsUpdated.Empty()) OnRoomsUpdated(cachedRoomList);
}

void RoomCache::OnEnable() { net::Network::AddCallbackTarget(this); }
void RoomCache::OnDisable() { net::Network::RemoveCallbackTarget(this); }

}  // namespace zb::game

/*
 * Hashes room passwords and packs a hosted room's settings into custom properties, listed for the
 * lobby, before asking the network to create the room.
 */
#include "engine/core/Md5.h"
#include "game/progression/Utility.h"
#include "net/Network.h"

namespace zb::game {

std::string Utility::GetMD5Hash(const std::string& textToHash) {
  // MD5 gives a non-empty digest even for empty text; without this exit a room with no password
  // would get a non-empty "pw".
  if (textToHash.empty()) return "";
  return Md5::HexUpper(textToHash);
}

void Utility::HostGame(const std::string& roomName, int map, int mode, int playerCount, bool visible,
                       const std::string& password) {
  net::RoomOptions o;
  o.CustomRoomProperties.Set(std::string("name"), net::Value(roomName));
  o.CustomRoomProperties.Set(std::string("map"), net::Value(int32_t(map)));
  o.CustomRoomProperties.Set(std::string("mode"), net::Value(int32_t(mode)));
  o.CustomRoomProperties.Set(std::string("pw"), net::Value(GetMD5Hash(password)));
  o.CustomRoomPropertiesForLobby = {"name", "map", "mode", "pw"};
  o.IsVisible = visible;
  o.IsOpen = true;
  // Only counts from 0 to 255 survive this cast.
  o.MaxPlayers = static_cast<uint8_t>(playerCount);  // the service's one-byte field
  net::Network::CreateRoom("", o);
}

}  // namespace zb::game

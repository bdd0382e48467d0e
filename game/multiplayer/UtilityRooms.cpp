#include <openssl/evp.h>

#include "engine/core/Log.h"
#include "game/progression/Utility.h"
#include "net/Network.h"

namespace zb::game {

std::string Utility::GetMD5Hash(const std::string& textToHash) {
  if (textToHash.empty()) return "";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(textToHash.data(), textToHash.size(), digest, &len, EVP_md5(), nullptr) != 1 || len != 16) {
    Log::Error("MD5 digest failed.");
    return "";
  }
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(32);
  for (unsigned int i = 0; i < len; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0xF]);
  }
  return out;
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
  o.MaxPlayers = static_cast<uint8_t>(playerCount);  // the service's one-byte field
  net::Network::CreateRoom("", o);
}

}  // namespace zb::game

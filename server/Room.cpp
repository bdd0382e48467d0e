/*
 * Answers questions about a room's members, views, password and lobby entry without changing the
 * room. Pointers from FindActor point into Actors and last only until that vector next grows or
 * shrinks.
 */
#include "server/Room.h"

#include <algorithm>

namespace zb::server {

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  const std::size_t n = std::max(a.size(), b.size());
  // Unequal lengths must count by themselves: the shorter string is padded with zeros, so "ab"
  // would otherwise equal "ab" followed by a zero byte.
  uint32_t diff = a.size() == b.size() ? 0u : 1u;
  for (std::size_t i = 0; i < n; ++i) {
    const uint8_t x = i < a.size() ? uint8_t(a[i]) : 0;
    const uint8_t y = i < b.size() ? uint8_t(b[i]) : 0;
    diff |= uint32_t(x ^ y);
  }
  return diff == 0;
}

bool Room::PasswordMatches(std::string_view candidate) const {
  if (m_passwordHash.empty()) return true;
  return ConstantTimeEquals(m_passwordHash, candidate);
}

RoomActor* Room::FindActor(int32_t nr) {
  for (auto& a : Actors)
    if (a.Nr == nr) return &a;
  return nullptr;
}

const RoomActor* Room::FindActor(int32_t nr) const {
  for (const auto& a : Actors)
    if (a.Nr == nr) return &a;
  return nullptr;
}

int32_t Room::LowestActor() const {
  // The first active entry is the lowest because Actors is kept in ascending order.
  for (const auto& a : Actors)
    if (!a.Inactive) return a.Nr;
  return 0;
}

std::size_t Room::InactiveCount() const {
  return std::size_t(std::count_if(Actors.begin(), Actors.end(), [](const RoomActor& a) { return a.Inactive; }));
}

bool Room::LookUpView(int32_t viewId, RoomView& out) const {
  if (auto it = Views.find(viewId); it != Views.end()) {
    out = it->second;
    return true;
  }
  if (viewId > 0 && viewId < net::kViewIdsPerActor) {
    // The default owner is kMasterOwner, so OwnerOf gives such a view to the master.
    out = RoomView{};
    return true;
  }
  return false;
}

net::RoomInfo Room::Listing() const {
  net::RoomInfo info;
  info.Id = Id;
  for (const auto& key : LobbyProperties)
    if (const net::Value* v = Properties.Find(std::string_view(key))) info.Properties.Set(key, *v);
  // Capped because 256 would wrap to 0 in a uint8_t.
  info.PlayerCount = uint8_t(std::min<std::size_t>(Actors.size(), 255));
  info.MaxPlayers = MaxPlayers;
  info.Open = Open;
  info.Visible = Visible;
  info.Removed = false;
  return info;
}

}  // namespace zb::server

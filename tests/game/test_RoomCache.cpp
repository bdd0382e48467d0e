// The lobby's change lists applied to the room cache.
#include <gtest/gtest.h>

#include "engine/core/World.h"
#include "game/multiplayer/RoomCache.h"

using namespace zb;
using namespace zb::game;

namespace {
// Makes an open, visible entry; a test then changes the one flag it is about.
net::LobbyRoomInfo Info(std::string id, int players = 1, int max = 4) {
  net::LobbyRoomInfo r;
  r.Name = std::move(id);
  r.PlayerCount = players;
  r.MaxPlayers = max;
  return r;
}
}  // namespace

TEST(RoomCache, AppliesChangesInOrderAndRaisesOncePerUpdate) {
  World world;
  auto* cache = world.CreateGameObject("Menu")->AddComponent<RoomCache>();
  // Puts "a" and "b" into the cache first, so that closing and hiding them below has to take out
  // existing entries, not just skip new ones.
  cache->OnRoomListUpdate({Info("a"), Info("b")});  // no subscriber: nothing raised
  int raised = 0;
  size_t seen = 0;
  cache->OnRoomsUpdated.Add(cache, [&](const RoomCache::RoomMap& m) {
    ++raised;
    seen = m.size();
  });

  net::LobbyRoomInfo closed = Info("a");
  closed.IsOpen = false;
  net::LobbyRoomInfo hidden = Info("b");
  hidden.IsVisible = false;
  net::LobbyRoomInfo full = Info("c", 4, 4);
  net::LobbyRoomInfo removed = Info("d");
  removed.RemovedFromList = true;
  // The entries are applied from left to right: "d" comes and goes, and "e" is written twice,
  // ending with 3 players. What is left is "c" and "e", hence a size of 2, reported once after the
  // last entry.
  cache->OnRoomListUpdate({closed, hidden, full, Info("d"), removed, Info("e", 1), Info("e", 3)});
  EXPECT_EQ(raised, 1);
  EXPECT_EQ(seen, 2u);
  const auto& m = cache->CachedRoomList();
  EXPECT_EQ(m.count("a"), 0u) << "closed";
  EXPECT_EQ(m.count("b"), 0u) << "invisible";
  EXPECT_EQ(m.count("c"), 1u) << "full rooms stay";
  EXPECT_EQ(m.count("d"), 0u) << "removed in the same update";
  ASSERT_EQ(m.count("e"), 1u);
  EXPECT_EQ(m.at("e").PlayerCount, 3) << "the later information wins";
}

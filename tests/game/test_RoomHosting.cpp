// Room hosting and the password hash.
#include <gtest/gtest.h>

#include "engine/core/World.h"
#include "game/progression/Utility.h"
#include "net/Network.h"

using namespace zb;
using namespace zb::game;

TEST(GetMD5Hash, EmptyIsEmptyAndOthersAre32UppercaseHexDigits) {
  // Empty text stays empty so that a room without a password can be told from a locked one by its
  // "pw" property.
  EXPECT_EQ(Utility::GetMD5Hash(""), "");
  // The standard MD5 test value for "abc", in uppercase.
  EXPECT_EQ(Utility::GetMD5Hash("abc"), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(Utility::GetMD5Hash("Kätzchen"), Utility::GetMD5Hash("Kätzchen"));
  EXPECT_NE(Utility::GetMD5Hash("secret"), Utility::GetMD5Hash("Secret"));
  std::string h = Utility::GetMD5Hash("secret");
  ASSERT_EQ(h.size(), 32u);
  for (char c : h) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << c;
}

TEST(HostGame, CreatesARoomWithTheFourPropertiesInOrder) {
  World world;
  net::Network::Reset();
  // Offline, the room exists as soon as HostGame returns, so no frames or server are needed. The
  // network state is static, which is why it is reset before and after.
  net::Network::SetOfflineMode(true);
  Utility::HostGame("Kitchen", 0, 2, 300, true, "");
  ASSERT_TRUE(net::Network::InRoom());
  const net::Room* room = net::Network::CurrentRoom();
  const auto& e = room->CustomProperties.Entries;
  ASSERT_EQ(e.size(), 4u);
  // The entries are read by position, not by key, so a change of order in HostGame fails here.
  EXPECT_EQ(std::get<std::string>(e[0].Key), "name");
  EXPECT_EQ(std::get<std::string>(e[1].Key), "map");
  EXPECT_EQ(std::get<std::string>(e[2].Key), "mode");
  EXPECT_EQ(std::get<std::string>(e[3].Key), "pw");
  EXPECT_EQ(net::ValueAsInt(&e[2].Val), 2);
  EXPECT_EQ(*net::ValueAsString(&e[3].Val), "") << "no password: empty, not the digest of nothing";
  // 300 is 256 + 44, so the room ends up with a limit of 44.
  EXPECT_EQ(room->MaxPlayers, 300 & 0xff) << "narrowed to one byte";
  net::Network::Reset();
}

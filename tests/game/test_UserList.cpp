// The player list: hidden in single-player; rows with "Level: N" (0 unless
// connected online) and kick buttons for the master client only, never on
// the own row.
#include <gtest/gtest.h>

#include "engine/data/Prefabs.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "game/multiplayer/MenuUserList.h"
#include "game/multiplayer/MenuUserListEntry.h"
#include "test_MenuFixture.h"

using namespace zb;
using namespace zb::game;
using namespace zb::game::testing;

namespace {
// Builds list rows from their prefab, fills them through Init with a hand-made player, and reads
// the labels and the kick button back. Who is the master comes from the network layer, not from
// the row, so a test that needs a master goes offline and creates a room before it calls Init.
class UserListTest : public MenuFixture {
 protected:
  MenuUserListEntry* Row() {
    GameObject* row = Prefabs::Instantiate("UI_MenuUserListEntry", {}, Quaternion::Identity());
    return row ? row->GetComponent<MenuUserListEntry>() : nullptr;
  }
  // A negative level leaves the "lvl" property out altogether, so a player can also be one who
  // never sent a level.
  static net::Player Player(int actor, const std::string& nick, bool local, int lvl = -1) {
    net::Player p;
    p.ActorNumber = actor;
    p.NickName = nick;
    p.IsLocal = local;
    if (lvl >= 0) p.CustomProperties.Set(std::string("lvl"), net::Value(int32_t(lvl)));
    return p;
  }
};
}  // namespace

TEST_F(UserListTest, InSinglePlayerTheListHidesItself) {
  net::Network::SetOfflineMode(true);
  net::Network::CreateRoom("", {});
  GameObject* list = Prefabs::Instantiate("UI_MenuUserList", {}, Quaternion::Identity());
  ASSERT_NE(list, nullptr);
  EXPECT_FALSE(list->activeSelf());
}

TEST_F(UserListTest, TheMasterSeesKickOnOtherRowsOnly) {
  net::Network::SetOfflineMode(true);  // the only player is the master
  net::Network::CreateRoom("", {});
  ASSERT_TRUE(net::Network::IsMasterClient());
  MenuUserListEntry* other = Row();
  MenuUserListEntry* own = Row();
  ASSERT_TRUE(other && own);
  // Ben carries level 12, so a label of 0 means the property was there and was ignored, not that
  // it was missing.
  other->Init(nullptr, Player(7, "Ben", false, 12));
  own->Init(nullptr, *net::Network::LocalPlayer());
  EXPECT_TRUE(other->BtnKick->gameObject()->activeSelf());
  EXPECT_FALSE(own->BtnKick->gameObject()->activeSelf());
  EXPECT_EQ(other->TxtNickname->text(), "Ben");
  EXPECT_EQ(other->TxtLevel->text(), "Level: 0") << "offline the level is not read";
}

// With no offline room created first, the button must stay off even on somebody else's row.
TEST_F(UserListTest, WithoutBeingMasterNoRowHasAKickButton) {
  MenuUserListEntry* other = Row();
  ASSERT_NE(other, nullptr);
  other->Init(nullptr, Player(7, "Ben", false, 12));
  EXPECT_FALSE(other->BtnKick->gameObject()->activeSelf());
  EXPECT_EQ(other->TxtLevel->text(), "Level: 0");
}

TEST_F(UserListTest, NicknamesShowAsTypedWithoutTags) {
  MenuUserListEntry* row = Row();
  ASSERT_NE(row, nullptr);
  // The tags must survive in the text and rich text must be off; the text alone would also match
  // if the label coloured it when drawing.
  row->Init(nullptr, Player(3, "<color=red>Ann</color>", false));
  EXPECT_EQ(row->TxtNickname->text(), "<color=red>Ann</color>");
  EXPECT_FALSE(row->TxtNickname->RichText) << "a peer's name cannot colour the list";
}

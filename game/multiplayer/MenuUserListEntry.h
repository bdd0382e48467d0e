#pragma once
// One row of the player list: nickname, "Level: N", and for the master
// client a kick button on the other players' rows.

#include "engine/core/Behaviour.h"
#include "net/NetTypes.h"

namespace zb {
class Button;
class Label;
}  // namespace zb

namespace zb::game {

class MenuUserList;

class MenuUserListEntry : public Behaviour {
  ZB_COMPONENT(MenuUserListEntry)

 public:
  Ref<Label> TxtNickname;  ///< the player's nickname
  Ref<Button> BtnKick;     ///< master client only, not on its own row
  Ref<Label> TxtLevel;     ///< "Level: N"

  void Init(MenuUserList* userList, const net::Player& player);
  /// The server closes that player's connection (master client only).
  void Kick();
  const net::Player& Player() const { return m_player; }

  void Awake() override;
  void Reflect(FieldVisitor& v) override;

 private:
  Ref<MenuUserList> m_userList;
  net::Player m_player;
};

}  // namespace zb::game

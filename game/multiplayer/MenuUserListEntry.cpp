/*
 * Fills one row of the player list from a copy of the player's data taken in Init. The row does
 * not follow later changes; the list replaces it instead.
 */
#include "game/multiplayer/MenuUserListEntry.h"

#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "game/localisation/Loc.h"
#include "game/multiplayer/MenuUserList.h"
#include "net/Network.h"

namespace zb::game {

void MenuUserListEntry::Awake() {
  // Rows are copies of one template: each wires its own button.
  if (Button* b = BtnKick.Get()) b->OnClick.Handlers.Add(this, [this] { Kick(); });
}

void MenuUserListEntry::Init(MenuUserList* userList, const net::Player& player) {
  m_userList = userList;
  m_player = player;
  if (Label* l = TxtNickname.Get()) l->SetText(player.NickName);
  // The level stays 0 when offline, when not connected, or when the player has not published
  // "lvl".
  int level = 0;
  if (net::Network::IsConnected() && !net::Network::OfflineMode())
    level = net::ValueAsInt(player.CustomProperties.Find("lvl"), 0);
  if (Label* l = TxtLevel.Get()) l->SetText(Loc::Format("level.player_level", {std::to_string(level)}));
  const net::Player* local = net::Network::LocalPlayer();
  // Either sign marks the own row: the player's flag or an actor number equal to the local one. If
  // the local master is actor 1, the row of actor 2 gets the button and that of actor 1 does not.
  const bool own = player.IsLocal || (local && local->ActorNumber == player.ActorNumber);
  if (Button* b = BtnKick.Get()) b->gameObject()->SetActive(net::Network::IsMasterClient() && !own);
}

void MenuUserListEntry::Kick() { net::Network::CloseConnection(m_player.ActorNumber); }

void MenuUserListEntry::Reflect(FieldVisitor& v) {
  v.Field("TxtNickname", TxtNickname);
  v.Field("BtnKick", BtnKick);
  v.Field("TxtLevel", TxtLevel);
  v.Method("Kick", &MenuUserListEntry::Kick);
}

}  // namespace zb::game

/*
 * Edits the multiplayer name and leads on to the room browser or back to the character menu. The
 * stored name fills the field on enable; Okay publishes and stores what was typed, while Close
 * leaves both untouched.
 */
#include "game/multiplayer/MenuNickname.h"

#include "engine/ui/InputField.h"
#include "game/multiplayer/MenuServerBrowser.h"
#include "game/multiplayer/ProfanityFilter.h"
#include "game/progression/GameSettings.h"
#include "game/ui/LoadingScreen.h"
#include "game/ui/menu/MenuCharacter.h"
#include "net/Network.h"

namespace zb::game {

void MenuNickname::Show() { gameObject()->SetActive(true); }

void MenuNickname::OnEnable() {
  // Set without notifying, so that filling in the stored name does not count as an edit by the
  // player.
  if (InputField* f = TxtNickname.Get()) f->SetTextWithoutNotify(GameSettings::MultiplayerNickname());
}

void MenuNickname::Okay() {
  UIFX::ButtonClick();
  // A missing field counts as an empty name. The typed text is kept apart from its filtered form,
  // so the next opening shows the player's own spelling.
  const std::string typed = TxtNickname ? TxtNickname->text() : std::string();
  net::Network::SetNickName(ProfanityFilter::Filter(typed));
  GameSettings::SetMultiplayerNickname(typed);
  gameObject()->SetActive(false);
  if (MenuServerBrowser* b = ServerBrowser.Get()) b->gameObject()->SetActive(true);
}

void MenuNickname::Close() {
  gameObject()->SetActive(false);
  if (MenuCharacter* c = MenuCharSel.Get()) c->gameObject()->SetActive(true);
}

void MenuNickname::Reflect(FieldVisitor& v) {
  v.Field("TxtNickname", TxtNickname);
  v.Field("MenuCharSel", MenuCharSel);
  v.Field("ServerBrowser", ServerBrowser);
  v.Method("Show", &MenuNickname::Show);
  v.Method("Okay", &MenuNickname::Okay);
  v.Method("Close", &MenuNickname::Close);
}

}  // namespace zb::game

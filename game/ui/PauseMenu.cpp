#include "game/ui/PauseMenu.h"

#include "engine/core/GameObject.h"
#include "game/session/SessionHooks.h"
#include "game/ui/LoadingScreen.h"
#include "net/Network.h"

namespace zb::game {

void PauseMenu::Close() { gameObject()->SetActive(false); }

void PauseMenu::Menu() {
  UIFX::ButtonClick();
  net::Network::LeaveRoom(true);
  SessionHooks::LoadScene("Menu");
}

void PauseMenu::Reflect(FieldVisitor& v) {
  v.Method("Close", &PauseMenu::Close);
  v.Method("Menu", &PauseMenu::Menu);
}

}  // namespace zb::game

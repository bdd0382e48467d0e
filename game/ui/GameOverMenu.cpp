#include "game/ui/GameOverMenu.h"

#include "engine/core/GameObject.h"

namespace zb::game {

void GameOverMenu::Show() {
  ++m_showCount;
  gameObject()->SetActive(true);
}

}  // namespace zb::game

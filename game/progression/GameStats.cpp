#include "game/progression/GameStats.h"

#include "game/session/GameManager.h"
#include "game/session/GameModeManager.h"

namespace zb::game {

void GameStats::AddScore(int value) {
  GameManager* gm = GameManager::Instance();
  GameModeManager* mm = gm ? gm->ModeManager.Get() : nullptr;
  if (GameMode* mode = mm ? mm->ActiveGameMode() : nullptr) mode->AddScore(value);
}

}  // namespace zb::game

/*
 * Implements the clock and the ending shared by the game modes, and what the timed and escape
 * modes do differently. Ticks add up game time; GameOver marks the mode as over, may freeze the
 * level and then raises OnGameOver for its listeners.
 */
#include "game/session/GameMode.h"

#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "game/pet/PetController.h"
#include "game/progression/GameSettings.h"
#include "game/progression/Utility.h"
#include "game/session/GameManager.h"
#include "game/session/GameModeManager.h"
#include "game/world/EnemyHuman.h"
#include "net/Network.h"

namespace zb::game {

void GameMode::Init(GameModeManager* manager) { m_manager = manager; }

void GameMode::GameOver() {
  if (m_isOver) return;  // a mode ends once until it is reset
  m_isOver = true;
  // Alone, the level freezes behind the game-over screen; in a room the
  // others play on.
  if (!net::Network::IsConnected() || net::Network::OfflineMode()) Time::SetTimeScale(0.0f);
  if (!OnGameOver.Empty()) OnGameOver();
}

void GameMode::OnTick(float dt) { m_time += dt; }

void GameMode::ResetMode() {
  m_isOver = false;
  m_time = 0;
}

std::string GameMode::GetTimeStr() const { return Utility::FormatSecondsAsMinSecStr(m_time); }

void GameModeTime::OnTick(float dt) {
  m_time += dt;
  // Exactly 180 seconds still plays on. Later ticks call GameOver again, which its own guard
  // ignores.
  if (m_time > m_timeLimit) GameOver();
}

std::string GameModeTime::GetTimeStr() const {
  // The clock keeps running after the end, so the remaining time would turn negative without this.
  // Before that, 125.7 seconds played shows "0:54".
  if (m_isOver) return "--:--";
  return Utility::FormatSecondsAsMinSecStr(m_timeLimit - m_time);
}

void GameModeEscape::Init(GameModeManager* manager) {
  m_manager = manager;
  if (!manager) return;
  int n = net::Network::OfflineMode() ? GameSettings::Temp::HumanCount() : kOnlineHumanCount;
  int available = static_cast<int>(manager->Humans.size());
  // Stops at the shorter of the two counts: six wanted with four listed activates four. An empty
  // entry uses up its place.
  for (int i = 0; i < n && i < available; ++i)
    if (EnemyHuman* h = manager->Humans[static_cast<size_t>(i)].Get()) h->gameObject()->SetActive(true);
}

void GameModeEscape::GameOver() {
  // The base method returns nothing, so the check is repeated here to keep GotCaught from running
  // again on a later call.
  if (m_isOver) return;
  GameMode::GameOver();
  if (PetController* pet = GameManager::LocalCat()) pet->GotCaught();
}

}  // namespace zb::game

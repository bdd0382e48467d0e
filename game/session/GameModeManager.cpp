/*
 * Connects the active mode to the frame loop and to the game-over screen. Update ticks the mode,
 * and when the mode ends, its OnGameOver delegate calls back into this object, which shows the
 * menu.
 */
#include "game/session/GameModeManager.h"

#include "engine/core/Time.h"
#include "game/ui/GameOverMenu.h"
#include "game/world/EnemyHuman.h"

namespace zb::game {

// Until the game manager enables the room's mode, a free mode that nobody
// listens to keeps the manager usable.
GameModeManager::GameModeManager() : m_activeMode(std::make_unique<GameModeFree>()) {}
GameModeManager::~GameModeManager() = default;

void GameModeManager::EnableGameMode(std::unique_ptr<GameMode> newMode) {
  // The listener is keyed by this object and is taken off the old mode before that mode is
  // destroyed by the assignment below.
  if (m_activeMode) m_activeMode->OnGameOver.Remove(this);
  m_activeMode = std::move(newMode);
  if (!m_activeMode) return;
  // Listening starts before Init, so an end raised during initialisation would still reach the
  // screen.
  m_activeMode->OnGameOver.Add(this, [this] { OnGameOver(); });
  m_activeMode->Init(this);
}

void GameModeManager::SetGameOver() {
  if (m_activeMode) m_activeMode->GameOver();
}

void GameModeManager::ResetMode() {
  if (m_activeMode) m_activeMode->ResetMode();
}

void GameModeManager::OnGameOver() {
  if (GameOverMenu* menu = GameOver.Get()) menu->Show();
}

void GameModeManager::Update() {
  if (m_activeMode) m_activeMode->OnTick(Time::DeltaTime());
}

void GameModeManager::OnDisable() {
  if (m_activeMode) m_activeMode->OnGameOver.Remove(this);
}

void GameModeManager::Reflect(FieldVisitor& v) {
  v.Field("Humans", Humans);
  v.Field("GameOver", GameOver);
}

}  // namespace zb::game

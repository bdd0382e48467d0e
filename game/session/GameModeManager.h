#pragma once
// Holds the active game mode, advances it each frame and shows the game-over
// screen when the mode ends.

#include <memory>
#include <vector>

#include "engine/core/Behaviour.h"
#include "game/session/GameMode.h"

namespace zb::game {

class EnemyHuman;
class GameOverMenu;

class GameModeManager : public Behaviour {
  ZB_COMPONENT(GameModeManager)

 public:
  GameModeManager();
  ~GameModeManager() override;

  std::vector<Ref<EnemyHuman>> Humans;  ///< the level's people; the escape mode activates a leading part
  Ref<GameOverMenu> GameOver;           ///< the game-over screen

  GameMode* ActiveGameMode() const { return m_activeMode.get(); }
  /// Takes ownership; listens to the mode's game over, then initialises it.
  void EnableGameMode(std::unique_ptr<GameMode> newMode);
  void SetGameOver();
  void ResetMode();
  /// Handler of the active mode's OnGameOver.
  void OnGameOver();

  void Update() override;
  void OnDisable() override;
  void Reflect(FieldVisitor& v) override;

 private:
  std::unique_ptr<GameMode> m_activeMode;
};

}  // namespace zb::game

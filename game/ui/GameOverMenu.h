#pragma once
// The game-over screen, shown by the mode manager when the active mode ends.
//
// Alone (offline, or with no connection at all) the level has already frozen
// (time scale 0): the screen shows the mode's score and offers a retry that
// reloads the level. In a room, game over is a respawn: the local cat moves
// to a random spawn point with its input off, the mode starts again at once,
// and retry gives the input back and closes the screen.

#include "engine/core/Behaviour.h"

namespace zb {
class Label;
}

namespace zb::game {

class GameMode;

class GameOverMenu : public Behaviour {
  ZB_COMPONENT(GameOverMenu)

 public:
  Ref<Label> TxtScore;   ///< the final score, single-player only
  Ref<Label> TxtReason;  ///< why and how it ended: caught by whom, or time up, and the mode's best score

  /// The reason line for a mode that just ended (with its best score, which
  /// a score that beats it replaces in the store).
  static std::string ReasonText(const GameMode& mode);

  /// Activates the screen; alone writes the score, in a room respawns the
  /// cat frozen and resets the mode.
  void Show();
  /// Hides the screen (no click sound).
  void Close();
  /// Click sound, then "Menu" (the room is left by the start menu).
  void Menu();
  /// Click sound; alone reloads the level, in a room unfreezes the cat and closes.
  void Retry();

  /// Alone as far as the game-over screen is concerned: offline mode, or no
  /// connection (where the mode also froze the level).
  static bool IsSinglePlayer();
  /// How many times the screen was brought up in this level.
  int ShowCount() const { return m_showCount; }

  void Reflect(FieldVisitor& v) override;

 private:
  int m_showCount = 0;
};

}  // namespace zb::game

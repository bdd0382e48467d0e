#pragma once
// The game-over screen. Show() brings it up; score, retry and respawn build
// on this component.

#include "engine/core/Behaviour.h"

namespace zb::game {

class GameOverMenu : public Behaviour {
  ZB_COMPONENT(GameOverMenu)

 public:
  /// Activates the screen.
  void Show();
  /// How many times the screen was brought up in this level.
  int ShowCount() const { return m_showCount; }

 private:
  int m_showCount = 0;
};

}  // namespace zb::game

#pragma once
// The in-game score and clock panel, and the way points reach the mode.

#include "engine/core/Behaviour.h"

namespace zb::game {

class GameStats : public Behaviour {
  ZB_COMPONENT(GameStats)

 public:
  /// Adds `value` to the active game mode's score.
  void AddScore(int value);
};

}  // namespace zb::game

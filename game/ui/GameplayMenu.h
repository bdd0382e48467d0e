#pragma once
// The in-level screen (pause button, drive prompt). The session finds it by
// type; its widgets build on this component.

#include "engine/core/Behaviour.h"

namespace zb::game {

class GameplayMenu : public Behaviour {
  ZB_COMPONENT(GameplayMenu)
};

}  // namespace zb::game

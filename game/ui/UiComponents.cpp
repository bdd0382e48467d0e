#include "engine/data/ComponentRegistry.h"
#include "game/GameComponents.h"
#include "game/ui/GameOverMenu.h"
#include "game/ui/GameplayMenu.h"

namespace zb::game {

void RegisterUiComponents(ComponentRegistry& r) {
  r.Register<GameOverMenu>();
  r.Register<GameplayMenu>();
}

}  // namespace zb::game

/*
 * Enters the game's screen components in the registry, one call for each type; UIFX, also declared
 * in LoadingScreen.h, is a plain class and no Behaviour, so it has no entry.
 */
#include "engine/data/ComponentRegistry.h"
#include "game/GameComponents.h"
#include "game/ui/ControlsCard.h"
#include "game/ui/GameOverMenu.h"
#include "game/ui/GameplayMenu.h"
#include "game/ui/LoadingScreen.h"
#include "game/ui/MenuGameMessage.h"
#include "game/ui/PauseMenu.h"
#include "game/ui/SceneForward.h"

namespace zb::game {

void RegisterUiComponents(ComponentRegistry& r) {
  r.Register<GameOverMenu>();
  r.Register<ControlsCard>();
  r.Register<GameplayMenu>();
  r.Register<PauseMenu>();
  r.Register<MenuGameMessage>();
  r.Register<LoadingScreen>();
  r.Register<Splash>();
  r.Register<MenuHandler>();
  r.Register<SceneForward>();
}

}  // namespace zb::game

#include "game/GameComponents.h"

#include "engine/data/ComponentRegistry.h"
#include "game/multiplayer/ChatMenu.h"
#include "game/pet/PetController.h"
#include "game/progression/GameStats.h"
#include "game/session/GameManager.h"
#include "game/session/GameModeManager.h"
#include "game/ui/GameOverMenu.h"
#include "game/ui/GameplayMenu.h"
#include "game/world/EnemyHuman.h"
#include "game/world/LocationRadar.h"
#include "net/NetworkView.h"

namespace zb::game {

void RegisterGameComponents(ComponentRegistry& r) {
  r.Register<net::NetworkView>();
  r.Register<GameManager>();
  r.Register<GameModeManager>();
  r.Register<GameStats>();
  r.Register<ChatMenu>();
  r.Register<GameOverMenu>();
  r.Register<GameplayMenu>();
  r.Register<LocationRadar>();
  r.Register<EnemyHuman>();
  r.Register<PetController>();
}

}  // namespace zb::game

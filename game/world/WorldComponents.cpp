#include "engine/data/ComponentRegistry.h"
#include "game/GameComponents.h"
#include "game/world/EnemyHuman.h"
#include "game/world/LocationRadar.h"

namespace zb::game {

void RegisterWorldComponents(ComponentRegistry& r) {
  r.Register<EnemyHuman>();
  r.Register<LocationRadar>();
}

}  // namespace zb::game

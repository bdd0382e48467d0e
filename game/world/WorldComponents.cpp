/*
 * Enters the components for enemy humans, destructibles and the location pointer display in the
 * registry that the caller passes in, which keeps one factory per type.
 */
#include "engine/data/ComponentRegistry.h"
#include "game/GameComponents.h"
#include "game/world/Destructible.h"
#include "game/world/DestructibleManager.h"
#include "game/world/EnemyHuman.h"
#include "game/world/LocationPointer.h"
#include "game/world/LocationRadar.h"

namespace zb::game {

void RegisterWorldComponents(ComponentRegistry& r) {
  r.Register<EnemyHuman>();
  r.Register<Destructible>();
  r.Register<DestructibleManager>();
  r.Register<LocationPointer>();
  r.Register<LocationRadar>();
}

}  // namespace zb::game

#include "engine/data/ComponentRegistry.h"
#include "game/GameComponents.h"
#include "game/world/EnemyHuman.h"
#include "game/world/Heartbeat.h"

namespace zb::game {

void RegisterPeopleComponents(ComponentRegistry& r) {
  // EnemyHuman is also listed with the world actors; registering a type
  // twice keeps one factory.
  r.Register<EnemyHuman>();
  r.Register<Heartbeat>();
}

}  // namespace zb::game

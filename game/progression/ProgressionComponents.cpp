#include "engine/data/ComponentRegistry.h"
#include "game/GameComponents.h"
#include "game/progression/GameStats.h"

namespace zb::game {

void RegisterProgressionComponents(ComponentRegistry& r) { r.Register<GameStats>(); }

}  // namespace zb::game

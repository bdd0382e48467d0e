#include "engine/data/ComponentRegistry.h"
#include "game/GameComponents.h"

namespace zb::game {

void RegisterPeopleComponents(ComponentRegistry& r) { (void)r; }

}  // namespace zb::game

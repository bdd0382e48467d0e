#include "engine/data/ComponentRegistry.h"
#include "game/GameComponents.h"

namespace zb::game {

void RegisterToolComponents(ComponentRegistry& r) { (void)r; }

}  // namespace zb::game

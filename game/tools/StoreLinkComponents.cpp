#include "engine/data/ComponentRegistry.h"
#include "game/GameComponents.h"

namespace zb::game {

void RegisterStoreLinkComponents(ComponentRegistry& r) { (void)r; }

}  // namespace zb::game

#include "engine/data/ComponentRegistry.h"
#include "game/GameComponents.h"

namespace zb::game {

void RegisterMenuComponents(ComponentRegistry& r) { (void)r; }

}  // namespace zb::game

#include "engine/data/ComponentRegistry.h"
#include "game/GameComponents.h"
#include "game/multiplayer/ChatMenu.h"
#include "game/multiplayer/RoomCache.h"

namespace zb::game {

void RegisterMultiplayerComponents(ComponentRegistry& r) {
  r.Register<ChatMenu>();
  r.Register<RoomCache>();
}

}  // namespace zb::game

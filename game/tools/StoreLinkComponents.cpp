/*
 * Adds the rating and more-games button components to the registry that the caller passes in.
 */
#include "engine/data/ComponentRegistry.h"
#include "game/GameComponents.h"
#include "game/tools/MoreGamesButton.h"
#include "game/tools/ReviewButton.h"

namespace zb::game {

void RegisterStoreLinkComponents(ComponentRegistry& r) {
  r.Register<ReviewButton>();
  r.Register<MoreGamesButton>();
}

}  // namespace zb::game

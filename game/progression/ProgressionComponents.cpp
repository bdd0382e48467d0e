/*
 * Adds the two progression component types, GameStats and ExperiencStats, to the registry that the
 * caller passes in.
 */
#include "engine/data/ComponentRegistry.h"
#include "game/GameComponents.h"
#include "game/progression/ExperiencStats.h"
#include "game/progression/GameStats.h"

namespace zb::game {

void RegisterProgressionComponents(ComponentRegistry& r) {
  r.Register<GameStats>();
  r.Register<ExperiencStats>();
}

}  // namespace zb::game

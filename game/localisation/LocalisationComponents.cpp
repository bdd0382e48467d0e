/*
 * Adds the string-table manager, the label component and the startup component to the given
 * registry, one Register call per type.
 */
#include "engine/data/ComponentRegistry.h"
#include "game/GameComponents.h"
#include "game/localisation/LocalizationManager.h"
#include "game/localisation/LocalizedText.h"
#include "game/localisation/StartupManager.h"

namespace zb::game {

void RegisterLocalisationComponents(ComponentRegistry& r) {
  r.Register<LocalizationManager>();
  r.Register<LocalizedText>();
  r.Register<StartupManager>();
}

}  // namespace zb::game

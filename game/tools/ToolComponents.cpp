/*
 * Adds the capture trigger component to the registry the caller passes in.
 */
#include "engine/data/ComponentRegistry.h"
#include "game/GameComponents.h"
#include "game/tools/TriggerCapture.h"

namespace zb::game {

void RegisterToolComponents(ComponentRegistry& r) { r.Register<TriggerCapture>(); }

}  // namespace zb::game

/*
 * Adds VehicleController to the component registry it is given, and nothing else.
 */
#include "engine/data/ComponentRegistry.h"
#include "game/GameComponents.h"
#include "game/pet/VehicleController.h"

namespace zb::game {

void RegisterVehicleComponents(ComponentRegistry& r) { r.Register<VehicleController>(); }

}  // namespace zb::game

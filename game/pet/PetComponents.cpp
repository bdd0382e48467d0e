#include "engine/data/ComponentRegistry.h"
#include "game/GameComponents.h"
#include "game/pet/PetController.h"

namespace zb::game {

void RegisterPetComponents(ComponentRegistry& r) { r.Register<PetController>(); }

}  // namespace zb::game

/*
 * Makes the TouchControls component type known to the registry the caller passes in.
 */
#include "engine/input/RegisterInputComponents.h"

#include "engine/data/ComponentRegistry.h"
#include "engine/input/TouchControls.h"

namespace zb {
void RegisterInputComponents(ComponentRegistry& registry) { registry.Register<TouchControls>(); }
}  // namespace zb

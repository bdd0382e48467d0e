/*
 * Makes the two navigation component types known to the registry passed in.
 */
#include "engine/nav/NavComponents.h"

#include "engine/data/ComponentRegistry.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/nav/NavMeshModifier.h"

namespace zb {

void RegisterNavComponents(ComponentRegistry& registry) {
  registry.Register<NavMeshAgent>();
  registry.Register<NavMeshModifier>();
}

}  // namespace zb

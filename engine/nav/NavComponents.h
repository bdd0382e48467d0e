#pragma once
// Registers the navigation components (NavMeshAgent, NavMeshModifier) for
// scene files. The app calls it once at start-up.

namespace zb {

class ComponentRegistry;

void RegisterNavComponents(ComponentRegistry& registry);

}  // namespace zb

#pragma once
// Registers every game component type for scene and prefab files.

namespace zb {
class ComponentRegistry;
}

namespace zb::game {
void RegisterGameComponents(ComponentRegistry& registry);
}

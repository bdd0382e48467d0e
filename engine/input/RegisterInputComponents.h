#pragma once
// Registers TouchControls for scene files.

namespace zb {
class ComponentRegistry;
void RegisterInputComponents(ComponentRegistry& registry);
}  // namespace zb

#pragma once
// Registers Animator and ParticleSystem for scene files.

namespace zb {
class ComponentRegistry;
void RegisterAnimComponents(ComponentRegistry& registry);
}  // namespace zb

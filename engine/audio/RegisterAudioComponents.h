#pragma once
// Registers AudioSource and AudioListener for scene files.

namespace zb {
class ComponentRegistry;
void RegisterAudioComponents(ComponentRegistry& registry);
}  // namespace zb

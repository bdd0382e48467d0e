#pragma once
// Registers the render layer's components for scene files: MeshFilter,
// MeshRenderer, Camera, Light, Environment, TextMesh.

namespace zb {

class ComponentRegistry;

void RegisterRenderComponents(ComponentRegistry& registry);

}  // namespace zb

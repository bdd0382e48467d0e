/*
 * Adds MeshFilter, MeshRenderer, Camera, Light, Environment and TextMesh to the registry passed
 * in, one Register call per type; no state is kept here, so each registry needs its own call.
 */
#include "engine/render/RenderComponents.h"

#include "engine/data/ComponentRegistry.h"
#include "engine/render/Camera.h"
#include "engine/render/Environment.h"
#include "engine/render/Light.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/TextMesh.h"

namespace zb {

void RegisterRenderComponents(ComponentRegistry& registry) {
  registry.Register<MeshFilter>();
  registry.Register<MeshRenderer>();
  registry.Register<Camera>();
  registry.Register<Light>();
  registry.Register<Environment>();
  registry.Register<TextMesh>();
}

}  // namespace zb

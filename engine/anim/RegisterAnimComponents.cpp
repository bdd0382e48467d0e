/*
 * Adds Animator and then ParticleSystem to the component registry that the caller passes in.
 */
#include "engine/anim/RegisterAnimComponents.h"

#include "engine/anim/Animator.h"
#include "engine/anim/ParticleSystem.h"
#include "engine/data/ComponentRegistry.h"

namespace zb {
void RegisterAnimComponents(ComponentRegistry& registry) {
  registry.Register<Animator>();
  registry.Register<ParticleSystem>();
}
}  // namespace zb

/*
 * Creates a prefab instance by name in the current world, handing the work to that world's
 * SceneLoader service.
 */
#include "engine/data/Prefabs.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/data/AssetPaths.h"

namespace zb {

GameObject* Prefabs::Instantiate(std::string_view name, const Vector3& position, const Quaternion& rotation,
                                 Transform* parent, const BeforeAwake& beforeAwake) {
  // World and loader are looked up on each call, so nothing stale is kept. If either is absent,
  // the result is null after a logged error.
  World* world = World::Current();
  if (!world) {
    Log::Error("Instantiate({}) failed: no world", AssetPaths::Quote(name));
    return nullptr;
  }
  SceneLoader* loader = world->Service<SceneLoader>();
  if (!loader) {
    Log::Error("Instantiate({}) failed: the world has no scene loader", AssetPaths::Quote(name));
    return nullptr;
  }
  return loader->Instantiate(*world, name, position, rotation, parent, beforeAwake);
}

}  // namespace zb

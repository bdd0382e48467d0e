#pragma once
// Run-time prefab instantiation into the live world, through the global
// scene loader (parsed prefab files are cached there).

#include <string_view>

#include "engine/core/Math.h"
#include "engine/data/SceneLoader.h"

namespace zb {

class GameObject;
class Transform;

class Prefabs {
 public:
  /// SceneLoader::Instantiate over the current world and its loader:
  /// builds `assets/prefabs/NAME.json` into the active scene (or under
  /// `parent`), with its root at the world `position` and `rotation`, runs
  /// `beforeAwake` (the networking layer assigns view ids there) and wakes it.
  /// Null, after one error line in the log, when the prefab is missing or
  /// broken, or when no world (or no loader of the world) exists.
  static GameObject* Instantiate(std::string_view name, const Vector3& position, const Quaternion& rotation,
                                 Transform* parent = nullptr, const BeforeAwake& beforeAwake = {});
};

}  // namespace zb

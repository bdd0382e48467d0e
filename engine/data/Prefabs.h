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
  /// Builds `assets/prefabs/NAME.json` into the active scene (or under
  /// `parent`), with its root at the world `position` and `rotation`, and
  /// wakes it. Null, after one error line in the log, when the prefab is
  /// missing or broken, or when no world exists.
  static GameObject* Instantiate(std::string_view name, const Vector3& position, const Quaternion& rotation,
                                 Transform* parent = nullptr);
  /// Same, with a hook that runs on the built root right before it wakes
  /// (the networking layer assigns view ids there).
  static GameObject* Instantiate(std::string_view name, const Vector3& position, const Quaternion& rotation,
                                 Transform* parent, const SceneLoader::BeforeAwake& beforeAwake);
};

}  // namespace zb

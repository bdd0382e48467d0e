#pragma once
// Where scenes come from. The data layer implements this over the scene files
// and the build order; the world only steps the jobs it hands out.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zb {

class GameObject;
class Scene;

/// Runs on a freshly built object tree right before it wakes (Awake and Start
/// then see what it set: view ids, instantiation data, wiring in tests).
using BeforeAwake = std::function<void(GameObject*)>;

/// Builds one scene over several frames. The objects it creates stay dormant
/// (no lifecycle) until the world switches to the scene.
class SceneBuildJob {
 public:
  virtual ~SceneBuildJob() = default;
  /// Does a slice of the work; returns progress in [0, 1].
  virtual float Step() = 0;
  virtual bool Done() const = 0;
  /// Failed builds leave the current scene in place.
  virtual bool Failed() const = 0;
  virtual std::string Error() const = 0;

  /// Does all the remaining work at once. Returns false on failure, with the
  /// error line in `error` when asked (not logged: the caller decides).
  bool RunToEnd(std::string* error = nullptr) {
    // Each step advances a stage or a bounded slice of one, so this ends.
    while (!Done()) Step();
    if (Failed() && error) *error = Error();
    return !Failed();
  }
};

class SceneProvider {
 public:
  virtual ~SceneProvider() = default;
  virtual int SceneCount() const = 0;
  /// Name at a build index, "" when out of range.
  virtual std::string SceneName(int buildIndex) const = 0;
  /// Build index of a name, -1 when not in the build.
  virtual int BuildIndex(std::string_view name) const = 0;
  virtual std::unique_ptr<SceneBuildJob> BeginBuild(std::string_view name, Scene& target) = 0;
};

/// Progress of a scene load, shared between the world and whoever asked.
struct SceneLoadOperation {
  std::string sceneName;
  float progress = 0;   ///< build progress, 0.9 at most until activation, then 1
  bool isDone = false;  ///< the scene is active (or the load failed)
  bool failed = false;
  bool allowSceneActivation = true;  ///< false holds a finished build until set
  std::string error;
};

}  // namespace zb

#pragma once
// Builds game objects from scene and prefab files (docs/data-format.md).
//
// A build runs in stages so a scene can load over several frames:
//   1. parse the file and expand prefab instances into one tree,
//      checking object keys, component types, layers, ids and prefab loops;
//   2. create the components and read their fields (nothing is in a scene yet);
//   3. create the dormant objects and attach the components;
//   4. resolve references (by path or id) now that the whole tree exists.
// Any content error stops the build with one line naming the file, the object
// path and the field. Objects stay dormant; the world wakes them.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Math.h"
#include "engine/core/SceneProvider.h"

namespace zb {

class ComponentRegistry;
class GameObject;
class Scene;
class Transform;
class World;
struct SceneLoaderImpl;

/// What a scene is built from: its file below the assets folder, or text in
/// memory (tests, tools) with a label that names it in messages.
struct SceneSource {
  /// `scenes/NAME.json`.
  static SceneSource File(std::string_view sceneName) {
    return {"scenes/" + std::string(sceneName) + ".json", std::nullopt};
  }
  static SceneSource Text(std::string fileLabel, std::string json) { return {std::move(fileLabel), std::move(json)}; }

  std::string label;                ///< the file's path below the assets folder, or the label
  std::optional<std::string> text;  ///< the document; none = read the file
};

class SceneLoader {
 public:
  /// Maps a layer name to its index, -1 when the project has no such layer.
  using LayerResolver = std::function<int(std::string_view)>;

  static constexpr int kMaxLayer = 31;
  /// Objects created (or filled) per Step() of an incremental build.
  static constexpr int kDefaultObjectsPerStep = 64;

  /// A loader of its own (tools, tests): it builds into whichever world a
  /// call names.
  explicit SceneLoader(ComponentRegistry& registry);
  SceneLoader();  ///< with ComponentRegistry::Global()
  /// The loader of `world`: joins it as a service (World::Service<SceneLoader>(),
  /// what Prefabs::Instantiate uses) and leaves when destroyed. A world has one
  /// loader: a second one is refused with a logged error and stays a loader of
  /// its own.
  SceneLoader(World& world, ComponentRegistry& registry);
  explicit SceneLoader(World& world);  ///< with ComponentRegistry::Global()
  ~SceneLoader();

  /// The current world's loader, or null.
  static SceneLoader* Current();
  SceneLoader(const SceneLoader&) = delete;
  SceneLoader& operator=(const SceneLoader&) = delete;

  ComponentRegistry& Registry() const;

  /// Layer names in files resolve through this. The default knows only
  /// "Default" (0); integers 0..31 are always accepted.
  void SetLayerResolver(LayerResolver resolver);
  int ResolveLayer(std::string_view name) const;

  /// Assets folder to read from; empty (the default) follows AssetPaths::Root().
  void SetAssetRoot(std::filesystem::path root);
  std::filesystem::path AssetRoot() const;

  void SetObjectsPerStep(int n);
  int ObjectsPerStep() const;

  /// Parsed prefab files are kept; this forgets them (after editing files).
  void ClearCache();

  /// Starts a build of `source` into `target` (a scene that is not active
  /// yet). Each Step() of the job does a bounded slice of the work, so a scene
  /// can load over several frames; RunToEnd() builds at once. On failure
  /// `target` may hold dormant objects, which go with the scene.
  std::unique_ptr<SceneBuildJob> BuildScene(World& world, SceneSource source, Scene& target);

  /// Builds `prefabs/NAME.json` into the world's active scene (or `parent`'s
  /// scene), places its root at the world `position` and `rotation`, runs
  /// `beforeAwake`, then wakes it. Returns the live root, or null: with the
  /// error line in `error` when one is asked for, else in the log.
  GameObject* Instantiate(World& world, std::string_view prefabName, const Vector3& position,
                          const Quaternion& rotation, Transform* parent = nullptr, const BeforeAwake& beforeAwake = {},
                          std::string* error = nullptr);

 private:
  std::unique_ptr<SceneLoaderImpl> m_impl;
  World* m_world = nullptr;  ///< the world this is the loader of
};

}  // namespace zb

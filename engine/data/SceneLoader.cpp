#include "engine/data/SceneLoader.h"

#include <cassert>

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/data/AssetPaths.h"
#include "engine/data/ComponentRegistry.h"
#include "engine/data/SceneBuild.h"

namespace zb {

SceneLoader::SceneLoader(ComponentRegistry& registry) : m_impl(std::make_unique<SceneLoaderImpl>()) {
  m_impl->registry = &registry;
}

SceneLoader::SceneLoader() : SceneLoader(ComponentRegistry::Global()) {}

SceneLoader::SceneLoader(World& world, ComponentRegistry& registry) : SceneLoader(registry) {
  if (!world.AddService(this)) {
    Log::Error("A World has one SceneLoader; this second one is not the world's");
    return;
  }
  m_world = &world;
}

SceneLoader::SceneLoader(World& world) : SceneLoader(world, ComponentRegistry::Global()) {}

SceneLoader::~SceneLoader() {
  // The world may already be gone (tests tear worlds down first).
  if (World::IsLive(m_world)) m_world->RemoveService(this);
}

SceneLoader* SceneLoader::Current() {
  World* world = World::Current();
  return world ? world->Service<SceneLoader>() : nullptr;
}

ComponentRegistry& SceneLoader::Registry() const { return *m_impl->registry; }

void SceneLoader::SetLayerResolver(LayerResolver resolver) { m_impl->layers = std::move(resolver); }

int SceneLoader::ResolveLayer(std::string_view name) const {
  if (m_impl->layers) return m_impl->layers(name);
  return name == "Default" ? 0 : -1;
}

void SceneLoader::SetAssetRoot(std::filesystem::path root) {
  m_impl->root = std::move(root);
  m_impl->prefabCache.clear();
}

std::filesystem::path SceneLoader::AssetRoot() const { return m_impl->Root(); }

void SceneLoader::SetObjectsPerStep(int n) { m_impl->objectsPerStep = n < 1 ? 1 : n; }
int SceneLoader::ObjectsPerStep() const { return m_impl->objectsPerStep; }

void SceneLoader::ClearCache() { m_impl->prefabCache.clear(); }

std::unique_ptr<SceneBuildJob> SceneLoader::BuildScene(World& world, SceneSource source, Scene& target) {
  return std::make_unique<SceneBuild>(*m_impl, world, target, std::move(source.label), std::move(source.text));
}

GameObject* SceneLoader::Instantiate(World& world, std::string_view prefabName, const Vector3& position,
                                     const Quaternion& rotation, Transform* parent, const BeforeAwake& beforeAwake,
                                     std::string* error) {
  const auto fail = [&](std::string message) -> GameObject* {
    if (error)
      *error = std::move(message);
    else
      Log::Error("Instantiate({}) failed: {}", AssetPaths::Quote(prefabName), message);
    return nullptr;
  };
  // Names may come from the network: refuse anything but a name inside
  // assets/prefabs before it reaches a path or a message.
  if (!AssetPaths::IsSafeRelative(prefabName)) return fail("bad prefab name " + AssetPaths::Quote(prefabName));
  Scene& scene = parent && parent->gameObject()->scene() ? *parent->gameObject()->scene() : world.ActiveScene();
  // Built as a root, parented only once complete, so a live parent never
  // holds a half-built child.
  SceneBuild build(*m_impl, world, scene, std::string(prefabName));
  if (std::string buildError; !build.RunToEnd(&buildError)) {
    // Only a reference to a missing component fails after objects exist; they
    // are dormant and go at the end of the frame without any lifecycle call.
    if (GameObject* partial = build.CreatedRoot()) World::Destroy(partial);
    return fail(std::move(buildError));
  }
  GameObject* root = build.PrefabRoot();
  assert(root && "a finished prefab build has a root");
  if (parent) root->transform()->SetParent(parent, false);
  root->transform()->SetPositionAndRotation(position, rotation);
  if (beforeAwake) beforeAwake(root);
  world.Awaken(root);
  return root;
}

}  // namespace zb

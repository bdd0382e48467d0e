#include "engine/data/SceneFileProvider.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cassert>

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/data/AssetPaths.h"
#include "engine/data/SceneBuild.h"
#include "engine/data/SceneLoader.h"

namespace zb {

SceneFileProvider::SceneFileProvider(SceneLoader& loader) : m_loader(loader) {}

bool SceneFileProvider::LoadBuildOrder(std::string* error) {
  std::string text, why;
  if (!AssetPaths::ReadText(m_loader.AssetRoot(), "build.json", text, why)) {
    why = "build.json: " + why;
    if (error)
      *error = why;
    else
      Log::Error("Scene build order not loaded: {}", why);
    return false;
  }
  return LoadBuildOrderFromText("build.json", text, error);
}

bool SceneFileProvider::LoadBuildOrderFromText(std::string_view fileLabel, const std::string& text,
                                               std::string* error) {
  std::string why;
  auto fail = [&](std::string message) {
    why = std::string(fileLabel) + ": " + message;
    if (error)
      *error = why;
    else
      Log::Error("Scene build order not loaded: {}", why);
    return false;
  };
  auto doc = SceneLoaderImpl::Parse(text, why);
  if (!doc) return fail(why);
  if (!doc->is_object()) return fail("expected {\"scenes\": [\"Name\", ...]}");
  for (auto& [key, value] : doc->items())
    if (key != "scenes") return fail("field \"" + key + "\": unknown key (expected \"scenes\")");
  auto it = doc->find("scenes");
  if (it == doc->end() || !it->is_array()) return fail("field \"scenes\": expected a list of scene names");
  std::vector<std::string> names;
  for (const auto& n : *it) {
    if (!n.is_string()) return fail("field \"scenes\": every entry is a scene name string");
    names.push_back(n.get<std::string>());
  }
  std::string setError;
  if (!SetBuildOrder(std::move(names), &setError)) return fail("field \"scenes\": " + setError);
  return true;
}

bool SceneFileProvider::SetBuildOrder(std::vector<std::string> names, std::string* error) {
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& n = names[i];
    // A scene name is a file name in assets/scenes, so it may not reach out.
    if (!AssetPaths::IsSafeRelative(n) || n.find('/') != std::string::npos) {
      if (error) *error = "bad scene name \"" + n + "\"";
      return false;
    }
    if (std::find(names.begin(), names.begin() + static_cast<long>(i), n) != names.begin() + static_cast<long>(i)) {
      if (error) *error = "scene \"" + n + "\" is listed twice";
      return false;
    }
  }
  m_scenes = std::move(names);
  return true;
}

std::string SceneFileProvider::SceneName(int buildIndex) const {
  if (buildIndex < 0 || buildIndex >= SceneCount()) return "";
  return m_scenes[static_cast<size_t>(buildIndex)];
}

int SceneFileProvider::BuildIndex(std::string_view name) const {
  auto it = std::find(m_scenes.begin(), m_scenes.end(), name);
  return it == m_scenes.end() ? -1 : static_cast<int>(it - m_scenes.begin());
}

std::unique_ptr<SceneBuildJob> SceneFileProvider::BeginBuild(std::string_view name, Scene& target) {
  World* world = World::Current();
  assert(world && "scene builds need a live World");
  if (!world || BuildIndex(name) < 0) return nullptr;
  return m_loader.BuildScene(*world, SceneSource::File(name), target);
}

}  // namespace zb

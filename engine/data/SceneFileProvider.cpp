/*
 * Keeps the list of scene names that build indices refer to and starts frame-by-frame builds of
 * the scenes on it. Build order text, from disk or from memory, passes through one parser and then
 * SetBuildOrder, which checks the whole list before replacing the old one. BeginBuild refuses
 * names outside that order and hands the rest to the loader: directly, or, when a file check is
 * set, through a job that holds the build back until the check reports the file Ready.
 */
#include "engine/data/SceneFileProvider.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cassert>
#include <optional>

#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/data/AssetPaths.h"
#include "engine/data/SceneBuild.h"
#include "engine/data/SceneLoader.h"

namespace zb {
namespace {

// Waits for the scene's file, then hands over to the loader's build job.
class WaitingBuildJob final : public SceneBuildJob {
 public:
  WaitingBuildJob(SceneFileProvider::FileCheck check, std::filesystem::path file,
                  std::function<std::unique_ptr<SceneBuildJob>()> start)
      : m_check(std::move(check)), m_file(std::move(file)), m_start(std::move(start)) {}

  float Step() override {
    // Once the real build exists it answers for this job, and the file check is not asked again.
    if (m_build) return m_build->Step();
    if (m_failed) return 1.0f;
    // Asked once a frame: a load that must finish at once steps this in a
    // tight loop, and the file cannot arrive within the frame.
    if (m_askedFrame == Time::FrameCount()) return 0.0f;
    m_askedFrame = Time::FrameCount();
    std::string why;
    switch (m_check(m_file, &why)) {
      case SceneFileProvider::FileState::Pending: return 0.0f;
      case SceneFileProvider::FileState::Failed:
        m_failed = true;
        // A check that fails without giving a reason still yields an error line that names the
        // file.
        m_error = why.empty() ? m_file.string() + " could not be fetched" : why;
        return 1.0f;
      case SceneFileProvider::FileState::Ready:
        m_build = m_start();
        if (!m_build) {
          m_failed = true;
          m_error = "the build could not start";
          return 1.0f;
        }
        // The first slice of the build runs in the same call, so finding the file Ready costs no
        // extra frame.
        return m_build->Step();
    }
    return 0.0f;
  }
  bool Done() const override { return m_failed || (m_build && m_build->Done()); }
  bool Failed() const override { return m_failed || (m_build && m_build->Failed()); }
  // m_error is set only when no build was created, so the two messages never compete.
  std::string Error() const override { return m_build ? m_build->Error() : m_error; }

 private:
  SceneFileProvider::FileCheck m_check;
  std::filesystem::path m_file;
  // Called at most once. The closure from BeginBuild moves its scene source out, so a second call
  // could not rely on the source still being there.
  std::function<std::unique_ptr<SceneBuildJob>()> m_start;
  std::unique_ptr<SceneBuildJob> m_build;
  bool m_failed = false;
  std::string m_error;
  // Empty until the first Step(), so that call asks whatever the frame number is.
  std::optional<int64_t> m_askedFrame;
};

}  // namespace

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
  // Unknown keys are refused before "scenes" is looked up, so a misspelt {"scene": [...]} is
  // reported by the key that was written rather than as a missing list.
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
  // The messages nest: ["Menu", "Menu"] in build.json gives: build.json: field "scenes": scene
  // "Menu" is listed twice.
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
    // Searches only the entries before i. For A, B, A the check at i = 2 looks through A, B and
    // finds the repeat.
    if (std::find(names.begin(), names.begin() + static_cast<long>(i), n) != names.begin() + static_cast<long>(i)) {
      if (error) *error = "scene \"" + n + "\" is listed twice";
      return false;
    }
  }
  // Reached only when every name has passed, so a refused list leaves the previous order
  // untouched.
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
  SceneSource source = SceneSource::File(name);
  if (!m_fileCheck) return m_loader.BuildScene(*world, std::move(source), target);
  // The path is built from the label here because the source moves into the closure below.
  std::filesystem::path file = m_loader.AssetRoot() / source.label;
  // The job gets its own copy of the check, so a later SetFileCheck does not affect a job already
  // waiting. The closure holds the provider, the world and the target scene by pointer or
  // reference; all three must still exist when the file becomes Ready.
  return std::make_unique<WaitingBuildJob>(m_fileCheck, std::move(file),
                                           [this, world, source = std::move(source), &target]() mutable {
                                             return m_loader.BuildScene(*world, std::move(source), target);
                                           });
}

}  // namespace zb

#pragma once
// The scene provider over the asset files: the build order from
// `assets/build.json` ({"scenes": ["Policy", "Splash", "Menu", "Smith1"]})
// and each scene from `assets/scenes/NAME.json`, built over several frames.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/SceneProvider.h"

namespace zb {

class SceneLoader;

class SceneFileProvider final : public SceneProvider {
 public:
  enum class FileState { Ready, Pending, Failed };
  /// Whether a scene's file is here yet (a browser page fetches some files
  /// after the start); Failed fills `error`.
  using FileCheck = std::function<FileState(const std::filesystem::path& file, std::string* error)>;

  explicit SceneFileProvider(SceneLoader& loader);

  /// With a check, a build whose scene file is Pending waits (progress 0)
  /// until it is Ready, then builds; Failed fails the build with the error.
  /// Without one (the default) every file counts as here.
  void SetFileCheck(FileCheck check) { m_fileCheck = std::move(check); }

  /// Reads `build.json` from the loader's assets folder. On error keeps the
  /// previous order and returns false with one line in `error`, or, when no
  /// `error` is asked for, in the log.
  bool LoadBuildOrder(std::string* error = nullptr);
  /// Parses a build order text (`fileLabel` names it in messages); errors as
  /// LoadBuildOrder.
  bool LoadBuildOrderFromText(std::string_view fileLabel, const std::string& json, std::string* error = nullptr);
  /// Sets the order directly; names must be unique scene file names.
  bool SetBuildOrder(std::vector<std::string> names, std::string* error = nullptr);
  const std::vector<std::string>& BuildOrder() const { return m_scenes; }

  int SceneCount() const override { return static_cast<int>(m_scenes.size()); }
  std::string SceneName(int buildIndex) const override;
  int BuildIndex(std::string_view name) const override;
  /// Needs a live world (World::Current()); the job builds dormant objects.
  std::unique_ptr<SceneBuildJob> BeginBuild(std::string_view name, Scene& target) override;

 private:
  SceneLoader& m_loader;
  std::vector<std::string> m_scenes;
  FileCheck m_fileCheck;
};

}  // namespace zb

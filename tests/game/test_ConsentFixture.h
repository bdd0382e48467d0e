#pragma once
// A bare headless world for the front-end screens (consent, ads, points,
// settings, labels, store links): a fresh in-memory settings store, the
// engine clock fixed at 22 December 2026 noon, a log capture, and a scene
// provider whose build is "Policy", "Splash", "Menu" (empty scenes; the
// names loaded are recorded).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/data/SceneLoader.h"
#include "engine/platform/Clock.h"
#include "engine/platform/HttpClient.h"
#include "engine/platform/SettingsStore.h"

namespace zb::game::testing {

struct EmptySceneProvider : SceneProvider {
  std::vector<std::string> names{"Policy", "Splash", "Menu"};
  std::vector<std::string> built;
  int SceneCount() const override { return static_cast<int>(names.size()); }
  std::string SceneName(int i) const override { return i >= 0 && i < SceneCount() ? names[i] : ""; }
  int BuildIndex(std::string_view n) const override {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == n) return static_cast<int>(i);
    return -1;
  }
  struct Job : SceneBuildJob {
    float Step() override { return 1; }
    bool Done() const override { return true; }
    bool Failed() const override { return false; }
    std::string Error() const override { return ""; }
  };
  std::unique_ptr<SceneBuildJob> BeginBuild(std::string_view n, Scene&) override {
    built.emplace_back(n);
    return std::make_unique<Job>();
  }
};

class FrontFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    m_oldStore = SettingsStore::SetMain(SettingsStore::OpenInMemory());
    Clock::SetFixed(Clock::TicksFromCivil(2026, 12, 22, 12, 0, 0));
    world.SetSceneProvider(&provider);
  }
  void TearDown() override {
    HttpClient::Shutdown();
    Clock::ClearOverride();
    SettingsStore::SetMain(std::move(m_oldStore));
  }
  void Frames(int n, float dt = 0.05f) {
    for (int i = 0; i < n; ++i) world.Frame(dt);
  }
  /// The active scene's name after the pending load (if any) went through.
  std::string ActiveScene() { return world.ActiveScene().Name(); }
  SettingsStore& Store() { return SettingsStore::Main(); }

  LogCapture log;
  EmptySceneProvider provider;
  World world;
  SceneLoader loader{world};  ///< the world's: the demo screens are prefabs

 private:
  std::unique_ptr<SettingsStore> m_oldStore;
};

/// Runs a routine to its end on a behaviour and notes when it ended.
class RoutineRunner : public Behaviour {
 public:
  bool done = false;
  int64_t endFrame = -1;
  void Run(Routine r) {
    done = false;
    StartRoutine(Wrap(std::move(r)));
  }

 private:
  Routine Wrap(Routine r) {
    co_await std::move(r);
    done = true;
    endFrame = Time::FrameCount();
  }
};

}  // namespace zb::game::testing

#pragma once
// Small components and a temporary assets folder for the data-layer tests.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/data/ComponentRegistry.h"
#include "engine/data/SceneLoader.h"

namespace zbtest {

using namespace zb;

enum class Mood { Calm = 0, Playful = 1, Grumpy = 7 };

class Mover;

/// One field of every kind the reflection offers.
class AllFields final : public Component {
  ZB_COMPONENT(AllFields)
 public:
  bool Flag = false;                     ///< any
  int Count = 0;                         ///< any
  float Speed = 0;                       ///< units per second
  std::string Label;                     ///< any text
  Vector2 Size;                          ///< units
  Vector3 Offset;                        ///< units
  Quaternion Turn;                       ///< rotation
  Color Tint;                            ///< 0..1 per channel
  Mood Feeling = Mood::Calm;             ///< enumeration as integer
  std::vector<int> Numbers;              ///< any
  std::vector<std::string> Words;        ///< any
  std::vector<Vector3> Points;           ///< units
  std::vector<std::vector<int>> Grid;    ///< rows of cells
  Ref<GameObject> Other;                 ///< object
  Ref<Transform> Anchor;                 ///< transform
  Ref<Mover> Driver;                     ///< component
  std::vector<Ref<GameObject>> Friends;  ///< objects

  void Reflect(FieldVisitor& v) override {
    v.Field("Flag", Flag);
    v.Field("Count", Count);
    v.Field("Speed", Speed);
    v.Field("Label", Label);
    v.Field("Size", Size);
    v.Field("Offset", Offset);
    v.Field("Turn", Turn);
    v.Field("Tint", Tint);
    v.Field("Feeling", Feeling);
    v.Field("Numbers", Numbers);
    v.Field("Words", Words);
    v.Field("Points", Points);
    v.Field("Grid", Grid);
    v.Field("Other", Other);
    v.Field("Anchor", Anchor);
    v.Field("Driver", Driver);
    v.Field("Friends", Friends);
  }
};

/// A behaviour with a reference, bindable methods and lifecycle counters.
class Mover final : public Behaviour {
  ZB_COMPONENT(Mover)
 public:
  float Speed = 1;      ///< units per second
  Ref<Transform> Goal;  ///< where to go

  int awakes = 0, enables = 0, goes = 0;
  float lastFloat = 0;
  int lastInt = 0;
  bool lastBool = false;
  std::string lastText;
  bool goalSetAtAwake = false;

  void Awake() override {
    ++awakes;
    goalSetAtAwake = static_cast<bool>(Goal);
  }
  void OnEnable() override { ++enables; }
  void Go() { ++goes; }
  void SetSpeed(float s) { lastFloat = s; }
  void SetCount(int n) { lastInt = n; }
  void SetOn(bool b) { lastBool = b; }
  void Say(const std::string& s) { lastText = s; }

  void Reflect(FieldVisitor& v) override {
    v.Field("Speed", Speed);
    v.Field("Goal", Goal);
    v.Method("Go", &Mover::Go);
    v.Method("SetSpeed", &Mover::SetSpeed);
    v.Method("SetCount", &Mover::SetCount);
    v.Method("SetOn", &Mover::SetOn);
    v.Method("Say", &Mover::Say);
  }
};

/// A plain component that counts OnAttach (the "goes live" signal).
class Marker final : public Component {
  ZB_COMPONENT(Marker)
 public:
  int Value = 0;  ///< any
  int attaches = 0;
  void OnAttach() override { ++attaches; }
  void Reflect(FieldVisitor& v) override { v.Field("Value", Value); }
};

inline void RegisterTestComponents(ComponentRegistry& r) {
  r.Register<AllFields>();
  r.Register<Mover>();
  r.Register<Marker>();
}

/// A fresh assets folder under the temp dir, removed afterwards.
class TempAssets {
 public:
  TempAssets() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zb_data_XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    char* made = mkdtemp(buf.data());
    EXPECT_NE(made, nullptr);
    root = made ? made : "";
    std::filesystem::create_directories(root / "scenes");
    std::filesystem::create_directories(root / "prefabs");
  }
  ~TempAssets() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  void Write(const std::string& relative, const std::string& text) const {
    std::filesystem::create_directories((root / relative).parent_path());
    std::ofstream(root / relative, std::ios::binary) << text;
  }
  void Remove(const std::string& relative) const { std::filesystem::remove(root / relative); }
  std::filesystem::path root;
};

/// A world, a private registry and a loader over a temp assets folder.
class DataFixture : public ::testing::Test {
 protected:
  DataFixture() : loader(registry) {
    RegisterTestComponents(registry);
    loader.SetAssetRoot(assets.root);
    Log::SetStderrEnabled(false);
  }
  ~DataFixture() override { Log::SetStderrEnabled(true); }

  /// Builds a scene text into the world's active scene (dormant); fails the
  /// test with the error if any.
  bool Build(const std::string& text) {
    std::string e;
    bool ok = loader.BuildScene(world, SceneSource::Text("scenes/Test.json", text), world.ActiveScene())->RunToEnd(&e);
    EXPECT_TRUE(ok) << e;
    return ok;
  }
  /// Builds into a throw-away scene and returns the error ("" on success).
  std::string BuildError(const std::string& text, const std::string& label = "scenes/Test.json") {
    Scene scratch("Scratch");
    std::string e;
    bool ok = loader.BuildScene(world, SceneSource::Text(label, text), scratch)->RunToEnd(&e);
    EXPECT_EQ(ok, e.empty());
    return e;
  }
  /// Wakes every root of the active scene (what the world does on a switch).
  void Wake() {
    for (GameObject* root : world.ActiveScene().RootObjects()) world.Awaken(root);
  }
  GameObject* Find(std::string_view path) { return world.ActiveScene().Find(path); }
  template <typename T>
  T* Get(std::string_view path) {
    GameObject* go = Find(path);
    EXPECT_NE(go, nullptr) << path;
    return go ? go->GetComponent<T>() : nullptr;
  }

  World world;
  ComponentRegistry registry;
  TempAssets assets;
  SceneLoader loader;
};

}  // namespace zbtest

// Scene loading through a real World: build order, sync and async loads by
// name and index, progress, held activation and failed loads.
#include <gtest/gtest.h>

#include "DataTestSupport.h"
#include "engine/core/Log.h"
#include "engine/data/SceneFileProvider.h"

using namespace zb;
using namespace zbtest;

namespace {

// Loads scene files into a World through SceneFileProvider and checks when the new scene takes
// over and what remains when a load fails. The fixture writes five small scenes and a build order
// and hands the provider to the world. LoadScene and LoadSceneAsync return an operation, whose
// progress, isDone, failed and error the tests read between calls to world.Frame. Broken and Late
// are there to fail, the first while its fields are read, the second when its references are
// resolved. The last two tests read build orders with a provider alone.
class SceneFileProviderTest : public DataFixture {
 protected:
  SceneFileProviderTest() : provider(loader) {
    // The position in this list is the build index: Policy is 0, Menu 1, Big 2, Broken 3 and Late
    // 4. Tests that load by number depend on it.
    assets.Write("build.json", R"({"scenes": ["Policy", "Menu", "Big", "Broken", "Late"]})");
    assets.Write("scenes/Policy.json", R"({"objects": [{"name": "PolicyRoot", "components": [{"type": "Mover"}]}]})");
    assets.Write("scenes/Menu.json",
                 R"({"objects": [{"name": "MenuRoot", "components": [{"type": "Marker", "Value": 1}]}]})");
    std::string big = R"({"objects": [)";
    // Forty crates give the async test enough objects to spread over frames, and each has a
    // reference to Crate0 that can be checked afterwards. No comma is written for i = 0, which
    // keeps the list valid JSON.
    for (int i = 0; i < 40; ++i)
      big += std::string(i ? "," : "") + R"({"name": "Crate)" + std::to_string(i) +
             R"(", "components": [{"type": "Mover", "Goal": "Crate0"}]})";
    big += "]}";
    assets.Write("scenes/Big.json", big);
    assets.Write("scenes/Broken.json",
                 R"({"objects": [{"name": "Oops", "components": [{"type": "Mover", "Spede": 1}]}]})");
    // Fails only once its objects exist: the referenced object has no Mover.
    assets.Write(
        "scenes/Late.json",
        R"({"objects": [{"name": "Fan", "components": [{"type": "Mover"}, {"type": "AllFields", "Driver": "Box"}]},
      {"name": "Box", "components": [{"type": "Marker"}]}]})");
    std::string e;
    EXPECT_TRUE(provider.LoadBuildOrder(&e)) << e;
    world.SetSceneProvider(&provider);
  }
  // The world belongs to the base class and is destroyed after provider, so its pointer to
  // provider has to be cleared here, before the members go.
  ~SceneFileProviderTest() override { world.SetSceneProvider(nullptr); }

  SceneFileProvider provider;
};

}  // namespace

TEST_F(SceneFileProviderTest, BuildOrderNamesAndIndices) {
  EXPECT_EQ(provider.SceneCount(), 5);
  EXPECT_EQ(provider.SceneName(0), "Policy");
  EXPECT_EQ(provider.SceneName(3), "Broken");
  EXPECT_EQ(provider.SceneName(4), "Late");
  // With five scenes, 5 is the first index past the end. An index outside the range on either side
  // gives an empty name.
  EXPECT_EQ(provider.SceneName(5), "");
  EXPECT_EQ(provider.SceneName(-1), "");
  EXPECT_EQ(provider.BuildIndex("Menu"), 1);
  // Names are matched with their case, and -1 is the answer for a name that is not in the list.
  EXPECT_EQ(provider.BuildIndex("menu"), -1);
}

TEST_F(SceneFileProviderTest, SyncLoadByNameAndIndexSwitchesAtEndOfFrame) {
  auto op = world.LoadScene("Menu");
  // Even the sync call only requests the load; the switch comes with the next frame, so code that
  // has just called LoadScene still runs in the old scene.
  EXPECT_FALSE(op->isDone);
  world.Frame(0.02f);
  ASSERT_TRUE(op->isDone);
  EXPECT_FALSE(op->failed) << op->error;
  EXPECT_EQ(world.ActiveScene().Name(), "Menu");
  EXPECT_EQ(world.ActiveScene().BuildIndex(), 1);
  auto* marker = world.FindObjectOfType<Marker>();
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->attaches, 1);

  op = world.LoadScene(0);
  world.Frame(0.02f);
  ASSERT_TRUE(op->isDone);
  EXPECT_EQ(world.ActiveScene().Name(), "Policy");
  // Menu's Marker is gone, so the load replaced the old scene and did not add to it.
  EXPECT_EQ(world.FindObjectOfType<Marker>(), nullptr);
  ASSERT_NE(world.FindObjectOfType<Mover>(), nullptr);
  EXPECT_EQ(world.FindObjectOfType<Mover>()->awakes, 1);
}

TEST_F(SceneFileProviderTest, AsyncLoadReportsProgressAndHoldsActivation) {
  // A small step makes the build last: 40 crates at 8 per step take 5 steps for one pass, and two
  // passes give the 10 frames asked for below.
  loader.SetObjectsPerStep(8);
  world.LoadScene("Menu");
  world.Frame(0.02f);
  // The first round starts from Menu, which has no Mover. The second starts from the Big scene
  // that the first round left active, so its 40 old movers must be found, and not the new ones,
  // while the next Big is built.
  for (bool byIndex : {false, true}) {
    SCOPED_TRACE(byIndex ? "by index" : "by name");
    auto op = byIndex ? world.LoadSceneAsync(2) : world.LoadSceneAsync("Big");
    // Set before the first frame runs, so that the build can finish but the switch is held back.
    op->allowSceneActivation = false;
    // Starting below zero makes the first frame count as a rise even if progress is still 0. With
    // rising equal to frames at the end, progress went up in every frame of the loop.
    float last = -1;
    int frames = 0, rising = 0;
    // The limit of 100 frames ends the loop if progress gets stuck below 0.9.
    while (op->progress < 0.9f && frames < 100) {
      world.Frame(0.02f);
      ++frames;
      if (op->progress > last) ++rising;
      last = op->progress;
      EXPECT_LE(op->progress, 0.9f);
      // The old scene runs on while the new one builds, dormant.
      EXPECT_EQ(world.ActiveScene().Name(), byIndex ? "Big" : "Menu");
      EXPECT_EQ(world.FindObjectsOfType<Mover>().size(), byIndex ? 40u : 0u);
    }
    // 40 objects, 8 per step, two passes: spread over many frames.
    EXPECT_GE(frames, 10);
    EXPECT_EQ(rising, frames);
    // Further frames show that a finished build waits at 0.9 for as long as activation is held.
    for (int i = 0; i < 3; ++i) world.Frame(0.02f);
    EXPECT_FALSE(op->isDone);
    EXPECT_FLOAT_EQ(op->progress, 0.9f);
    op->allowSceneActivation = true;
    world.Frame(0.02f);
    ASSERT_TRUE(op->isDone);
    EXPECT_FALSE(op->failed) << op->error;
    EXPECT_FLOAT_EQ(op->progress, 1.0f);
    EXPECT_EQ(world.ActiveScene().Name(), "Big");
    auto movers = world.FindObjectsOfType<Mover>();
    // In the second round this also shows that the old Big is gone, since two of them would give
    // 80.
    ASSERT_EQ(movers.size(), 40u);
    for (Mover* m : movers) {
      EXPECT_EQ(m->awakes, 1);
      EXPECT_TRUE(m->goalSetAtAwake);
    }
  }
}

// Each case must end with failed set while Menu stays active with the very same Marker object, not
// a reloaded copy. The live count shows up objects that a half-built scene would leave behind.
TEST_F(SceneFileProviderTest, FailedLoadsLeaveTheCurrentSceneAndLogOneLine) {
  world.LoadScene("Menu");
  world.Frame(0.02f);
  Marker* menuMarker = world.FindObjectOfType<Marker>();
  ASSERT_NE(menuMarker, nullptr);
  size_t liveBefore = Object::LiveCount();
  struct Case {
    const char* what;
    // Holds a function and not a finished operation, so that each load starts inside the loop,
    // after that case's LogCapture is in place.
    std::function<std::shared_ptr<SceneLoadOperation>()> load;
    const char* needle;
  };
  const Case cases[] = {
      {"broken file, sync", [&] { return world.LoadScene("Broken"); },
       "scenes/Broken.json: object \"Oops\": field \"Mover.Spede\""},
      {"broken file, async", [&] { return world.LoadSceneAsync("Broken"); }, "field \"Mover.Spede\""},
      {"fails after its objects exist, async", [&] { return world.LoadSceneAsync("Late"); },
       "scenes/Late.json: object \"Fan\": field \"AllFields.Driver\": object \"Box\" has no Mover component"},
      {"not in the build", [&] { return world.LoadScene("Secret"); }, "not in the build"},
      {"index out of range", [&] { return world.LoadSceneAsync(9); }, "build index 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    auto op = c.load();
    // Sync and async loads may need a different number of frames, so this runs until the operation
    // is done, with ten as the limit.
    for (int i = 0; i < 10 && !op->isDone; ++i) world.Frame(0.02f);
    ASSERT_TRUE(op->isDone);
    EXPECT_TRUE(op->failed);
    EXPECT_NE(op->error.find(c.needle), std::string::npos) << op->error;
    EXPECT_EQ(log.Count(LogLevel::Warning), 1u);
    EXPECT_TRUE(log.Contains(c.needle, LogLevel::Error));
    EXPECT_EQ(world.ActiveScene().Name(), "Menu");
    EXPECT_EQ(world.FindObjectOfType<Marker>(), menuMarker);
    // Menu has no Mover but Broken and Late ask for one, so a Mover found here, even an inactive
    // one, would come from the failed load.
    EXPECT_EQ(world.FindObjectOfType<Mover>(true), nullptr);
    EXPECT_EQ(Object::LiveCount(), liveBefore);
  }
}

// Policy is in the build order, so the name lookup succeeds and the failure comes from the file
// itself.
TEST_F(SceneFileProviderTest, MissingSceneFileFailsTheLoad) {
  assets.Remove("scenes/Policy.json");
  LogCapture log;
  auto op = world.LoadScene("Policy");
  world.Frame(0.02f);
  EXPECT_TRUE(op->failed);
  EXPECT_NE(op->error.find("scenes/Policy.json"), std::string::npos) << op->error;
}

// A scene whose file is still being fetched: the load waits, the old scene
// runs on, and the build starts once the file is here; a fetch that failed
// fails the load with its reason.
TEST_F(SceneFileProviderTest, ALoadWaitsForAFileOnItsWay) {
  world.LoadScene("Policy");
  world.Frame(0.02f);
  const std::string menuFile = "scenes/Menu.json";
  const std::string menuText = R"({"objects": [{"name": "MenuRoot", "components": [{"type": "Marker", "Value": 1}]}]})";
  assets.Remove(menuFile);
  SceneFileProvider::FileState state = SceneFileProvider::FileState::Pending;
  std::vector<std::string> asked;
  // The check captures state and asked by reference, so the test can change the answer between
  // frames without installing a new check. It fills in the reason only for Failed, and only if it
  // was given somewhere to put it.
  provider.SetFileCheck([&](const std::filesystem::path& file, std::string* error) {
    asked.push_back(file.filename().string());
    if (state == SceneFileProvider::FileState::Failed && error) *error = "package level: HTTP 503";
    return state;
  });
  for (bool async : {true, false}) {
    SCOPED_TRACE(async ? "async" : "sync");
    state = SceneFileProvider::FileState::Pending;
    auto op = async ? world.LoadSceneAsync("Menu") : world.LoadScene("Menu");
    for (int i = 0; i < 5; ++i) world.Frame(0.02f);
    // Five frames have passed with the file absent. As long as the check answers Pending, the load
    // must neither fail nor make progress, whether it is sync or async.
    EXPECT_FALSE(op->isDone);
    EXPECT_FLOAT_EQ(op->progress, 0.0f);
    EXPECT_EQ(world.ActiveScene().Name(), "Policy");
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), "Menu.json");
    // The file is written before the state turns to Ready, because the build may start on the next
    // frame and has to find it.
    assets.Write(menuFile, menuText);
    state = SceneFileProvider::FileState::Ready;
    for (int i = 0; i < 5 && !op->isDone; ++i) world.Frame(0.02f);
    ASSERT_TRUE(op->isDone);
    EXPECT_FALSE(op->failed) << op->error;
    EXPECT_EQ(world.ActiveScene().Name(), "Menu");
    // Goes back to Policy and takes the file away again, so that the sync round starts from the
    // same state as the async one.
    world.LoadScene("Policy");
    world.Frame(0.02f);
    assets.Remove(menuFile);
  }

  LogCapture log;
  state = SceneFileProvider::FileState::Failed;
  auto op = world.LoadSceneAsync("Menu");
  for (int i = 0; i < 3 && !op->isDone; ++i) world.Frame(0.02f);
  ASSERT_TRUE(op->isDone);
  EXPECT_TRUE(op->failed);
  EXPECT_NE(op->error.find("HTTP 503"), std::string::npos) << op->error;
  EXPECT_EQ(world.ActiveScene().Name(), "Policy");
  EXPECT_EQ(world.FindObjectOfType<Marker>(), nullptr);
}

// Parses build orders from text, with no world and no files. A valid order is read first, so that
// after each refused text the test can tell that A and B are still in place.
TEST(SceneFileProviderOrder, BuildOrderErrors) {
  Log::SetStderrEnabled(false);
  SceneLoader loader;
  SceneFileProvider provider(loader);
  ASSERT_TRUE(provider.LoadBuildOrderFromText("build.json", R"({"scenes": ["A", "B"]})"));
  struct Case {
    const char* text;
    const char* needle;
  };
  // A scene name must be a plain, non-empty name: sub/x is refused just as ../x is, and the same
  // name may not appear twice.
  const Case cases[] = {
      {R"({"scenes": ["A", "A"]})", "listed twice"},  {R"({"scenes": ["../x"]})", "bad scene name"},
      {R"({"scenes": ["sub/x"]})", "bad scene name"}, {R"({"scenes": [""]})", "bad scene name"},
      {R"({"scenes": [1]})", "scene name string"},    {R"({"scene": ["A"]})", "unknown key"},
      {R"({"scenes": "A"})", "expected a list"},      {R"({"scenes": [)", "malformed JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LogCapture log;
    std::string e;
    EXPECT_FALSE(provider.LoadBuildOrderFromText("build.json", c.text, &e));
    EXPECT_NE(e.find("build.json: "), std::string::npos) << e;
    EXPECT_NE(e.find(c.needle), std::string::npos) << e;
    // The caller asked for the error, so it decides about the log.
    EXPECT_EQ(log.Count(LogLevel::Warning), 0u);
    // Without an error out-parameter the line goes to the log, once.
    EXPECT_FALSE(provider.LoadBuildOrderFromText("build.json", c.text));
    EXPECT_EQ(log.Count(LogLevel::Warning), 1u);
    EXPECT_TRUE(log.Contains(c.needle, LogLevel::Error));
    // The previous order stays.
    EXPECT_EQ(provider.BuildOrder(), (std::vector<std::string>{"A", "B"}));
  }
  Log::SetStderrEnabled(true);
}

// Reads the project's own build.json, so it fails if that file stops parsing or Policy is no
// longer first. Smith1 and Menu are looked up without a fixed index, which leaves room to reorder
// or add scenes after Policy.
TEST(SceneFileProviderOrder, TheProjectBuildOrderReads) {
  SceneLoader loader;
  loader.SetAssetRoot(ZEMBROLT_SOURCE_DIR "/assets");
  SceneFileProvider provider(loader);
  std::string e;
  ASSERT_TRUE(provider.LoadBuildOrder(&e)) << e;
  ASSERT_GE(provider.SceneCount(), 4);
  EXPECT_EQ(provider.SceneName(0), "Policy");
  EXPECT_GE(provider.BuildIndex("Smith1"), 0);
  EXPECT_GE(provider.BuildIndex("Menu"), 0);
}

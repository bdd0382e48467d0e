// Prefab instances in scene files (overrides, nesting) and at run time.
#include <gtest/gtest.h>

#include <cmath>

#include "DataTestSupport.h"
#include "engine/core/Log.h"
#include "engine/data/Prefabs.h"

using namespace zb;
using namespace zbtest;

namespace {

// Checks how a prefab file turns into objects, both as an entry in a scene file and when
// instantiated while the world runs. The fixture writes a cat prefab, and the scene tests compare
// what was built with that file after overrides, nesting or variants have been applied. The
// run-time tests follow Instantiate from its hook to the live object, then its file cache, its
// clean-up after a failure and the Prefabs shortcut. Near accepts vectors less than 1e-4 apart,
// because positions and angles come back from float maths.
bool Near(const Vector3& a, const Vector3& b) { return (a - b).Magnitude() < 1e-4f; }

class PrefabTest : public DataFixture {
 protected:
  // The prefab is on disk before a test body starts, so a test adds only the files it needs
  // besides. The three references on the root cover a path to a grandchild, a path to an object
  // whose component is wanted, and "." for the root itself.
  PrefabTest() {
    // A cat: a body with a mover aimed at the cat's own tail, a hidden hat.
    assets.Write("prefabs/cat.json", R"({
      "name": "Cat", "tag": "Pet", "transform": {"position": [9, 9, 9], "scale": [2, 2, 2]},
      "components": [{"type": "AllFields", "Other": "Body/Tail", "Driver": "Body", "Anchor": "."}],
      "children": [
        {"name": "Body", "id": "body", "components": [{"type": "Mover", "Speed": 3, "Goal": "Body/Tail"}],
         "children": [{"name": "Tail"}]},
        {"name": "Hat", "active": false, "components": [{"type": "Marker", "Value": 1}]}]})");
  }
};

}  // namespace

// Two instances of one file stand side by side, one of them renamed, so a path such as Body/Tail
// has to lead to a different object in each.
TEST_F(PrefabTest, InstanceKeepsPrefabContentAndItsOwnReferences) {
  ASSERT_TRUE(Build(R"({"objects": [{"prefab": "cat"}, {"prefab": "cat", "name": "Tom"}]})"));
  GameObject* cat = Find("Cat");
  GameObject* tom = Find("Tom");
  ASSERT_TRUE(cat && tom);
  EXPECT_EQ(tom->tag, "Pet");
  EXPECT_EQ(tom->transform()->localPosition(), Vector3(9, 9, 9));
  // Prefab paths are relative to each instance's root.
  EXPECT_EQ(Get<AllFields>("Tom")->Other.Get(), Find("Tom/Body/Tail"));
  // Driver names only the object Body; the Mover on it is taken because that is the component type
  // of the field.
  EXPECT_EQ(Get<AllFields>("Tom")->Driver.Get(), Get<Mover>("Tom/Body"));
  EXPECT_EQ(Get<AllFields>("Tom")->Anchor.Get(), tom->transform());
  EXPECT_EQ(Get<AllFields>("Cat")->Other.Get(), Find("Cat/Body/Tail"));
  EXPECT_EQ(Get<Mover>("Tom/Body")->Goal.Get(), Find("Tom/Body/Tail")->transform());
  EXPECT_FALSE(Find("Tom/Hat")->activeSelf());
}

// The empty override key addresses the instance's root, and the other keys are paths below it.
// Under a key, an override can set object keys, component fields or an id. The components and
// children written on the instance are added to what the prefab brings.
TEST_F(PrefabTest, InstanceKeysOverridesExtrasAndSceneScopedReferences) {
  ASSERT_TRUE(Build(R"({"objects": [
    {"name": "Target"},
    {"prefab": "cat", "name": "Tom", "id": "tom", "tag": "Hero", "active": false,
     "transform": {"position": [1, 2, 3]},
     "overrides": {
       "": {"AllFields": {"Count": 5, "Other": "Target"}},
       "Body": {"Mover": {"Speed": 7, "Goal": {"id": "tom"}, "enabled": false}, "id": "tomBody"},
       "Hat": {"active": true, "tag": "Hat", "layer": 2, "transform": {"rotation": [0, 45, 0]}, "Marker": {"Value": 9}}},
     "components": [{"type": "Marker", "Value": 4}],
     "children": [{"name": "Collar", "components": [{"type": "AllFields", "Other": {"id": "tomBody"}}]}]},
    {"name": "Fan", "components": [{"type": "AllFields", "Other": "Tom/Body/Tail", "Driver": {"id": "tomBody"}}]}]})"));
  GameObject* tom = Find("Tom");
  ASSERT_NE(tom, nullptr);
  EXPECT_EQ(tom->tag, "Hero");
  EXPECT_FALSE(tom->activeSelf());
  // Only the position was given; the prefab's scale stays.
  EXPECT_EQ(tom->transform()->localPosition(), Vector3(1, 2, 3));
  EXPECT_EQ(tom->transform()->localScale(), Vector3(2, 2, 2));
  auto* f = Get<AllFields>("Tom");
  EXPECT_EQ(f->Count, 5);
  // The override's path is the scene's; the untouched field keeps the prefab's.
  EXPECT_EQ(f->Other.Get(), Find("Target"));
  EXPECT_EQ(f->Driver.Get(), Get<Mover>("Tom/Body"));
  auto* m = Get<Mover>("Tom/Body");
  EXPECT_FLOAT_EQ(m->Speed, 7);
  EXPECT_FALSE(m->enabled());
  // The id tom is given to the instance by the scene, and a reference written in an override may
  // use it.
  EXPECT_EQ(m->Goal.Get(), tom->transform());
  GameObject* hat = Find("Tom/Hat");
  EXPECT_TRUE(hat->activeSelf());
  EXPECT_EQ(hat->tag, "Hat");
  EXPECT_EQ(hat->layer(), 2);
  EXPECT_TRUE(Near(hat->transform()->localEulerAngles(), Vector3(0, 45, 0)));
  // The hat's own Marker goes from 1 to 9, while the Marker in the instance's components list is a
  // new one on the root, with 4.
  EXPECT_EQ(hat->GetComponent<Marker>()->Value, 9);
  EXPECT_EQ(tom->GetComponent<Marker>()->Value, 4);
  // Body gets the id tomBody from the override. Collar, inside the instance, and Fan, outside it,
  // both find Body by that id, so an id set in an override can be used across the scene.
  EXPECT_EQ(Get<AllFields>("Tom/Collar")->Other.Get(), Find("Tom/Body"));
  EXPECT_EQ(Get<AllFields>("Fan")->Other.Get(), Find("Tom/Body/Tail"));
  EXPECT_EQ(Get<AllFields>("Fan")->Driver.Get(), m);
}

TEST_F(PrefabTest, ListOverrideReplacesTheWholeList) {
  assets.Write("prefabs/pack.json",
               R"({"name": "Pack", "components": [{"type": "AllFields", "Friends": [".", "A", "B"]}],
    "children": [{"name": "A"}, {"name": "B"}]})");
  ASSERT_TRUE(Build(
      R"({"objects": [{"name": "X"}, {"prefab": "pack", "overrides": {"": {"AllFields": {"Friends": ["X"]}}}}]})"));
  // The prefab lists three friends and the override one. Merging entry by entry would leave three,
  // with X in the first slot.
  auto* f = Get<AllFields>("Pack");
  ASSERT_EQ(f->Friends.size(), 1u);
  EXPECT_EQ(f->Friends[0].Get(), Find("X"));
}

TEST_F(PrefabTest, NestedPrefabsAndOverridesReachingThrough) {
  // A house holds two cats and overrides one of them; the scene reaches
  // through the house into a cat's body.
  assets.Write("prefabs/house.json", R"({"name": "House", "children": [
    {"prefab": "cat", "name": "Kitty", "overrides": {"Body": {"Mover": {"Speed": 11}}}},
    {"prefab": "cat", "name": "Other"}],
    "components": [{"type": "AllFields", "Driver": "Kitty/Body"}]})");
  ASSERT_TRUE(Build(R"({"objects": [{"prefab": "house", "name": "Home",
    "overrides": {"Other/Body": {"Mover": {"Speed": 13}}, "Kitty/Hat": {"active": true}}}]})"));
  // The cat file says 3. Kitty's 11 comes from the override inside the house file, and Other's 13
  // from the scene, whose path Other/Body passes through the house into the cat.
  EXPECT_FLOAT_EQ(Get<Mover>("Home/Kitty/Body")->Speed, 11);
  EXPECT_FLOAT_EQ(Get<Mover>("Home/Other/Body")->Speed, 13);
  EXPECT_TRUE(Find("Home/Kitty/Hat")->activeSelf());
  EXPECT_EQ(Get<AllFields>("Home")->Driver.Get(), Get<Mover>("Home/Kitty/Body"));
  // The innermost prefab's own references still point within its instance.
  EXPECT_EQ(Get<Mover>("Home/Other/Body")->Goal.Get(), Find("Home/Other/Body/Tail")->transform());
}

// A prefab whose root is itself an instance of another prefab. It keeps the cat's content and lays
// its own values on top: the scale goes from 2 to 4 and Body's speed from 3 to 1.
TEST_F(PrefabTest, VariantPrefabBuildsOnAnother) {
  assets.Write("prefabs/fat_cat.json", R"({"prefab": "cat", "name": "FatCat", "transform": {"scale": [4, 4, 4]},
    "overrides": {"Body": {"Mover": {"Speed": 1}}}})");
  ASSERT_TRUE(Build(R"({"objects": [{"prefab": "fat_cat"}]})"));
  EXPECT_EQ(Find("FatCat")->transform()->localScale(), Vector3(4, 4, 4));
  EXPECT_FLOAT_EQ(Get<Mover>("FatCat/Body")->Speed, 1);
}

// --- Run time -------------------------------------------------------------------

TEST_F(PrefabTest, InstantiateGivesALiveObjectPlacedInTheWorld) {
  auto* parent = world.CreateGameObject("Parent");
  // The parent is moved off the origin so that world and local placement differ. Taken as a local
  // position, (1, 2, 3) would end up at x = 11 and the check on position() would fail.
  parent->transform()->SetPosition({10, 0, 0});
  int hookRuns = 0;
  bool liveInHook = true;
  GameObject* go = loader.Instantiate(world, "cat", {1, 2, 3}, Quaternion::Euler(0, 90, 0), parent->transform(),
                                      [&](GameObject* root) {
                                        ++hookRuns;
                                        liveInHook = root->IsLive();
                                      });
  ASSERT_NE(go, nullptr);
  EXPECT_EQ(hookRuns, 1);
  // The hook gets the finished root while it is still dormant, so a caller can change it there
  // before its lifecycle starts.
  EXPECT_FALSE(liveInHook);
  EXPECT_TRUE(go->IsLive());
  EXPECT_EQ(go->transform()->parent(), parent->transform());
  EXPECT_TRUE(Near(go->transform()->position(), {1, 2, 3}));
  EXPECT_TRUE(Near(go->transform()->eulerAngles(), {0, 90, 0}));
  auto* m = go->transform()->Find("Body")->gameObject()->GetComponent<Mover>();
  EXPECT_EQ(m->awakes, 1);
  // Goal was already filled in when Awake ran, so references are resolved before the object goes
  // live.
  EXPECT_TRUE(m->goalSetAtAwake);
  EXPECT_EQ(world.FindObjectOfType<Mover>(), m);
  // The inactive hat was not woken into activity.
  EXPECT_EQ(world.FindObjectOfType<Marker>(), nullptr);
  // With true the search covers inactive objects too, which shows that the hat exists and was only
  // passed over by the plain search.
  EXPECT_NE(world.FindObjectOfType<Marker>(true), nullptr);
}

// The second call works without the file because the first one left the parsed prefab in the
// cache. After ClearCache the loader has to go back to the disk, finds nothing there and logs one
// error.
TEST_F(PrefabTest, InstantiateCachesParsedFiles) {
  ASSERT_NE(loader.Instantiate(world, "cat", {}, {}), nullptr);
  assets.Remove("prefabs/cat.json");
  EXPECT_NE(loader.Instantiate(world, "cat", {}, {}), nullptr);
  loader.ClearCache();
  LogCapture log;
  EXPECT_EQ(loader.Instantiate(world, "cat", {}, {}), nullptr);
  EXPECT_EQ(log.Count(LogLevel::Error), 1u);
}

TEST_F(PrefabTest, FailedInstantiateLogsOneLineAndLeavesNothingLive) {
  assets.Write("prefabs/broken.json", R"({"name": "Broken", "components": [{"type": "Mover", "Speed": true}]})");
  // Fails only after its objects exist: the referenced object has no Mover.
  assets.Write("prefabs/late.json",
               R"({"name": "Late", "components": [{"type": "Mover"}, {"type": "AllFields", "Driver": "Kid"}],
    "children": [{"name": "Kid", "components": [{"type": "Marker"}]}]})");
  // Runs a frame first, so that the two counts taken below are a steady baseline for the
  // comparison after each case.
  world.Frame(0.02f);
  size_t liveBefore = Object::LiveCount();
  size_t objectsBefore = world.ActiveScene().ObjectCount();
  struct Case {
    const char* prefab;
    const char* needle;
  };
  // broken stops while a field is read, because true is not a number, and late stops when
  // references are resolved. missing has no file, and the last three are refused for their name
  // alone.
  for (const Case& c :
       {Case{"broken", "prefabs/broken.json: object \"Broken\": field \"Mover.Speed\""},
        Case{"late",
             "prefabs/late.json: object \"Late\": field \"AllFields.Driver\": object \"Late/Kid\" has no Mover "
             "component"},
        Case{"missing", "prefabs/missing.json"},
        // Names from the network: no way out of the folder, no broken log line.
        Case{"../scenes/Test", "bad prefab name \"../scenes/Test\""}, Case{"/etc/passwd", "bad prefab name"},
        Case{"cat\nFAKE LINE", "bad prefab name \"cat\\x0aFAKE LINE\""}}) {
    SCOPED_TRACE(c.prefab);
    LogCapture log;
    EXPECT_EQ(loader.Instantiate(world, c.prefab, {}, {}), nullptr);
    ASSERT_EQ(log.Count(LogLevel::Warning), 1u);
    EXPECT_TRUE(log.Contains(c.needle, LogLevel::Error)) << log.Lines()[0].text;
    // A raw newline in the prefab name would split the log line in two, so the message must carry
    // the name in its quoted form.
    EXPECT_EQ(log.Lines()[0].text.find('\n'), std::string::npos);
    EXPECT_EQ(world.FindObjectOfType<Mover>(true), nullptr);
    EXPECT_EQ(world.FindObjectOfType<Marker>(true), nullptr);
    // The counts are compared after a frame, so that objects whose removal waits for the end of a
    // frame are not taken for leftovers.
    world.Frame(0.02f);
    EXPECT_EQ(world.ActiveScene().ObjectCount(), objectsBefore);
    EXPECT_EQ(Object::LiveCount(), liveBefore);
  }
}

// Runs without DataFixture, whose world and loader would already be in place, and therefore sets
// up logging, assets and components itself. The three blocks add one piece at a time: no world, a
// world without a loader, then both.
TEST(PrefabsShortcut, InstantiateUsesTheCurrentWorldAndItsLoader) {
  Log::SetStderrEnabled(false);
  TempAssets assets;
  assets.Write("prefabs/rock.json", R"({"name": "Rock", "components": [{"type": "Marker", "Value": 2}]})");
  RegisterTestComponents(ComponentRegistry::Global());
  {
    LogCapture log;
    EXPECT_EQ(Prefabs::Instantiate("rock", {}, {}), nullptr);  // no world
    EXPECT_TRUE(log.Contains("no world", LogLevel::Error));
  }
  {
    World world;
    LogCapture log;
    EXPECT_EQ(Prefabs::Instantiate("rock", {}, {}), nullptr);
    EXPECT_TRUE(log.Contains("no scene loader", LogLevel::Error));
  }
  {
    World world;
    SceneLoader loader(world);
    loader.SetAssetRoot(assets.root);
    EXPECT_EQ(SceneLoader::Current(), &loader);
    {
      LogCapture log;
      // The second loader is refused while the first is alive, and its destruction at the end of
      // this block must not clear the current one.
      SceneLoader second(world);
      EXPECT_TRUE(log.Contains("one SceneLoader", LogLevel::Error));
    }
    EXPECT_EQ(SceneLoader::Current(), &loader) << "the refused one leaves the first in place";
    GameObject* rock = Prefabs::Instantiate("rock", {0, 1, 0}, {});
    ASSERT_NE(rock, nullptr);
    EXPECT_EQ(rock->scene(), &world.ActiveScene());
    // One attach, with no frame run in between, shows that the object went live during the call
    // itself.
    EXPECT_EQ(rock->GetComponent<Marker>()->attaches, 1);
    EXPECT_EQ(rock->GetComponent<Marker>()->Value, 2);
  }
  Log::SetStderrEnabled(true);
}

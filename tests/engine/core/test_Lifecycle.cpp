// The lifecycle contract: what runs, in which order, and when.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"

using namespace zb;

namespace {

// Pins down the order of lifecycle callbacks by having behaviours append text to one global list,
// which the tests compare with the expected sequence. The tests build objects in a fresh world,
// step it with Frame and often clear the list in between, so that only the step of interest is
// compared. Creation, activation and enabling call back at once, while Start, updates and
// destruction wait for a frame. Other tests use small local behaviours or look at references,
// searches, scene loading and services.
std::vector<std::string> g_events;

class Recorder : public Behaviour {
 public:
  // The id has to be given here if Awake and OnEnable should carry it: AddComponent on an active
  // object runs both before it returns. An id assigned through the returned pointer shows only in
  // later events, and the first two read "r".
  explicit Recorder(std::string id_ = "r") : id(std::move(id_)) {}
  std::string id;
  void Awake() override { g_events.push_back(id + ".Awake"); }
  void OnEnable() override { g_events.push_back(id + ".OnEnable"); }
  void Start() override { g_events.push_back(id + ".Start"); }
  void FixedUpdate() override { g_events.push_back(id + ".FixedUpdate"); }
  void Update() override { g_events.push_back(id + ".Update"); }
  void LateUpdate() override { g_events.push_back(id + ".LateUpdate"); }
  void OnDisable() override { g_events.push_back(id + ".OnDisable"); }
  void OnDestroy() override { g_events.push_back(id + ".OnDestroy"); }
  void OnApplicationFocus(bool f) override { g_events.push_back(id + (f ? ".Focus" : ".Blur")); }
};

/// Spawns a new Recorder from its Update, once.
class Spawner : public Behaviour {
 public:
  bool spawned = false;
  // The guard keeps later frames from adding more children. "spawned" is logged after
  // AddComponent, so its place in the list shows whether Awake ran during that call.
  void Update() override {
    if (spawned) return;
    spawned = true;
    auto* go = World::Current()->CreateGameObject("child");
    go->AddComponent<Recorder>("late");
    g_events.push_back("spawned");
  }
};

class LifecycleTest : public ::testing::Test {
 protected:
  // The list is global and would otherwise start with the events of the previous test.
  void SetUp() override { g_events.clear(); }
  World world;
};

// Matches any part of the text, so "Update" also removes FixedUpdate and LateUpdate, and "Fixed"
// removes only the fixed steps.
std::vector<std::string> Without(const std::vector<std::string>& v, const std::string& needle) {
  std::vector<std::string> out;
  for (auto& e : v)
    if (e.find(needle) == std::string::npos) out.push_back(e);
  return out;
}

}  // namespace

TEST_F(LifecycleTest, FirstFrameRunsStartBeforeFixedUpdateUpdateAndLateUpdate) {
  auto* go = world.CreateGameObject("a");
  go->AddComponent<Recorder>();
  EXPECT_EQ(g_events, (std::vector<std::string>{"r.Awake", "r.OnEnable"}));
  // Exactly one fixed step long, so each callback is expected once.
  world.Frame(0.02f);
  EXPECT_EQ(g_events, (std::vector<std::string>{"r.Awake", "r.OnEnable", "r.Start", "r.FixedUpdate", "r.Update",
                                                "r.LateUpdate"}));
}

TEST_F(LifecycleTest, FixedStepsFollowGameTime) {
  world.CreateGameObject("a")->AddComponent<Recorder>();
  auto countFixed = [] {
    int n = 0;
    for (auto& e : g_events) n += e == "r.FixedUpdate";
    return n;
  };
  world.Frame(0.05f);  // 2 steps, 0.01 carried
  EXPECT_EQ(countFixed(), 2);
  world.Frame(0.01f);  // carry reaches 0.02: 1 more
  EXPECT_EQ(countFixed(), 3);
  // Scale 0 stops game time, so a full second of frame time adds nothing to the carry either.
  Time::SetTimeScale(0.0f);
  world.Frame(1.0f);
  EXPECT_EQ(countFixed(), 3) << "no fixed steps at time scale 0";
  Time::SetTimeScale(1.0f);
  // Ten seconds would need 500 steps of 0.02 s. The cap keeps one slow frame from causing ever
  // more work in the next.
  world.Frame(10.0f);
  EXPECT_EQ(countFixed(), 3 + World::kMaxFixedSteps) << "a long frame is capped";
}

TEST_F(LifecycleTest, DeltaTimeInsideFixedStepIsTheFixedDuration) {
  struct Probe : Behaviour {
    // Starts at -1, which no frame can produce, so a callback that never ran cannot pass.
    float fixedDt = -1, frameDt = -1;
    void FixedUpdate() override { fixedDt = Time::DeltaTime(); }
    void Update() override { frameDt = Time::DeltaTime(); }
  };
  auto* p = world.CreateGameObject("p")->AddComponent<Probe>();
  // Long enough for one fixed step but not two, so both callbacks run and see different values
  // from the same function.
  world.Frame(0.0333f);
  EXPECT_FLOAT_EQ(p->fixedDt, 0.02f);
  EXPECT_FLOAT_EQ(p->frameDt, 0.0333f);
}

TEST_F(LifecycleTest, ObjectCreatedMidFrameStartsBeforeItsFirstUpdate) {
  world.CreateGameObject("s")->AddComponent<Spawner>();
  world.Frame(0.01f);
  // Created during Update: awake at once, no Update or LateUpdate this frame.
  EXPECT_EQ(Without(g_events, "Fixed"), (std::vector<std::string>{"late.Awake", "late.OnEnable", "spawned"}));
  g_events.clear();
  // The two frames together reach 0.02 s, so a fixed step can fall into this one. It is filtered
  // out because only the order of Start and the updates matters here.
  world.Frame(0.01f);
  EXPECT_EQ(Without(g_events, "Fixed"), (std::vector<std::string>{"late.Start", "late.Update", "late.LateUpdate"}));
}

TEST_F(LifecycleTest, DestroyIsDeferredToTheEndOfTheFrameAndRefsReadNull) {
  struct SelfDestruct : Behaviour {
    bool updatedAfter = false;
    bool destroyed = false;
    void Update() override {
      if (destroyed) updatedAfter = true;
      // Only marks the object; it stays valid for the rest of this callback and the frame.
      World::Destroy(gameObject());
      destroyed = true;
      // Still usable until the end of the frame.
      EXPECT_NE(gameObject()->transform(), nullptr);
    }
  };
  auto* go = world.CreateGameObject("x");
  auto* child = world.CreateGameObject("child", go->transform());
  child->AddComponent<Recorder>()->id = "child";
  auto* sd = go->AddComponent<SelfDestruct>();
  // A Ref reads as null once its target is destroyed, while the raw pointers above must not be
  // used after the frame.
  Ref<GameObject> ref = go;
  Ref<Recorder> childRef = child->GetComponent<Recorder>();
  Ref<SelfDestruct> sdRef = sd;
  world.Frame(0.01f);
  EXPECT_FALSE(ref);
  EXPECT_FALSE(childRef) << "children go with their parent";
  EXPECT_FALSE(sdRef);
  EXPECT_EQ(world.ActiveScene().ObjectCount(), 0u);
  // The recorder is on the child, so its last two events also show that destroying the parent runs
  // the child's callbacks, OnDisable first.
  auto tail = std::vector<std::string>(g_events.end() - 2, g_events.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"child.OnDisable", "child.OnDestroy"}));
}

TEST_F(LifecycleTest, DestroyingAComponentKeepsTheObject) {
  auto* go = world.CreateGameObject("x");
  auto* r = go->AddComponent<Recorder>();
  world.Frame(0.01f);
  g_events.clear();
  // The component is hidden from GetComponent at once, but its callbacks run only at the end of
  // the next frame.
  World::Destroy(r);
  EXPECT_EQ(go->GetComponent<Recorder>(), nullptr) << "pending components are not found";
  world.Frame(0.01f);
  EXPECT_EQ(g_events, (std::vector<std::string>{"r.OnDisable", "r.OnDestroy"}));
  EXPECT_EQ(world.ActiveScene().ObjectCount(), 1u);
}

TEST_F(LifecycleTest, DelayedDestroyUsesGameTime) {
  auto* go = world.CreateGameObject("x");
  Ref<GameObject> ref = go;
  World::Destroy(go, 0.1f);
  // Four frames give 0.08 s, short of the 0.1 s delay; the next one brings it to 0.11 s.
  for (int i = 0; i < 4; ++i) world.Frame(0.02f);
  EXPECT_TRUE(ref);
  world.Frame(0.03f);
  EXPECT_FALSE(ref);
}

TEST_F(LifecycleTest, DeactivationIsInheritedAndAwakeWaitsForActivation) {
  auto* parent = world.CreateGameObject("p");
  parent->SetActive(false);
  auto* child = world.CreateGameObject("c", parent->transform());
  auto* r = child->AddComponent<Recorder>();
  // The child's own flag stays true; only the combined state follows the inactive parent.
  EXPECT_TRUE(child->activeSelf());
  EXPECT_FALSE(child->activeInHierarchy());
  EXPECT_TRUE(g_events.empty()) << "no Awake on an inactive object";
  world.Frame(0.01f);
  EXPECT_TRUE(g_events.empty());
  parent->SetActive(true);
  // Activation calls Awake and OnEnable directly, with no frame in between.
  EXPECT_EQ(g_events, (std::vector<std::string>{"r.Awake", "r.OnEnable"}));
  EXPECT_TRUE(r->isActiveAndEnabled());
  parent->SetActive(false);
  EXPECT_EQ(g_events.back(), "r.OnDisable");
  EXPECT_FALSE(r->isActiveAndEnabled());
  g_events.clear();
  world.Frame(0.01f);
  EXPECT_TRUE(g_events.empty()) << "inactive behaviours get no updates";
}

TEST_F(LifecycleTest, DisabledBehaviourGetsNoUpdatesAndStartWaitsForEnable) {
  auto* go = world.CreateGameObject("x");
  auto* r = go->AddComponent<Recorder>();
  r->SetEnabled(false);
  world.Frame(0.01f);
  // The behaviour was enabled when added, so Awake and OnEnable have already run before it is
  // switched off. Start is missing because it waits for a frame in which the behaviour is enabled.
  EXPECT_EQ(g_events, (std::vector<std::string>{"r.Awake", "r.OnEnable", "r.OnDisable"}));
  g_events.clear();
  r->SetEnabled(true);
  world.Frame(0.01f);
  EXPECT_EQ(Without(g_events, "Fixed"),
            (std::vector<std::string>{"r.OnEnable", "r.Start", "r.Update", "r.LateUpdate"}));
}

TEST_F(LifecycleTest, DormantTreesWakeTogetherAfterConstruction) {
  Scene& s = world.ActiveScene();
  // A dormant object runs no callbacks when components are added, so a whole tree can be built and
  // filled in first. That is why the ids set below already appear in Awake.
  auto* a = world.CreateDormant(s, "a");
  auto* b = world.CreateDormant(s, "b", a->transform());
  a->AddComponent<Recorder>()->id = "a";
  b->AddComponent<Recorder>()->id = "b";
  EXPECT_TRUE(g_events.empty());
  EXPECT_EQ(world.FindObjectOfType<Recorder>(), nullptr) << "dormant objects are not found";
  world.Awaken(a);
  // Each object finishes Awake and OnEnable before its child begins, so b can rely on a being
  // enabled.
  EXPECT_EQ(g_events, (std::vector<std::string>{"a.Awake", "a.OnEnable", "b.Awake", "b.OnEnable"}));
}

TEST_F(LifecycleTest, FindObjectOfTypeWithAndWithoutInactive) {
  auto* a = world.CreateGameObject("a");
  a->AddComponent<Recorder>()->id = "a";
  a->SetActive(false);
  auto* b = world.CreateGameObject("b");
  b->AddComponent<Recorder>()->id = "b";
  EXPECT_EQ(world.FindObjectOfType<Recorder>()->id, "b");
  // The inactive object was created first, so including inactive ones changes which object is
  // found, not just how many.
  EXPECT_EQ(world.FindObjectOfType<Recorder>(true)->id, "a");
  EXPECT_EQ(world.FindObjectsOfType<Recorder>().size(), 1u);
  EXPECT_EQ(world.FindObjectsOfType<Recorder>(true).size(), 2u);
}

TEST_F(LifecycleTest, GetComponentInChildrenAndParent) {
  auto* root = world.CreateGameObject("root");
  auto* mid = world.CreateGameObject("mid", root->transform());
  auto* leaf = world.CreateGameObject("leaf", mid->transform());
  leaf->AddComponent<Recorder>()->id = "leaf";
  // Makes leaf inactive through its parent, so the downward search from root skips it unless
  // inactive objects are asked for.
  mid->SetActive(false);
  EXPECT_EQ(root->GetComponentInChildren<Recorder>(), nullptr);
  ASSERT_NE(root->GetComponentInChildren<Recorder>(true), nullptr);
  EXPECT_EQ(root->GetComponentsInChildren<Recorder>(true).size(), 1u);
  root->AddComponent<Recorder>()->id = "root";
  // The upward search begins at the object itself and accepts inactive ones; mid has no recorder
  // of its own, so it continues to root.
  EXPECT_EQ(leaf->GetComponentInParent<Recorder>()->id, "leaf");
  EXPECT_EQ(mid->GetComponentInParent<Recorder>()->id, "root");
  EXPECT_EQ(root->transform()->Find("mid/leaf"), leaf->transform());
  EXPECT_EQ(root->transform()->Find("leaf"), nullptr) << "a path names children, not descendants";
  EXPECT_EQ(root->transform()->FindDeep("leaf"), leaf->transform());
  EXPECT_EQ(root->transform()->FindDeep("root"), nullptr) << "descendants only";
  EXPECT_EQ(leaf->Path(), "root/mid/leaf");
}

TEST_F(LifecycleTest, PersistentObjectsSurviveSceneSwitches) {
  // A minimal provider that knows a single scene. An unknown name gives index -1, which is how
  // LoadScene can tell that it does not exist.
  struct OneScene : SceneProvider {
    int SceneCount() const override { return 1; }
    std::string SceneName(int i) const override { return i == 0 ? "Next" : ""; }
    int BuildIndex(std::string_view n) const override { return n == "Next" ? 0 : -1; }
    struct Job : SceneBuildJob {
      Scene& s;
      bool done = false;
      explicit Job(Scene& sc) : s(sc) {}
      // Builds the whole scene in one step and reports full progress, so the load can finish
      // within a single frame. The object is dormant, which lets its id be set before Awake.
      float Step() override {
        World::Current()->CreateDormant(s, "fresh")->AddComponent<Recorder>()->id = "fresh";
        done = true;
        return 1;
      }
      bool Done() const override { return done; }
      bool Failed() const override { return false; }
      std::string Error() const override { return ""; }
    };
    // The caller owns the returned job; the job only borrows the target scene.
    std::unique_ptr<SceneBuildJob> BeginBuild(std::string_view, Scene& t) override { return std::make_unique<Job>(t); }
  } provider;
  world.SetSceneProvider(&provider);
  auto* keep = world.CreateGameObject("keep");
  keep->AddComponent<Recorder>()->id = "keep";
  world.DontDestroyOnLoad(keep);
  world.CreateGameObject("gone")->AddComponent<Recorder>()->id = "gone";
  // Gets Start and the first updates out of the way before the list is cleared.
  world.Frame(0.01f);
  g_events.clear();
  auto op = world.LoadScene("Next");
  // LoadScene only begins the load; the switch happens during the next frame.
  EXPECT_FALSE(op->isDone);
  world.Frame(0.01f);
  EXPECT_TRUE(op->isDone);
  EXPECT_EQ(world.ActiveScene().Name(), "Next");
  EXPECT_NE(world.Find("keep"), nullptr);
  EXPECT_EQ(world.Find("gone"), nullptr);
  auto evs = Without(Without(g_events, "Update"), "Fixed");
  // The old scene is torn down before the new one wakes. "keep" logs nothing but updates, and
  // fresh.Start is absent because it waits for a later frame.
  EXPECT_EQ(evs, (std::vector<std::string>{"gone.OnDisable", "gone.OnDestroy", "fresh.Awake", "fresh.OnEnable"}));

  LogCapture log;
  auto bad = world.LoadScene("Nowhere");
  // An unknown scene fails immediately, without a frame, and leaves the current scene in place.
  EXPECT_TRUE(bad->failed);
  EXPECT_TRUE(log.Contains("Nowhere", LogLevel::Error));
  EXPECT_EQ(world.ActiveScene().Name(), "Next");
}

TEST_F(LifecycleTest, FocusReachesActiveBehavioursOnly) {
  world.CreateGameObject("a")->AddComponent<Recorder>()->id = "a";
  auto* b = world.CreateGameObject("b");
  b->AddComponent<Recorder>()->id = "b";
  // The resulting OnDisable is removed by the clear below, so only the focus event is compared.
  b->SetActive(false);
  g_events.clear();
  world.SendApplicationFocus(false);
  EXPECT_EQ(g_events, (std::vector<std::string>{"a.Blur"}));
}

TEST_F(LifecycleTest, SetParentRefusesCycles) {
  auto* a = world.CreateGameObject("a");
  auto* b = world.CreateGameObject("b", a->transform());
  EXPECT_FALSE(a->transform()->SetParent(b->transform()));
  // A refused call must leave the hierarchy exactly as it was.
  EXPECT_EQ(a->transform()->parent(), nullptr);
}

TEST_F(LifecycleTest, TheFrameRunsItsPhasesInTheDocumentedOrder) {
  struct Probe : Behaviour {
    // Logs once each time it is resumed and never ends, so it marks where routines run within a
    // frame.
    Routine Tick() {
      while (true) {
        g_events.push_back("routine");
        co_await NextFrame{};
      }
    }
    void Start() override { StartRoutine(Tick()); }
    void FixedUpdate() override { g_events.push_back("FixedUpdate"); }
    void Update() override { g_events.push_back("Update"); }
    void LateUpdate() override { g_events.push_back("LateUpdate"); }
  };
  world.CreateGameObject("p")->AddComponent<Probe>();
  // The hooks are added from the last phase to the first, so the expected order can only come from
  // the phases and not from the order of registration.
  for (auto [phase, name] : {std::pair{FramePhase::EndOfFrame, "EndOfFrame"},
                             {FramePhase::Render, "Render"},
                             {FramePhase::NetworkSend, "NetworkSend"},
                             {FramePhase::Animate, "Animate"},
                             {FramePhase::PhysicsStep, "PhysicsStep"},
                             {FramePhase::NetworkReceive, "NetworkReceive"},
                             {FramePhase::Events, "Events"}})
    world.AddHook(phase, [n = std::string(name)] { g_events.push_back(n); });
  world.Frame(0.02f);  // first frame: Start launches the routine
  g_events.clear();
  // The second frame is the one compared: Start is over and the routine is resumed at its regular
  // place, between Update and Animate.
  world.Frame(0.02f);
  EXPECT_EQ(g_events,
            (std::vector<std::string>{"Events", "NetworkReceive", "FixedUpdate", "PhysicsStep", "Update", "routine",
                                      "Animate", "LateUpdate", "NetworkSend", "Render", "EndOfFrame"}));
}

// A behaviour that is its world's service leaves the service list when it is
// destroyed, also when its object never became active (no Awake, no OnDestroy
// to unregister it): the list must not keep a pointer to freed memory.
TEST_F(LifecycleTest, ABehaviourServiceLeavesTheWorldWhenDestroyed) {
  // Two independent choices give four rows: whether the object was ever active, and whether the
  // object or just the component is destroyed.
  struct Case {
    const char* name;
    bool active;
    bool destroyComponentOnly;
  };
  for (const Case& c :
       {Case{"active, object destroyed", true, false}, Case{"inactive, object destroyed", false, false},
        Case{"active, component destroyed", true, true}, Case{"inactive, component destroyed", false, true}}) {
    SCOPED_TRACE(c.name);
    GameObject* go = world.CreateGameObject("service");
    // Has to come before AddComponent, which would otherwise run Awake at once and spoil the
    // inactive rows.
    go->SetActive(c.active);
    auto* r = go->AddComponent<Recorder>();
    ASSERT_TRUE(world.AddService(r));
    EXPECT_EQ(world.Service<Recorder>(), r);
    if (c.destroyComponentOnly)
      World::Destroy(r);
    else
      World::Destroy(go);
    // Destruction is deferred, so the service list is checked only after this frame.
    world.Frame(0.01f);
    EXPECT_EQ(world.Service<Recorder>(), nullptr);
    auto* next = world.CreateGameObject("next")->AddComponent<Recorder>();
    EXPECT_TRUE(world.AddService(next)) << "the type is free again";
    // Frees the service type again, or AddService in the next row would find it taken.
    World::Destroy(next->gameObject());
    world.Frame(0.01f);
  }
}

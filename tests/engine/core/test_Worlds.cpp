// Two worlds alive side by side: each frame, lifecycle call and lookup runs
// against the world it belongs to; scopes switch the active world and put the
// previous one back; a destroyed world is never answered again.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/core/WorldList.h"

using namespace zb;

namespace {

/// A per-world service: which world it was made for.
struct Tally {
  explicit Tally(int id_) : id(id_) {}
  int id;
};

/// What one frame saw from inside a behaviour.
struct Seen {
  World* current;
  // The count has already advanced when Update runs, so the first frame reads 1.
  int64_t frame;
  double gameTime;
  // Holds -1 when no world is active or the active one has no Tally.
  int tally;
  size_t listed;  ///< Probe components on the active world's list
};

// Notes which world is active at each lifecycle call and update. It is on its own world's list
// exactly while enabled, so the list length tells how many enabled probes that world has.
class Probe : public Behaviour {
 public:
  std::vector<Seen> updates;
  World* awakeIn = nullptr;
  World* disabledIn = nullptr;
  World* destroyedIn = nullptr;
  World** reportDestroy = nullptr;  ///< also written here, for probes that go with their world

  void Awake() override { awakeIn = World::Current(); }
  // Of(*this) picks the list by the probe's owner, while Active() in Update picks it by the active
  // world. Using the owner here keeps the entry right even when another world's scope is open.
  void OnEnable() override { WorldList<Probe>::Of(*this).push_back(this); }
  void OnDisable() override {
    disabledIn = World::Current();
    std::erase(WorldList<Probe>::Of(*this), this);
  }
  void OnDestroy() override {
    destroyedIn = World::Current();
    if (reportDestroy) *reportDestroy = destroyedIn;
  }
  void Update() override {
    World* w = World::Current();
    Tally* t = w ? w->Service<Tally>() : nullptr;
    updates.push_back({w, Time::FrameCount(), Time::GameTime(), t ? t->id : -1, WorldList<Probe>::Active().size()});
  }
};

// Awake and OnEnable have run by the time this returns, so callers can check awakeIn and the list
// at once.
Probe* AddProbe(World& w, const char* name) { return w.CreateGameObject(name)->AddComponent<Probe>(); }

}  // namespace

TEST(TwoWorlds, EachFrameSeesOnlyItsOwnWorldClockServicesAndLists) {
  World a;
  EXPECT_EQ(World::Current(), &a) << "one world alive is the active one";
  World b;
  EXPECT_EQ(World::Current(), nullptr) << "with two alive and no scope, neither is";

  Tally ta{1}, tb{2};
  ASSERT_TRUE(a.AddService(&ta));
  ASSERT_TRUE(b.AddService(&tb));
  Probe* pa = AddProbe(a, "a");
  Probe* pb = AddProbe(b, "b");
  AddProbe(b, "b2");
  EXPECT_EQ(pa->awakeIn, &a);
  EXPECT_EQ(pb->awakeIn, &b);
  {
    // Time acts on the active world's clock, and with two worlds alive a scope is needed to choose
    // one.
    World::ActiveScope scope(b);
    Time::SetTimeScale(2.0f);  // b's clock only
  }

  for (int i = 0; i < 3; ++i) {
    a.Frame(0.1f);
    b.Frame(0.25f);
  }
  ASSERT_EQ(pa->updates.size(), 3u);
  ASSERT_EQ(pb->updates.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Seen& sa = pa->updates[static_cast<size_t>(i)];
    const Seen& sb = pb->updates[static_cast<size_t>(i)];
    EXPECT_EQ(sa.current, &a);
    EXPECT_EQ(sb.current, &b);
    EXPECT_EQ(sa.frame, i + 1);
    EXPECT_EQ(sb.frame, i + 1);
    EXPECT_NEAR(sa.gameTime, 0.1 * (i + 1), 1e-6);
    // At scale 2 each frame of 0.25 s counts as 0.5 s of game time, so b reads 0.5, 1.0 and 1.5
    // while a reads 0.1, 0.2 and 0.3.
    EXPECT_NEAR(sb.gameTime, 0.5 * (i + 1), 1e-6);
    EXPECT_EQ(sa.tally, 1);
    EXPECT_EQ(sb.tally, 2);
    EXPECT_EQ(sa.listed, 1u);
    EXPECT_EQ(sb.listed, 2u);
  }
  // Reads a's scale, which must still be 1 after b's was doubled.
  World::ActiveScope scope(a);
  EXPECT_FLOAT_EQ(Time::TimeScale(), 1.0f);
}

TEST(TwoWorlds, ObjectsRunTheirLifecycleInTheirOwnWorldWhateverIsActive) {
  World a, b;
  World::ActiveScope inA(a);
  Probe* pb = AddProbe(b, "b");
  EXPECT_EQ(pb->awakeIn, &b);
  EXPECT_EQ(World::Current(), &a) << "b's work puts a back afterwards";
  EXPECT_TRUE(WorldList<Probe>::Active().empty()) << "b's probe is on b's list";

  pb->gameObject()->SetActive(false);
  EXPECT_EQ(pb->disabledIn, &b);
  pb->gameObject()->SetActive(true);

  // Destroyed in b's frame, on b's clock, not in a's.
  World* destroyedIn = nullptr;
  pb->reportDestroy = &destroyedIn;
  // The delay counts on b's clock. The five frames of a add up to 0.5 s, more than the delay, and
  // must not trigger it; b reaches 0.2 s in its first frame and passes 0.3 s in its second.
  World::Destroy(pb->gameObject(), 0.3f);
  for (int i = 0; i < 5; ++i) a.Frame(0.1f);
  EXPECT_EQ(destroyedIn, nullptr);
  b.Frame(0.2f);
  EXPECT_EQ(destroyedIn, nullptr);
  b.Frame(0.2f);  // pb is gone from here on
  EXPECT_EQ(destroyedIn, &b);
  EXPECT_TRUE(b.ActiveScene().Objects().empty());
}

namespace {
// Never ends by itself. It writes through both pointers at each step, so their targets must
// outlive the routine.
Routine CountFrames(int* steps, World** ranIn) {
  for (;;) {
    ++*steps;
    *ranIn = World::Current();
    co_await NextFrame{};
  }
}
}  // namespace

TEST(TwoWorlds, RoutinesRunInTheFramesOfTheirOwnerWorld) {
  // Declared before the worlds and therefore destroyed after them: the routine is still running in
  // b when the test ends and holds the addresses of both variables.
  int steps = 0;
  World* ranIn = nullptr;
  World a, b;
  Probe* pb = AddProbe(b, "b");
  {
    World::ActiveScope inA(a);
    // The first step runs inside this call with a active, yet it has to see b, the world of the
    // probe that owns it.
    pb->StartRoutine(CountFrames(&steps, &ranIn));
  }
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(ranIn, &b);
  a.Frame(0.1f);
  a.Frame(0.1f);
  EXPECT_EQ(steps, 1) << "a's frames do not resume b's routines";
  b.Frame(0.1f);
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(ranIn, &b);
  EXPECT_EQ(a.RunningRoutineCount(), 0u);
  EXPECT_EQ(b.RunningRoutineCount(), 1u);
}

TEST(TwoWorlds, AHookIdFromOneWorldNeverRemovesAnothersHook) {
  World a, b;
  int ranInB = 0;
  const int idA = a.AddHook(FramePhase::EndOfFrame, [] {});
  const int idB = b.AddHook(FramePhase::EndOfFrame, [&] { ++ranInB; });
  EXPECT_NE(idA, idB);
  // Because ids differ between worlds, b finds no hook of its own under this one and keeps the
  // hook it has. If both worlds numbered their hooks alike, this would remove b's.
  b.RemoveHook(idA);
  b.Frame(0.1f);
  EXPECT_EQ(ranInB, 1);
}

TEST(ActiveScope, SwitchesAndRestoresWhenNested) {
  World a, b;
  EXPECT_EQ(World::Current(), nullptr);
  {
    World::ActiveScope outer(a);
    EXPECT_EQ(World::Current(), &a);
    {
      World::ActiveScope inner(b);
      EXPECT_EQ(World::Current(), &b);
      b.Frame(0.1f);
      EXPECT_EQ(World::Current(), &b) << "a frame restores the world active before it";
      {
        World::ActiveScope again(a);
        EXPECT_EQ(World::Current(), &a);
      }
      EXPECT_EQ(World::Current(), &b);
    }
    EXPECT_EQ(World::Current(), &a);
  }
  // With both worlds still alive and no scope open, the answer is null again, as at the start.
  EXPECT_EQ(World::Current(), nullptr);
}

TEST(TwoWorlds, DestroyingOneLeavesTheOtherAnswering) {
  auto a = std::make_unique<World>();
  auto b = std::make_unique<World>();
  Tally tb{2};
  b->AddService(&tb);
  Probe* pb = AddProbe(*b, "b");
  AddProbe(*a, "a");
  a.reset();
  EXPECT_FALSE(World::IsLive(a.get()));
  EXPECT_TRUE(World::IsLive(b.get()));
  ASSERT_EQ(World::Current(), b.get()) << "the one left is the active one again";
  EXPECT_EQ(World::Current()->Service<Tally>(), &tb);
  b->Frame(0.1f);
  ASSERT_EQ(pb->updates.size(), 1u);
  EXPECT_EQ(pb->updates[0].listed, 1u);
}

TEST(ActiveScope, AWorldDestroyedWhileActiveIsNeverAnsweredAgain) {
  World outer;
  auto inner = std::make_unique<World>();
  // Kept because inner.get() is null after the reset. From then on the address is only compared,
  // never dereferenced.
  World* innerAddress = inner.get();
  World* destroyedIn = nullptr;
  // The probe goes with its world, so its OnDestroy has to report to a variable outside it.
  AddProbe(*inner, "p")->reportDestroy = &destroyedIn;
  {
    World::ActiveScope inOuter(outer);
    {
      World::ActiveScope inInner(*inner);
      EXPECT_EQ(World::Current(), innerAddress);
      inner.reset();
      EXPECT_EQ(destroyedIn, innerAddress) << "its teardown ran with it active";
      // The inner scope is still open, so the answer is null and not outer, although outer is now
      // the only world alive.
      EXPECT_EQ(World::Current(), nullptr) << "the scope's world is gone";
      EXPECT_FALSE(World::IsLive(innerAddress));
      // With no active world the list reads as empty, so callers can still ask for it.
      EXPECT_TRUE(WorldList<Probe>::Active().empty());
    }
    // Closing the inner scope puts outer back, even though the world that scope had made active no
    // longer exists.
    EXPECT_EQ(World::Current(), &outer);
  }
  // No scope is open here; outer answers as the only world left alive.
  EXPECT_EQ(World::Current(), &outer);
}

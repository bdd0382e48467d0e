// Resumable routines: waits in game time, nesting, stopping, ownership.
#include <gtest/gtest.h>

#include "engine/core/Time.h"
#include "engine/core/World.h"

using namespace zb;

namespace {

// Drives coroutines on a behaviour through world frames and checks when each one resumes, waits,
// stops or is refused. A routine runs to its first co_await inside StartRoutine, and from then on
// world.Frame moves it along. The routines leave their progress in the component's counters and
// flags, which the tests read between frames.
class Ticker : public Behaviour {
 public:
  int ticks = 0;
  int phase = 0;
  bool childDone = false;

  Routine EveryFrame() {
    while (true) {
      ++ticks;
      co_await NextFrame{};
    }
  }
  Routine AfterSeconds(float s) {
    phase = 1;
    co_await WaitForSeconds{s};
    phase = 2;
  }
  Routine Child() {
    co_await NextFrame{};
    co_await NextFrame{};
    childDone = true;
  }
  Routine Parent() {
    phase = 1;
    co_await Child();
    // A phase of -1 would show that the parent went on before its child had finished.
    phase = childDone ? 2 : -1;
  }
  Routine Until(bool* flag) {
    // The lambda copies the pointer, not the flag, so it sees later writes, and the flag has to
    // outlive the wait.
    co_await WaitUntil{[flag] { return *flag; }};
    phase = 3;
  }
};

class RoutineTest : public ::testing::Test {
 protected:
  World world;
  // Must stay declared after world: members are built in declaration order, and this initializer
  // uses it.
  Ticker* t = world.CreateGameObject("t")->AddComponent<Ticker>();
};

}  // namespace

TEST_F(RoutineTest, RunsAtOnceThenOncePerFrame) {
  t->StartRoutine(t->EveryFrame());
  EXPECT_EQ(t->ticks, 1);
  world.Frame(0.01f);
  world.Frame(0.01f);
  // One tick from the start itself and one from each of the two frames.
  EXPECT_EQ(t->ticks, 3);
}

TEST_F(RoutineTest, WaitForSecondsUsesGameTimeAndStandsStillAtScaleZero) {
  t->StartRoutine(t->AfterSeconds(0.1f));
  world.Frame(0.05f);
  EXPECT_EQ(t->phase, 1);
  Time::SetTimeScale(0.0f);
  for (int i = 0; i < 20; ++i) world.Frame(0.05f);
  EXPECT_EQ(t->phase, 1) << "frozen time must not advance the wait";
  Time::SetTimeScale(1.0f);
  // Before the freeze 0.05 s had passed, so this makes 0.11 s, just over the 0.1 s wait. The
  // twenty frozen frames would have added a whole second had they counted.
  world.Frame(0.06f);
  EXPECT_EQ(t->phase, 2);
}

TEST_F(RoutineTest, AwaitingAChildRunsItToItsEnd) {
  t->StartRoutine(t->Parent());
  EXPECT_EQ(t->phase, 1);
  world.Frame(0.01f);
  // The child waits for two frames, so after one it is still at its second co_await.
  EXPECT_FALSE(t->childDone);
  for (int i = 0; i < 3; ++i) world.Frame(0.01f);
  EXPECT_EQ(t->phase, 2);
}

TEST_F(RoutineTest, WaitUntilChecksEachFrame) {
  bool flag = false;
  t->StartRoutine(t->Until(&flag));
  world.Frame(0.01f);
  EXPECT_EQ(t->phase, 0);
  flag = true;
  world.Frame(0.01f);
  EXPECT_EQ(t->phase, 3);
}

TEST_F(RoutineTest, StoppingIsHarmlessTwiceAndAfterTheEnd) {
  RoutineHandle h = t->StartRoutine(t->EveryFrame());
  RoutineHandle copy = h;
  t->StopRoutine(h);
  // StopRoutine empties the handle it is given; the copy taken before still refers to the stopped
  // routine and tests the second stop.
  EXPECT_FALSE(h);
  t->StopRoutine(copy);  // already stopped
  world.Frame(0.01f);
  EXPECT_EQ(t->ticks, 1);
  RoutineHandle done = t->StartRoutine(t->AfterSeconds(0.0f));
  world.Frame(0.01f);
  EXPECT_EQ(t->phase, 2);
  t->StopRoutine(done);  // ended
  EXPECT_EQ(world.RunningRoutineCount(), 0u);
}

TEST_F(RoutineTest, DeactivationStopsRoutinesAndInactiveObjectsRefuseNewOnes) {
  t->StartRoutine(t->EveryFrame());
  t->StartRoutine(t->Parent());
  t->gameObject()->SetActive(false);
  EXPECT_EQ(world.RunningRoutineCount(), 0u);
  world.Frame(0.01f);
  EXPECT_EQ(t->ticks, 1);
  EXPECT_FALSE(t->StartRoutine(t->EveryFrame()));
  t->gameObject()->SetActive(true);
  world.Frame(0.01f);
  EXPECT_EQ(t->ticks, 1) << "routines do not resume on reactivation";
}

TEST_F(RoutineTest, DestroyingTheOwnerEndsItsRoutines) {
  t->StartRoutine(t->EveryFrame());
  World::Destroy(t->gameObject());
  world.Frame(0.01f);
  EXPECT_EQ(world.RunningRoutineCount(), 0u);
}

TEST_F(RoutineTest, ARoutineMayStopItself) {
  struct SelfStop : Behaviour {
    RoutineHandle m_coSelf;
    int runs = 0;
    Routine Loop() {
      while (true) {
        ++runs;
        // Stopping has to wait for the second run: the first happens inside StartRoutine, before
        // its result has been assigned to m_coSelf. After the stop the body still goes on to the
        // co_await below and is not resumed from there.
        if (runs == 2) StopRoutine(m_coSelf);
        co_await NextFrame{};
      }
    }
  };
  auto* s = world.CreateGameObject("s")->AddComponent<SelfStop>();
  s->m_coSelf = s->StartRoutine(s->Loop());
  for (int i = 0; i < 5; ++i) world.Frame(0.01f);
  EXPECT_EQ(s->runs, 2);
}

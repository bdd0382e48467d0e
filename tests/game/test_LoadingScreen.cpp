// The scene loader's fades, progress and single-load rule; the splash's
// resolution cap; the menu stack.
#include <gtest/gtest.h>

#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Slider.h"
#include "game/ui/LoadingScreen.h"

using namespace zb;
using namespace zb::game;

namespace {

/// Scenes "A" and "B", each built in `steps` slices.
struct SlowProvider : SceneProvider {
  // Must stay above zero, since Step divides by it. With 10 the first slice reports 0.1 and the
  // tenth 1.0.
  int steps = 10;
  // The finished builds in order. A name is added on the last slice, so a build still under way
  // does not appear here.
  std::vector<std::string> built;
  int SceneCount() const override { return 2; }
  std::string SceneName(int i) const override { return i == 0 ? "A" : i == 1 ? "B" : ""; }
  int BuildIndex(std::string_view n) const override { return n == "A" ? 0 : n == "B" ? 1 : -1; }
  struct Job : SceneBuildJob {
    SlowProvider& p;
    std::string name;
    int done = 0;
    // The job refers to its provider, which has to outlive it, but owns its copy of the name.
    Job(SlowProvider& pr, std::string n) : p(pr), name(std::move(n)) {}
    float Step() override {
      // Equality and not "at least", so a further Step after the end does not enter the name
      // twice.
      if (++done == p.steps) p.built.push_back(name);
      return float(done) / float(p.steps);
    }
    bool Done() const override { return done >= p.steps; }
    bool Failed() const override { return false; }
    std::string Error() const override { return ""; }
  };
  // The target scene is left untouched, so both scenes come up empty. The view is copied because
  // the job lives on after this call.
  std::unique_ptr<SceneBuildJob> BeginBuild(std::string_view n, Scene&) override {
    return std::make_unique<Job>(*this, std::string(n));
  }
};

class LoadingScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world.SetSceneProvider(&provider);
    GameObject* go = world.CreateDormant(world.ActiveScene(), "Loading");
    canvas = go->AddComponent<Canvas>();
    group = go->AddComponent<CanvasGroup>();
    GameObject* bar = world.CreateDormant(world.ActiveScene(), "Bar", go->transform());
    slider = bar->AddComponent<Slider>();
    ls = go->AddComponent<LoadingScreen>();
    ls->LoadingCanvas = canvas;
    ls->CanvasGrp = group;
    ls->SliderProgress = slider;
    // Waking comes after the wiring, so the loader finds its canvas, group and slider when it sets
    // up its idle state.
    world.Awaken(go);
  }
  void Frames(int n, float dt = 0.05f) {
    for (int i = 0; i < n; ++i) world.Frame(dt);
  }
  World world;
  SlowProvider provider;
  Canvas* canvas = nullptr;
  CanvasGroup* group = nullptr;
  Slider* slider = nullptr;
  LoadingScreen* ls = nullptr;
};

}  // namespace

TEST_F(LoadingScreenTest, StartsIdleAndSurvivesTheLoad) {
  EXPECT_EQ(LoadingScreen::Instance(), ls);
  EXPECT_EQ(group->Alpha, 0.0f);
  EXPECT_FALSE(group->BlocksRaycasts);
  EXPECT_FALSE(canvas->Enabled);
  // A Ref turns false once its object is destroyed, which a raw pointer cannot show. It has to be
  // checked before ls is used again after the load.
  Ref<LoadingScreen> ref = ls;
  ls->LoadScene("B");
  Frames(60);
  EXPECT_EQ(world.ActiveScene().Name(), "B");
  ASSERT_TRUE(ref) << "the loader lives on in the persistent scene";
  EXPECT_FALSE(ls->IsLoading());
  EXPECT_EQ(group->Alpha, 0.0f);
  EXPECT_FALSE(canvas->Enabled);
  EXPECT_FALSE(group->BlocksRaycasts);
}

TEST_F(LoadingScreenTest, FadesInForHalfASecondBlockingInput) {
  ls->LoadScene("B");
  EXPECT_TRUE(group->BlocksRaycasts);
  EXPECT_TRUE(canvas->Enabled);
  Frames(4, 0.05f);  // 0.2 s of the first fade (one slice ran inside LoadScene)
  // 0.2 s of a 0.5 s fade is 0.4, and the slice inside LoadScene can add a frame's worth. The
  // tolerance takes in both 0.4 and 0.5.
  EXPECT_NEAR(group->Alpha, 0.5f, 0.11f);
  EXPECT_TRUE(provider.built.empty()) << "the load starts only once the cover is opaque";
  Frames(6, 0.05f);
  EXPECT_FLOAT_EQ(group->Alpha, 1.0f);
}

TEST_F(LoadingScreenTest, ASecondRequestDuringALoadIsDropped) {
  ls->LoadScene("A");
  ls->LoadScene("B");
  // Four seconds would be long enough for B to load as well if the request were queued, so its
  // absence shows that it was dropped.
  Frames(80);
  EXPECT_EQ(provider.built, (std::vector<std::string>{"A"}));
  EXPECT_EQ(world.ActiveScene().Name(), "A");
}

TEST_F(LoadingScreenTest, ALoadAtTimeScaleZeroStillFades) {
  Time::SetTimeScale(0.0f);
  ls->LoadScene("B");
  // Checked before any frame runs, so the reset to 1 must happen inside LoadScene itself.
  EXPECT_EQ(Time::TimeScale(), 1.0f);
  Frames(60);
  EXPECT_EQ(world.ActiveScene().Name(), "B");
}

TEST_F(LoadingScreenTest, TheBarMovesAtMostFiveTimesTheFrameTime) {
  provider.steps = 40;
  ls->LoadScene("B");
  float prev = slider->Value;
  bool sawLag = false;
  for (int i = 0; i < 200 && (ls->IsLoading()); ++i) {
    world.Frame(0.01f);
    // At 0.01 s a frame the bar may rise by 0.05, so going from 0 to 1 takes at least 20 frames.
    // Only a rise is limited; a drop always passes.
    EXPECT_LE(slider->Value - prev, 5 * 0.01f + 1e-5f);
    prev = slider->Value;
    // The new scene is already active while the bar is still below 0.9, so the loader does not
    // wait for the bar.
    if (world.ActiveScene().Name() == "B" && slider->Value < 0.9f) sawLag = true;
  }
  EXPECT_TRUE(sawLag) << "the fade-out starts even when the bar has not caught up";
  EXPECT_EQ(world.ActiveScene().Name(), "B");
}

TEST_F(LoadingScreenTest, ALaterCopyRemovesItself) {
  GameObject* go = world.CreateGameObject("Loading2");
  Ref<GameObject> copy = go;
  go->AddComponent<LoadingScreen>();
  world.Frame(0.02f);
  EXPECT_FALSE(copy);
  EXPECT_EQ(LoadingScreen::Instance(), ls);
}

TEST(Splash, ResolutionCapOnlyForScreensBeyondBothLimits) {
  // Both sides must exceed their limit, 1080 for the width and 1920 for the height. 1440x1920 only
  // equals the height limit and 720x2400 is narrow enough, so neither is capped.
  struct Case {
    int w, h;
    bool cap;
  } cases[] = {{1080, 1920, false}, {1081, 1921, true}, {1440, 1920, false}, {1081, 2400, true}, {720, 2400, false}};
  for (auto& c : cases) EXPECT_EQ(Splash::NeedsResolutionCap(c.w, c.h), c.cap) << c.w << "x" << c.h;
}

TEST(MenuHandler, PushPopDeactivatesAndAnEmptyStackIsHarmless) {
  World world;
  world.CreateGameObject("Handler")->AddComponent<MenuHandler>();
  // Popping before anything was pushed must do nothing, and the pushes after it must still work.
  MenuHandler::PopMenu();
  GameObject* a = world.CreateGameObject("A");
  GameObject* b = world.CreateGameObject("B");
  MenuHandler::PushMenu(a);
  MenuHandler::PushMenu(b);
  MenuHandler::PopMenu();
  EXPECT_FALSE(b->activeSelf());
  EXPECT_TRUE(a->activeSelf());
  EXPECT_EQ(MenuHandler::Instance()->Depth(), 1u);
}

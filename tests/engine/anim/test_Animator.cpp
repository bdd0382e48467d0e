// Animator parameters, damping, pose layers and their place in the frame.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/anim/Animator.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"

using namespace zb;

namespace {

// Built from a path the build passes in, so the assets are found whatever directory the tests run
// from.
const std::filesystem::path kAssets = std::filesystem::path(ZEMBROLT_SOURCE_DIR) / "assets/anim";

// A leg that swings with the walk rate, a body that breathes when idle, and
// an exclusive jump pose.
const char* kFigure = R"({
  "parameters": [
    {"name": "Speed", "type": "float", "default": 0},
    {"name": "Grounded", "type": "bool", "default": true},
    {"name": "Jumping", "type": "bool"},
    {"name": "Mood", "type": "int", "default": 2},
    {"name": "Wave", "type": "trigger"}
  ],
  "layers": [
    {"name": "Idle", "weight": {"param": "Speed", "abs": true, "from": 0.2, "to": 0}, "rate": 0.5, "blendTime": 0,
     "channels": [{"bone": "Body", "property": "scale.y", "amplitude": 0.1}]},
    {"name": "Walk", "weight": {"param": "Speed", "abs": true, "from": 0, "to": 0.2}, "blendTime": 0,
     "rate": 0, "rateParam": "Speed", "rateScale": 2,
     "channels": [{"bone": "Body/Leg", "property": "rotation.x", "amplitude": 30}]},
    {"name": "Jump", "weight": {"param": "Jumping"}, "blendTime": 0, "exclusive": true,
     "channels": [{"bone": "Body/Leg", "property": "rotation.x", "offset": -40, "wave": "none"}]},
    {"name": "Hello", "trigger": "Wave", "duration": 0.5, "blendTime": 0,
     "channels": [{"bone": "Body", "property": "position.y", "offset": 0.5, "wave": "none"}]}
  ]
})";

// Fixture with a three-level figure, Figure > Body > Leg, and an Animator on its root that plays
// kFigure. The controller names bones by path below that root ("Body", "Body/Leg"), so renaming an
// object here breaks the channels. Tests set parameters, call Step to run whole world frames, then
// read the bones or the layer weights and phases.
class AnimatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GameObject* root = world.CreateGameObject("Figure");
    body = world.CreateGameObject("Body", root->transform())->transform();
    leg = world.CreateGameObject("Leg", body)->transform();
    // An uneven rest position, so a layer that only rotates the leg can be shown to leave it in
    // place.
    leg->SetLocalPosition({0.1f, -0.2f, 0.1f});
    anim = root->AddComponent<Animator>();
    std::string error;
    // A parse error is fatal here, and gtest then skips the test body, so no test runs without its
    // controller.
    auto c = AnimatorController::Parse(kFigure, "figure", &error);
    ASSERT_NE(c, nullptr) << error;
    anim->SetController(c);
  }
  /// Leg swing angle about x in degrees, -180..180.
  float LegAngle() const {
    // The engine gives Euler angles in 0..360, so a backward swing reads as a large angle: 320
    // becomes 320 - 360 = -40.
    float a = leg->localEulerAngles().x;
    return a > 180 ? a - 360 : a;
  }
  // Runs full frames, so parameters set before the call show in weights and bones only after it.
  // At the default step 60 frames are one second.
  void Step(int frames, float dt = 1.0f / 60.0f) {
    for (int i = 0; i < frames; ++i) world.Frame(dt);
  }

  // Owns the objects the pointers below refer to, which stay valid only while this world lives.
  World world;
  Transform* body = nullptr;
  Transform* leg = nullptr;
  Animator* anim = nullptr;
};

TEST_F(AnimatorTest, ParametersStartAtTheControllersDefaults) {
  Step(1);
  EXPECT_FLOAT_EQ(anim->GetFloat("Speed"), 0.0f);
  EXPECT_TRUE(anim->GetBool("Grounded"));
  EXPECT_FALSE(anim->GetBool("Jumping"));
  EXPECT_EQ(anim->GetInteger("Mood"), 2);
  EXPECT_FALSE(anim->IsTriggerSet("Wave"));
}

TEST_F(AnimatorTest, ParametersKeepTheirTypes) {
  // Has to exist before the first call below, since the warning counts cover what is logged during
  // its lifetime.
  LogCapture log;
  anim->SetFloat("Speed", 0.5f);
  anim->SetBool("Grounded", false);
  anim->SetInteger("Mood", 7);
  anim->SetFloat("NewOne", 3.0f);  // undeclared: made by its first set
  EXPECT_FLOAT_EQ(anim->GetFloat("Speed"), 0.5f);
  EXPECT_FALSE(anim->GetBool("Grounded"));
  EXPECT_EQ(anim->GetInteger("Mood"), 7);
  EXPECT_FLOAT_EQ(anim->GetFloat("NewOne"), 3.0f);
  EXPECT_EQ(log.Count(LogLevel::Warning), 0u);

  // A float read as a bool, twice: one warning, nothing changes.
  anim->SetBool("Speed", true);
  // The two wrong writes and the wrong read that follows share a single warning. The count is
  // taken before the "Missing" reads, so it says nothing about those.
  anim->SetBool("Speed", true);
  EXPECT_FALSE(anim->GetBool("Speed"));
  EXPECT_FLOAT_EQ(anim->GetFloat("Speed"), 0.5f);
  EXPECT_EQ(log.Count(LogLevel::Warning), 1u);
  EXPECT_TRUE(log.Contains("\"Speed\" is a float, not a bool", LogLevel::Warning));
  EXPECT_FALSE(anim->GetBool("Missing"));
  EXPECT_FLOAT_EQ(anim->GetFloat("Missing"), 0.0f);
  EXPECT_FALSE(anim->HasParameter("Missing")) << "reading does not create";
}

// Checks damped SetFloat by its effect over equal spans of time cut into different steps. The
// caller passes the time step itself, so no world frame is run.
TEST(AnimatorDamping, ConvergesWithoutOvershootAndFollowsTheTimeStep) {
  World world;
  auto* fine = world.CreateGameObject("A")->AddComponent<Animator>();
  auto* coarse = world.CreateGameObject("B")->AddComponent<Animator>();
  // The same second of time in 100 steps and in 10.
  float prev = 0;
  for (int i = 0; i < 100; ++i) {
    fine->SetFloat("Speed", 1.0f, 0.1f, 0.01f);
    EXPECT_GE(fine->GetFloat("Speed"), prev) << "moves one way";
    EXPECT_LE(fine->GetFloat("Speed"), 1.0f) << "no overshoot";
    prev = fine->GetFloat("Speed");
    // Ten steps of 0.01 s make exactly one damping time of 0.1 s. An exponential approach would
    // stand near 0.63 here, well inside the wide bounds.
    if (i == 9) {
      EXPECT_GT(prev, 0.4f) << "most of the way after the damping time";
      EXPECT_LT(prev, 0.99f) << "but not a jump";
    }
  }
  // Each coarse step is as long as the damping time itself, the case where a plain proportional
  // step would be most likely to jump or overshoot.
  for (int i = 0; i < 10; ++i) coarse->SetFloat("Speed", 1.0f, 0.1f, 0.1f);
  EXPECT_NEAR(fine->GetFloat("Speed"), 1.0f, 1e-3f);
  EXPECT_NEAR(coarse->GetFloat("Speed"), fine->GetFloat("Speed"), 1e-3f);

  // Partway, the two step sizes agree closely too.
  auto* a = world.CreateGameObject("C")->AddComponent<Animator>();
  auto* b = world.CreateGameObject("D")->AddComponent<Animator>();
  // Both loops cover 0.1 s, as 6/60 and as 2/20, and head for a negative target, so damping is
  // tried in both directions.
  for (int i = 0; i < 6; ++i) a->SetFloat("Speed", -1.0f, 0.1f, 1.0f / 60.0f);
  for (int i = 0; i < 2; ++i) b->SetFloat("Speed", -1.0f, 0.1f, 1.0f / 20.0f);
  EXPECT_NEAR(a->GetFloat("Speed"), b->GetFloat("Speed"), 0.03f);

  // No time, no change; no damping, at once.
  float before = a->GetFloat("Speed");
  // A zero time step must hold the value even though the target has moved from -1 to 5.
  a->SetFloat("Speed", 5.0f, 0.1f, 0.0f);
  EXPECT_FLOAT_EQ(a->GetFloat("Speed"), before);
  a->SetFloat("Speed", 5.0f, 0.0f, 0.01f);
  EXPECT_FLOAT_EQ(a->GetFloat("Speed"), 5.0f);
}

TEST_F(AnimatorTest, TheWalkRateFollowsSpeed) {
  // Cycles per second = 2 × Speed: the leg's swing repeats at that rate.
  for (float speed : {0.5f, 1.0f}) {
    SCOPED_TRACE(speed);
    anim->SetFloat("Speed", speed);
    // One frame lets the new Speed reach the layer's weight before the starting phase is read.
    Step(1);
    double start = anim->LayerPhase("Walk");
    int crossings = 0;
    float prev = LegAngle();
    Step(120);  // 2 s
    // The first 2.0 is the layer's rateScale and the last is the seconds run: Speed 0.5 gives 2
    // cycles, Speed 1 gives 4. The phase keeps counting past whole cycles, so a plain difference
    // works.
    EXPECT_NEAR(anim->LayerPhase("Walk") - start, 2.0 * speed * 2.0, 1e-3);
    (void)prev;
    // Count rising zero crossings of the swing over another 2 s.
    prev = LegAngle();
    for (int i = 0; i < 120; ++i) {
      Step(1);
      float a = LegAngle();
      // Adds 1 only on the frame where the angle goes from negative to zero or above, so each full
      // swing counts once.
      crossings += prev < 0 && a >= 0;
      prev = a;
    }
    // One crossing of slack, because the 2 s window may begin or end right at a crossing.
    EXPECT_NEAR(crossings, 2 * speed * 2, 1.0);
    // Both speeds lie beyond the 0.2 end of the weight ramps, so the weights are held at 1 and 0
    // and do not grow with Speed.
    EXPECT_FLOAT_EQ(anim->LayerWeight("Walk"), 1.0f);
    EXPECT_FLOAT_EQ(anim->LayerWeight("Idle"), 0.0f);
  }
}

// Idle and Walk ramp over the same 0 to 0.2 range in opposite directions, so their weights add up
// to 1.
TEST_F(AnimatorTest, LayersBlendByParameter) {
  anim->SetFloat("Speed", 0.0f);
  Step(1);
  EXPECT_FLOAT_EQ(anim->LayerWeight("Idle"), 1.0f);
  EXPECT_FLOAT_EQ(anim->LayerWeight("Walk"), 0.0f);
  // With "abs" the ramp sees 0.05: Walk gets 0.05 / 0.2 = 0.25 and Idle gets (0.05 - 0.2) / (0 -
  // 0.2) = 0.75.
  anim->SetFloat("Speed", -0.05f);  // walking back counts by its size
  Step(1);
  EXPECT_NEAR(anim->LayerWeight("Idle"), 0.75f, 1e-5f);
  EXPECT_NEAR(anim->LayerWeight("Walk"), 0.25f, 1e-5f);
  // The swing amplitude scales with the weight.
  float peak = 0;
  // At this speed the swing runs at 2 × 0.05 = 0.1 cycles per second, so 600 frames, or 10 s, are
  // needed to see one full cycle and its peak of 7.5 degrees.
  for (int i = 0; i < 600; ++i) {
    Step(1);
    peak = std::max(peak, std::fabs(LegAngle()));
  }
  EXPECT_NEAR(peak, 30 * 0.25f, 0.3f);
}

TEST_F(AnimatorTest, TheExclusiveJumpPoseTakesOver) {
  // Puts Walk at full weight first, so the leg would swing by up to 30 degrees if the jump layer
  // did not mask it.
  anim->SetFloat("Speed", 1.0f);
  anim->SetBool("Jumping", true);
  for (int i = 0; i < 20; ++i) {
    Step(1);
    EXPECT_NEAR(LegAngle(), -40.0f, 1e-3f) << "walk fully masked";
  }
  EXPECT_FLOAT_EQ(anim->LayerWeight("Walk"), 0.0f);
  EXPECT_FLOAT_EQ(anim->LayerWeight("Jump"), 1.0f);
  anim->SetBool("Jumping", false);
  // With blendTime 0 on both layers, a single frame is enough to hand the leg back to Walk.
  Step(1);
  EXPECT_FLOAT_EQ(anim->LayerWeight("Jump"), 0.0f);
  EXPECT_FLOAT_EQ(anim->LayerWeight("Walk"), 1.0f);
}

TEST_F(AnimatorTest, BlendTimeSmoothsWeightChanges) {
  std::string error;
  auto c = AnimatorController::Parse(R"({"parameters": [{"name": "On", "type": "bool"}],
    "layers": [{"name": "L", "weight": {"param": "On"}, "blendTime": 0.2,
                "channels": [{"bone": "Body", "property": "position.x", "offset": 1, "wave": "none"}]}]})",
                                     "blend", &error);
  ASSERT_NE(c, nullptr) << error;
  // Replaces the fixture's controller; from here on only layer "L" poses the figure.
  anim->SetController(c);
  Step(1);
  EXPECT_FLOAT_EQ(body->localPosition().x, 0.0f);
  anim->SetBool("On", true);
  // The weight rises linearly, 0.12 / 0.2 = 0.6, and an offset of 1 makes position.x equal to the
  // weight.
  Step(6, 0.02f);  // 0.12 s of 0.2
  EXPECT_NEAR(body->localPosition().x, 0.6f, 1e-4f);
  // Brings the total to 0.32 s, past the blend time, so the weight has to stop at exactly 1.
  Step(10, 0.02f);
  EXPECT_FLOAT_EQ(body->localPosition().x, 1.0f);
}

TEST_F(AnimatorTest, PlaybackSpeedScalesTheCycleAndZeroFreezesIt) {
  anim->SetFloat("Speed", 1.0f);
  Step(1);
  double p0 = anim->LayerPhase("Walk");
  anim->SetSpeed(0.5f);
  Step(60);
  EXPECT_NEAR(anim->LayerPhase("Walk") - p0, 1.0, 1e-3);  // 1 s × 2 cycles/s × 0.5
  anim->SetSpeed(0.0f);
  float frozen = LegAngle();
  Step(30);
  EXPECT_FLOAT_EQ(LegAngle(), frozen);
  // A negative speed is stored as zero, so the cycle stops instead of running backwards.
  anim->SetSpeed(-3.0f);
  EXPECT_FLOAT_EQ(anim->speed(), 0.0f) << "no negative playback";
}

TEST_F(AnimatorTest, GameTimeStopsTheAnimationAtTimeScaleZero) {
  anim->SetFloat("Speed", 1.0f);
  Step(1);
  double p0 = anim->LayerPhase("Walk");
  // The time scale is global, not part of the world, so it has to be set back to 1 below or later
  // tests would stand still. The check between uses EXPECT, which lets the test go on to that
  // reset.
  Time::SetTimeScale(0.0f);
  Step(30);
  EXPECT_EQ(anim->LayerPhase("Walk"), p0);
  Time::SetTimeScale(1.0f);
}

// The Hello layer holds Body at 0.5 for its 0.5 s duration. The checks fall after frames 1, 4 and
// 6 of 0.1 s, which keeps them off frame 5, where rounding could decide whether the layer has just
// ended.
TEST_F(AnimatorTest, ATriggerPlaysItsLayerOnce) {
  Step(1);
  EXPECT_FLOAT_EQ(body->localPosition().y, 0.0f);
  anim->SetTrigger("Wave");
  Step(1, 0.1f);
  EXPECT_FALSE(anim->IsTriggerSet("Wave")) << "consumed";
  EXPECT_FLOAT_EQ(body->localPosition().y, 0.5f);
  Step(3, 0.1f);
  EXPECT_FLOAT_EQ(body->localPosition().y, 0.5f);
  Step(2, 0.1f);
  EXPECT_FLOAT_EQ(body->localPosition().y, 0.0f) << "over after 0.5 s";
}

/// Adds a lean in LateUpdate as the cat's spine does, and records what the
/// bone looked like when it ran.
class Leaner : public Behaviour {
 public:
  // Must be set before the first frame, as LateUpdate uses it without a check.
  Transform* bone = nullptr;
  std::vector<float> seenX;
  void LateUpdate() override {
    float a = bone->localEulerAngles().x;
    seenX.push_back(a > 180 ? a - 360 : a);
    // Multiplies onto whatever rotation the bone holds, so the lean would grow by 10 degrees a
    // frame if the Animator did not write the pose afresh each time.
    bone->SetLocalRotation(bone->localRotation() * Quaternion::Euler(0, 10, 0));
  }
};

TEST_F(AnimatorTest, PosesComeBeforeLateUpdateAndLateAdditionsDoNotPileUp) {
  auto* leaner = world.CreateGameObject("Leaner")->AddComponent<Leaner>();
  leaner->bone = leg;
  anim->SetBool("Jumping", true);  // a held pose: -40 about x
  Step(5);
  // Fatal on a wrong count, so the loop below cannot pass by having nothing to look at.
  ASSERT_EQ(leaner->seenX.size(), 5u);
  for (float x : leaner->seenX) EXPECT_NEAR(x, -40.0f, 1e-3f) << "LateUpdate sees this frame's pose";
  // After the frame the bone holds pose + one lean, not five.
  Quaternion expected = Quaternion::Euler(-40, 0, 0) * Quaternion::Euler(0, 10, 0);
  // The lean is on the right of the product, as in LateUpdate; rotations do not commute, so
  // swapping them would give another result.
  EXPECT_LT(Quaternion::Angle(leg->localRotation(), expected), 0.01f);
  EXPECT_EQ(leg->localPosition(), Vector3(0.1f, -0.2f, 0.1f)) << "rest position kept";
}

TEST_F(AnimatorTest, CodeDriversRunAfterTheLayers) {
  std::vector<float> dts;
  // The driver holds a reference to dts, so no frame may run after this test's locals are gone.
  anim->AddPoseDriver([&](Animator& a, float dt) {
    dts.push_back(dt);
    // The bone is found by the same kind of path that the channels use.
    a.Bone("Body")->SetLocalPosition({0, 2, 0});
  });
  Step(3, 0.05f);
  ASSERT_EQ(dts.size(), 3u);
  EXPECT_FLOAT_EQ(dts[0], 0.05f);
  EXPECT_EQ(body->localPosition(), Vector3(0, 2, 0));
}

TEST_F(AnimatorTest, ADestroyedBoneIsSkipped) {
  anim->SetFloat("Speed", 1.0f);
  Step(1);
  // The leg pointer must not be read after this. Walk still has a channel for that bone, and the
  // frames below pass if they run without touching the destroyed object.
  Destroy(leg->gameObject());
  Step(3);
  SUCCEED();
}

TEST(AnimatorFrame, TheHookFollowsTheWorld) {
  // Two worlds one after the other each animate (the hook is re-added).
  for (int round = 0; round < 2; ++round) {
    // Lives for one round only, so the second round starts after the first world has been
    // destroyed and fails if the frame hook went with it.
    World world;
    GameObject* root = world.CreateGameObject("R");
    Transform* b = world.CreateGameObject("Body", root->transform())->transform();
    auto* a = root->AddComponent<Animator>();
    a->SetController(AnimatorController::Parse(
        R"({"layers": [{"name": "L", "channels": [{"bone": "Body", "property": "position.x", "offset": 3, "wave": "none"}]}]})",
        "x"));
    // The layer has no weight entry, yet its offset shows in full after a single frame.
    world.Frame(0.02f);
    EXPECT_FLOAT_EQ(b->localPosition().x, 3.0f) << "round " << round;
  }
}

// One faulty controller and a fragment its error message must contain. A fragment leaves the rest
// of the wording free to change.
struct BadController {
  const char* json;
  const char* error;
};
class MalformedController : public ::testing::TestWithParam<BadController> {};

// Parse has to return null and also fill in the error, so a refusal without its reason fails too.
TEST_P(MalformedController, IsRefusedWithAReason) {
  std::string error;
  EXPECT_EQ(AnimatorController::Parse(GetParam().json, "bad", &error), nullptr);
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

// Each row breaks one rule, so the message can only come from that rule. Misspelt keys such as
// "layer" and "amp" are errors rather than being ignored, and the last row checks that the message
// gives the layer's name and the channel's index.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedController,
    ::testing::Values(
        BadController{"{", "not valid JSON"}, BadController{"[]", "expected an object"},
        BadController{R"({"layer": []})", "unknown key \"layer\""},
        BadController{R"({"parameters": {}})", "must be a list"},
        BadController{R"({"parameters": [{"type": "float"}]})", "no name"},
        BadController{R"({"parameters": [{"name": "A"}, {"name": "A"}]})", "declared twice"},
        BadController{R"({"parameters": [{"name": "A", "type": "vector"}]})", "not float, int, bool or trigger"},
        BadController{R"({"parameters": [{"name": "A", "default": "x"}]})", "\"default\""},
        BadController{R"({"layers": [{"name": "L", "weight": {"param": "Nope"}}]})", "undeclared parameter"},
        BadController{R"({"layers": [{"name": "L", "rateParam": "Nope"}]})", "undeclared parameter"},
        BadController{R"({"layers": [{"name": "L", "weight": {"abs": true}}]})", "needs a \"param\""},
        BadController{R"({"layers": [{"name": "L", "blendTime": -1}]})", "\"blendTime\""},
        BadController{R"({"layers": [{"name": "L", "channels": [{"property": "rotation.x"}]}]})", "no bone"},
        BadController{R"({"layers": [{"name": "L", "channels": [{"bone": "B", "property": "colour"}]}]})",
                      "property \"colour\""},
        BadController{R"({"layers": [{"name": "L", "channels": [{"bone": "B", "property": "scale", "wave": "saw"}]}]})",
                      "wave \"saw\""},
        BadController{R"({"layers": [{"name": "L", "channels": [{"bone": "B", "property": "scale", "amp": 1}]}]})",
                      "layer \"L\" channel 0: unknown key \"amp\""}));

// Loads the shipped controllers by name, then plays the cat on a figure built by hand with
// matching bone names. Root and cache are shared by the whole process, so both are set up first
// and put back at the end.
TEST(AnimatorAssets, TheGameControllersLoadAndDriveTheirBones) {
  AnimatorController::SetRoot(kAssets);
  AnimatorController::ClearCache();
  LogCapture log;
  for (const char* name : {"cat", "human"}) {
    SCOPED_TRACE(name);
    auto c = AnimatorController::Load(name);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->layers.empty());
  }
  auto cat = AnimatorController::Load("cat");
  for (const char* p : {"Speed", "Grounded", "Jumping"}) {
    bool found = false;
    // Collects over the whole list, so the order in which the asset declares its parameters does
    // not matter.
    for (auto& d : cat->parameters) found |= d.name == p;
    EXPECT_TRUE(found) << p;
  }
  EXPECT_EQ(AnimatorController::Load("missing"), nullptr);
  EXPECT_EQ(AnimatorController::Load("missing"), nullptr);
  EXPECT_EQ(log.Count(LogLevel::Warning), 1u) << "one line per missing name";
  // With this root the path leads back to the real cat controller, so the null shows that the form
  // of the name is refused, not that a file is absent.
  EXPECT_EQ(AnimatorController::Load("../anim/cat"), nullptr);

  // A figure with the cat's bones walks: every leg moves.
  World world;
  GameObject* root = world.CreateGameObject("Cat");
  Transform* body = world.CreateGameObject("Body", root->transform())->transform();
  std::vector<Transform*> legs;
  for (const char* l : {"Leg_FL", "Leg_FR", "Leg_BL", "Leg_BR"})
    legs.push_back(world.CreateGameObject(l, body)->transform());
  world.CreateGameObject("Head", body);
  world.CreateGameObject("Tail", body);
  auto* a = root->AddComponent<Animator>();
  // Only the name is given, with no Load or SetController call; the component has to find the
  // controller itself.
  a->Controller = "cat";
  a->SetFloat("Speed", 1.0f);
  for (int i = 0; i < 7; ++i) world.Frame(1.0f / 60.0f);
  // The legs were created without a rotation, so the angle from identity is the amount the walk
  // has turned them.
  for (Transform* l : legs) EXPECT_GT(Quaternion::Angle(l->localRotation(), Quaternion::Identity()), 1.0f) << l->name();
  EXPECT_FALSE(log.Contains("no bone")) << "the cat controller names bones that exist on this figure";
  AnimatorController::ClearCache();
  AnimatorController::SetRoot("assets/anim");
}

}  // namespace

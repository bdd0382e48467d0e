// The cat on foot: driving, turning, jumping, meowing, the jaw, the spine
// lean, the blob shadow, landing effects, skins and hats from the
// instantiation data, and the cat's side of seating.

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "game/pet/MeowRing.h"
#include "test_PetFixture.h"

namespace zb::game::testing {
namespace {

// Drives PetController through its public calls and a fed stick, then reads back the body,
// animator parameters, bones, sounds and camera parts. Time advances through Frames, where a
// default frame is 0.02 s and one physics step, so timed rules become exact frame counts. Tests
// that need no physics body leave it out, which also keeps the cat where it was put. Meows are
// checked through the fixture's sound list and seating through the calls that FakeVehicle records.
// The parameterised suites walk the limits of the meow gap, the shadow's height and the
// instantiation data.
constexpr float kG = 9.81f;

class PetControllerTest : public PetWorld {};

// --- Driving and turning ----------------------------------------------------------

TEST_F(PetControllerTest, FullForwardDrivesAtMoveSpeedAlongTheFacingAndKeepsTheFall) {
  // No floor: the cat falls while it drives, so gravity's share shows.
  CatParts cat = MakeCat({.position = {0, 50, 0}, .yaw = 90});
  // On the stick z drives and x turns; each runs from -1 to 1.
  cat.stick->Movement = {0, 0, 1};
  Frames(20);  // smoothed input reaches 1 after 1/7.5 s
  ASSERT_FLOAT_EQ(cat.pet->MoveInput().z, 1.0f);
  const float vyBefore = cat.rb->velocity().y;
  Frames(10);
  Vector3 v = cat.rb->velocity();
  EXPECT_NEAR(v.x, cat.pet->MoveSpeed, 1e-3f);  // facing +x at a yaw of 90
  EXPECT_NEAR(v.z, 0.0f, 1e-3f);
  // Ten steps of 0.02 s add -1.962 to the vertical speed. Code that wrote a whole new velocity
  // while driving would lose this.
  EXPECT_NEAR(v.y - vyBefore, -kG * 10 * 0.02f, 0.02f);  // driving left the fall alone
}

TEST_F(PetControllerTest, SidewaysSpeedIsGoneAfterOnePhysicsStep) {
  Floor();
  CatParts cat = MakeCat();
  Frames(2);
  // At a yaw of 0 the cat faces +z, so a speed along x is purely sideways.
  cat.rb->SetVelocity({4, 0, 0});  // shoved sideways while facing +z with no input
  Frames(1);
  EXPECT_NEAR(cat.rb->velocity().x, 0.0f, 1e-3f);
}

TEST_F(PetControllerTest, FullTurnTurnsRotateSpeedPerPhysicsStepInPlace) {
  Floor();
  CatParts cat = MakeCat();
  cat.stick->Movement = {1, 0, 0};
  // 0.2 s is longer than the 0.133 s the smoothing needs, so the turn input is full before the yaw
  // is taken.
  Frames(10);
  ASSERT_FLOAT_EQ(cat.pet->MoveInput().x, 1.0f);
  const float yaw0 = Yaw(cat.root->transform());
  const Vector3 p0 = cat.root->transform()->position();
  // Three frames of 0.04 s hold two physics steps each.
  Frames(3, 0.04f);
  // RotateSpeed is in degrees per physics step, neither per second nor per frame: 0.12 s holds six
  // steps, so the turn is six times the value. DeltaAngle keeps the result right when the yaw
  // passes 360.
  EXPECT_NEAR(math::DeltaAngle(yaw0, Yaw(cat.root->transform())), 6 * cat.pet->RotateSpeed, 1e-2f);
  const Vector3 p1 = cat.root->transform()->position();
  EXPECT_NEAR(p1.x, p0.x, 1e-3f);
  EXPECT_NEAR(p1.z, p0.z, 1e-3f);
}

TEST_F(PetControllerTest, TurningInPlaceWalksAtHalfSpeedAndLeansTheSpine) {
  Floor();
  CatParts cat = MakeCat();
  // Set to a known factor so the expected lean can be worked out below.
  cat.pet->SPINEVAL = 3.0f;
  cat.stick->Movement = {1, 0, 0};
  Frames(60);
  // Turning without driving counts as half speed, so the cat steps with its feet instead of
  // sliding round.
  EXPECT_NEAR(cat.animator->GetFloat("Speed"), 0.5f, 1e-3f);
  // The lean is turn input times RotateSpeed times SPINEVAL, with a tenth of it as opposite roll.
  // A RotateSpeed of 2 would give 6 degrees of yaw and -0.6 of roll.
  const float a = 1.0f * cat.pet->RotateSpeed * 3.0f;
  const Quaternion want = Quaternion::Euler(0, a, -0.1f * a);
  EXPECT_LT(Quaternion::Angle(cat.pet->DesiredSpineRotation(), want), 1e-2f);
  // After 1.2 s the rotation in use has caught up with the desired one.
  EXPECT_LT(Quaternion::Angle(cat.pet->ActiveSpineRotation(), want), 1e-2f);
  // The lean is added on top of the bone's own pose once, not once per frame.
  EXPECT_LT(Quaternion::Angle(cat.spine->localRotation(), want), 1e-2f);
}

TEST_F(PetControllerTest, SpeedParameterFollowsDriveAndTurnClampedToOne) {
  Floor();
  CatParts cat = MakeCat();
  // A full turn alone gives 0.5, so adding it to a full drive would make 1.5; the parameter has to
  // stop at 1.
  cat.stick->Movement = {1, 0, 1};
  Frames(60);
  EXPECT_NEAR(cat.animator->GetFloat("Speed"), 1.0f, 1e-3f);
  // Backwards keeps its sign, so the clamp works on both sides of zero.
  cat.stick->Movement = {0, 0, -1};
  Frames(60);
  EXPECT_NEAR(cat.animator->GetFloat("Speed"), -1.0f, 1e-3f);
}

TEST_F(PetControllerTest, MoveInputIsClampedAndSmoothedAtSevenAndAHalfPerSecond) {
  CatParts cat = MakeCat({.rigidbody = false});
  cat.stick->Movement = {0, 0, 9};  // any range: clamped to 1
  Frames(5);                        // 0.1 s: 0.75 of the way
  EXPECT_NEAR(cat.pet->MoveInput().z, 0.75f, 1e-4f);
  // Another 0.1 s at the same rate would reach 1.5; the smoothing has to stop exactly at its
  // target.
  Frames(5);
  EXPECT_FLOAT_EQ(cat.pet->MoveInput().z, 1.0f);
}

// --- Jumping ---------------------------------------------------------------------

TEST_F(PetControllerTest, JumpGivesSixUpAndBlocksAnotherForATenthOfASecond) {
  Floor();
  CatParts cat = MakeCat();
  // Lets the cat settle on the floor, since a jump is accepted only when grounded.
  Frames(5);
  ASSERT_TRUE(cat.pet->Grounded());
  cat.stick->Active = false;
  // The jump is measured as a difference, because a resting body may still carry a little vertical
  // speed.
  const float vy = cat.rb->velocity().y;
  cat.pet->LocalJump();
  EXPECT_NEAR(cat.rb->velocity().y - vy, 6.0f, 1e-3f);
  EXPECT_FLOAT_EQ(cat.pet->JumpTime(), 0.1f);
  cat.pet->LocalJump();  // still within 0.1 s and still in reach of the ground probe
  // Still 6 above the start: the second call added no further push.
  EXPECT_NEAR(cat.rb->velocity().y - vy, 6.0f, 1e-3f);
  Frames(1);
  EXPECT_TRUE(cat.animator->GetBool("Jumping"));
}

TEST_F(PetControllerTest, JumpWhileAirborneIsIgnored) {
  CatParts cat = MakeCat({.position = {0, 20, 0}});  // nothing below
  Frames(3);
  ASSERT_FALSE(cat.pet->Grounded());
  const float vy = cat.rb->velocity().y;
  cat.pet->LocalJump();
  EXPECT_FLOAT_EQ(cat.rb->velocity().y, vy);
  // A refused jump must not start the 0.1 s block either.
  EXPECT_LE(cat.pet->JumpTime(), 0.0f);
  // No jump was accepted here, so the parameter follows being in the air and not the jump itself.
  EXPECT_TRUE(cat.animator->GetBool("Jumping"));
  EXPECT_FALSE(cat.animator->GetBool("Grounded"));
}

TEST_F(PetControllerTest, LandingPlaysDustAndShakeExactlyOnce) {
  Floor();
  CatParts cat = MakeCat();
  // The cat settles before the counters take their first values, so its first touch of the floor
  // is not counted as the landing.
  Frames(5);
  cat.pet->LocalJump();
  int shakes = 0, dustPlays = 0, airborneFrames = 0;
  float lastShake = cat.shake->Progress();
  int lastDust = cat.dust->ParticleCount();
  // 150 frames are 3 s. The flight takes about 2 * 6 / 9.81 = 1.22 s, which leaves well over a
  // second for an unwanted second effect to show.
  for (int i = 0; i < 150; ++i) {
    Frames(1);
    airborneFrames += !cat.pet->Grounded();
    // A shake is counted when its progress falls below the last frame's value, as it does on
    // starting over.
    if (cat.shake->Progress() < lastShake) ++shakes;
    // Only a new burst raises the particle count; particles that die lower it, so the fading dust
    // is not counted again.
    if (cat.dust->ParticleCount() > lastDust) ++dustPlays;
    lastShake = cat.shake->Progress();
    lastDust = cat.dust->ParticleCount();
  }
  EXPECT_GT(airborneFrames, 20);  // 6 up at 9.81 down: about 1.2 s of flight
  EXPECT_TRUE(cat.pet->Grounded());
  EXPECT_EQ(shakes, 1);
  EXPECT_EQ(dustPlays, 1);
}

// --- Meowing and the jaw -----------------------------------------------------------

struct MeowGapCase {
  // Seconds between the two meows.
  float gap;
  // Meow sounds expected in total, counting the first.
  int sounds;
};

class MeowLimit : public PetWorld, public ::testing::WithParamInterface<MeowGapCase> {};

TEST_P(MeowLimit, SecondMeowNeedsTwoAndAHalfSeconds) {
  CatParts cat = MakeCat({.rigidbody = false});
  Frames(1);
  cat.pet->LocalMeow();  // the first meow is always accepted
  // Rounded, because a float division such as 2.6 / 0.02 may land just under 130 and a plain cast
  // would then drop a frame.
  Frames(static_cast<int>(std::lround(GetParam().gap / 0.02f)));
  cat.pet->LocalMeow();
  EXPECT_EQ(static_cast<int>(std::count(sounds.begin(), sounds.end(), "Cat_Meow")), GetParam().sounds);
}

// The two gaps lie on either side of 2.5 s: 100 frames keep the second meow silent, 130 let it
// sound.
INSTANTIATE_TEST_SUITE_P(Gaps, MeowLimit, ::testing::Values(MeowGapCase{2.0f, 1}, MeowGapCase{2.6f, 2}));

TEST_F(PetControllerTest, MeowSoundsAtTheCatAndOpensTheJawForFortyOneFrames) {
  CatParts cat = MakeCat({.position = {1, 2, 3}, .rigidbody = false});
  Frames(1);
  // Taken before the meow; the bone's opening is measured against this pose.
  const Quaternion jawRest = cat.jaw->localRotation();
  cat.pet->LocalMeow();
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_EQ(soundPositions[0], Vector3(1, 2, 3));
  // The first value is read before any frame has run, so values[i] is the jaw after i frames.
  std::vector<float> values{cat.pet->JawValue()};
  // One angle per frame, read from the bone itself. The openings 0 to 20 and back add up to 400
  // degrees, so piling them onto the bone would miss the 20 degree peak by far.
  std::vector<float> boneAngles;
  // 45 frames run past the 41 values, so the end of the movement is seen too.
  for (int i = 0; i < 45; ++i) {
    Frames(1);
    values.push_back(cat.pet->JawValue());
    boneAngles.push_back(Quaternion::Angle(jawRest, cat.jaw->localRotation()));
  }
  // 0, 1, ... 19, 20, 19, ... 0: 41 values, one per frame.
  for (int i = 0; i <= 20; ++i) EXPECT_FLOAT_EQ(values[i], float(i)) << i;
  // Index 21 expects 19 and index 40 expects 0.
  for (int i = 21; i <= 40; ++i) EXPECT_FLOAT_EQ(values[i], float(40 - i)) << i;
  EXPECT_FLOAT_EQ(values[41], 0.0f);
  EXPECT_FALSE(cat.pet->JawRunning());
  // The bone shows the frame's opening, not a running total.
  EXPECT_NEAR(*std::max_element(boneAngles.begin(), boneAngles.end()), 20.0f, 0.05f);
  EXPECT_NEAR(boneAngles.back(), 0.0f, 0.05f);
}

/// A cat with the meow ring at its head and a camera `back` units behind it.
struct RingedCat {
  CatParts cat;
  MeowRing* ring = nullptr;
  MeshRenderer* renderer = nullptr;
  Transform* camera = nullptr;
};

class MeowRingTest : public PetWorld {
 protected:
  RingedCat Make(float back) {
    RingedCat r;
    // The hook runs while the cat is still dormant, so the ring and its renderer are linked before
    // either component wakes.
    r.cat = MakeCat({.rigidbody = false}, [&](CatParts& c) {
      GameObject* holder = world.CreateDormant(world.ActiveScene(), "MeowRing", c.spine);
      // The renderer sits on a child of the object with MeowRing, so the ring can be turned and
      // scaled apart from its holder.
      GameObject* ringObj = world.CreateDormant(world.ActiveScene(), "Ring", holder->transform());
      r.renderer = ringObj->AddComponent<MeshRenderer>();
      r.ring = holder->AddComponent<MeowRing>();
      r.ring->Ring = r.renderer;
      c.pet->MeowFX = r.ring;
    });
    // The cat's own rig camera is off in this world; one camera behind it.
    for (Camera* cam : world.FindObjectsOfType<Camera>(true)) cam->gameObject()->SetActive(false);
    GameObject* eye = world.CreateGameObject("Eye");
    eye->tag = "MainCamera";
    eye->AddComponent<Camera>();
    // The camera looks on from slightly above the spine, where the ring hangs, so facing it needs
    // a real tilt.
    eye->transform()->SetPosition({0, 0.4f, -back});
    r.camera = eye->transform();
    Frames(1);
    return r;
  }
};

TEST_F(MeowRingTest, AMeowShowsARingThatSwellsFadesAndGoes) {
  RingedCat r = Make(1.0f);
  EXPECT_FALSE(r.renderer->Enabled) << "hidden between meows";
  r.cat.pet->Meow_RPC(net::MessageInfo{});  // a meow from any copy shows it
  ASSERT_TRUE(r.renderer->Enabled);
  // Both start outside the possible range, a scale of 0 and an alpha of 2, so the first frame
  // passes the comparisons by itself.
  float lastScale = 0, lastAlpha = 2;
  for (int i = 0; i < 25; ++i) {
    Frames(1);
    // A hidden ring has no size or alpha to compare, so the loop ends with it.
    if (!r.renderer->Enabled) break;
    const float scale = r.renderer->transform()->localScale().x;
    EXPECT_GT(scale, lastScale) << "frame " << i;
    EXPECT_LT(r.renderer->Colors[0].a, lastAlpha) << "frame " << i;
    lastScale = scale;
    lastAlpha = r.renderer->Colors[0].a;
  }
  // Together with the loop this allows 0.7 s at most for the ring to go.
  Frames(10);
  EXPECT_FALSE(r.renderer->Enabled) << "gone after its time";
  EXPECT_FALSE(r.ring->IsPlaying());
}

TEST_F(MeowRingTest, TheRingFacesTheCameraAndGrowsWithItsDistance) {
  struct Case {
    float back;
    // Growth is slower than distance: from 4 to 40 units back the factor only doubles, from 2 to
    // 4.
    float growth;  ///< against a camera within the reference distance
  } cases[] = {{1.0f, 1.0f}, {4.0f, 2.0f}, {40.0f, 4.0f}};
  // Filled by the case with a growth of 1, which therefore has to stay first in the list.
  float nearScale = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.back);
    RingedCat r = Make(c.back);
    r.cat.pet->Meow_RPC(net::MessageInfo{});
    // Each case is read at the same age of the ring, so its swelling over time cancels out and
    // only the distance counts.
    Frames(5);
    Transform* ring = r.renderer->transform();
    const Vector3 toCam = (r.camera->position() - ring->position()).Normalized();
    // The ring's flat side points along its up axis; 0.999 allows about 2.6 degrees off the line
    // to the camera.
    EXPECT_GT(Vector3::Dot(ring->up(), toCam), 0.999f) << "the ring is seen edge-on";
    const float scale = ring->localScale().x;
    if (c.growth == 1.0f) nearScale = scale;
    EXPECT_NEAR(scale, nearScale * c.growth, nearScale * c.growth * 0.05f);
    // The cat and its camera go before the next case builds its own, so that a single main camera
    // remains to face.
    world.Destroy(r.cat.root);
    world.Destroy(r.camera->gameObject());
    Frames(1);
  }
}

TEST_F(PetControllerTest, AMeowDuringTheJawSoundsWithoutRestartingIt) {
  CatParts cat = MakeCat({.rigidbody = false});
  Frames(1);
  cat.pet->LocalMeow();
  Frames(10);
  const float before = cat.pet->JawValue();
  cat.pet->Meow_RPC(net::MessageInfo{});  // another copy's meow arriving: no local limit applies
  // The sound plays for each arriving meow, even while the jaw is still moving.
  EXPECT_EQ(sounds.size(), 2u);
  Frames(1);
  // The jaw goes on from 10 to 11; a restart would drop it back to the beginning.
  EXPECT_FLOAT_EQ(cat.pet->JawValue(), before + 1.0f);
  // 10 + 1 + 30 frames make 41, which is the full length of the first meow's movement.
  Frames(30);
  EXPECT_FLOAT_EQ(cat.pet->JawValue(), 0.0f);
  EXPECT_FALSE(cat.pet->JawRunning());
}

TEST_F(PetControllerTest, DeactivatingDuringTheJawLetsTheNextMeowOpenItAgain) {
  CatParts cat = MakeCat({.rigidbody = false});
  Frames(1);
  cat.pet->LocalMeow();
  Frames(5);
  // Deactivating cuts the movement off halfway. If it still counted as running, later meows would
  // sound without opening the jaw.
  cat.root->SetActive(false);
  cat.root->SetActive(true);
  EXPECT_FALSE(cat.pet->JawRunning());
  // Sent as an arriving meow because only 0.1 s has passed, and LocalMeow would refuse a second
  // one before 2.5 s.
  cat.pet->Meow_RPC(net::MessageInfo{});
  EXPECT_TRUE(cat.pet->JawRunning());
}

// --- Blob shadow -----------------------------------------------------------------

struct ShadowCase {
  float height;  ///< of the cat's pivot above the floor
  float scale;   ///< expected factor
};

class BlobShadow : public PetWorld, public ::testing::WithParamInterface<ShadowCase> {};

TEST_P(BlobShadow, SitsJustAboveTheGroundAndGrowsWithHeight) {
  Floor(0.0f);
  CatParts cat = MakeCat({.position = {2, GetParam().height, -1}, .rigidbody = false});
  // The local y is off the ground on purpose, to show that the shadow's height is replaced while x
  // and z stay.
  cat.shadow->SetLocalPosition({0.1f, -0.3f, 0.05f});
  Frames(1);
  const Vector3 p = cat.shadow->position();
  EXPECT_NEAR(p.x, 2.1f, 1e-4f);  // its own x and z are kept
  EXPECT_NEAR(p.z, -0.95f, 1e-4f);
  // 0.005 above the floor at each tested height, so the position depends on the ground and not on
  // the cat.
  EXPECT_NEAR(p.y, 0.005f, 1e-4f);
  const float s = GetParam().scale;
  const Vector3 sc = cat.shadow->localScale();
  // The factor is 1 + distance, held at 1.75. At a height of 0.4 the distance is 0.55, the factor
  // 1.55 and x becomes 0.62; at 3.0 the sum would be 4.15, so the limit applies.
  EXPECT_NEAR(sc.x, 0.4f * s, 1e-4f);
  EXPECT_NEAR(sc.y, 0.225f * s, 1e-4f);
  EXPECT_NEAR(sc.z, 0.1f * s, 1e-4f);
}

// The ray starts 0.15 above the pivot: distance = height + 0.15.
INSTANTIATE_TEST_SUITE_P(Heights, BlobShadow,
                         ::testing::Values(ShadowCase{0.0f, 1.15f}, ShadowCase{0.4f, 1.55f}, ShadowCase{3.0f, 1.75f}));

TEST_F(PetControllerTest, BlobShadowStaysPutWithNothingBelow) {
  CatParts cat = MakeCat({.position = {0, 5, 0}, .rigidbody = false});
  cat.shadow->SetLocalPosition({0, -0.2f, 0});
  cat.shadow->SetLocalScale({1, 1, 1});
  Frames(2);
  // The cat's height of 5 with the local -0.2: without a hit, neither place nor size is touched.
  EXPECT_EQ(cat.shadow->position(), Vector3(0, 4.8f, 0));
  EXPECT_EQ(cat.shadow->localScale(), Vector3(1, 1, 1));
}

// --- Skins and hats from the instantiation data --------------------------------------

struct DataCase {
  const char* name;
  net::ObjectArray data;
  // Tells absent data from an array that is present.
  bool hasData;
  int skin;  ///< expected fur (index into kSkinFur), -1 = the template's
  int hat;   ///< expected active hat id
  // Text the log must contain; empty means the case must log no warning at all.
  const char* log;
};

class InstantiationData : public PetWorld, public ::testing::WithParamInterface<DataCase> {};

TEST_P(InstantiationData, AppliesSkinAndHatOrKeepsTheTemplate) {
  const DataCase& c = GetParam();
  LogCapture log;
  // A colour that is in neither skin table, so an untouched template can be told from an applied
  // skin.
  const Color templateFur = Color::Hex(0x123456);
  CatParts cat = MakeCat({.rigidbody = false}, [&](CatParts& p) {
    p.body->SetColor(templateFur);
    // Set on the dormant root, so the data is there when the cat wakes and reads it.
    p.view->SetNetworkIdentity(1001, 1, 1, "cu_cat", c.data, c.hasData);
  });
  Frames(1);
  const Color fur = c.skin < 0 ? templateFur : kSkinFur[c.skin];
  EXPECT_EQ(cat.body->GetMaterial().BaseColor, fur);
  if (c.skin >= 0) {
    EXPECT_EQ(cat.ear->GetMaterial().BaseColor, kSkinPoints[c.skin]);
  }
  EXPECT_EQ(cat.hats->GetActiveHatId(), c.hat);
  // Hat ids start at 1 and 0 means none, so id 1 belongs to renderer 0. Checking all three also
  // shows that no second hat is on.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cat.hatRenderers[i]->enabled(), c.hat == i + 1) << "hat " << i + 1;
  if (*c.log) {
    EXPECT_TRUE(log.Contains(c.log)) << c.log;
  } else {
    EXPECT_EQ(log.Count(LogLevel::Warning), 0u);
  }
}

// Skins run from 0 to 2 and hats from 1 to 3. The two values are judged separately: skin 7 is
// refused but its hat 1 still goes on, and a refused hat leaves skin 0 applied.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstantiationData,
    ::testing::Values(
        DataCase{"SkinAndHat", {net::Value(int32_t(2)), net::Value(int32_t(3))}, true, 2, 3, ""},
        DataCase{"NoHat", {net::Value(int32_t(1)), net::Value(int32_t(0))}, true, 1, 0, ""},
        DataCase{"SkinOnly", {net::Value(int32_t(1))}, true, 1, 0, ""},
        DataCase{"Missing", {}, false, -1, 0, "No InstantiationData."},
        DataCase{"SkinOutOfRange", {net::Value(int32_t(7)), net::Value(int32_t(1))}, true, -1, 1, "Skin 7"},
        DataCase{"HatOutOfRange", {net::Value(int32_t(0)), net::Value(int32_t(4))}, true, 0, 0, "Hat id 4"},
        DataCase{"NegativeHat", {net::Value(int32_t(0)), net::Value(int32_t(-1))}, true, 0, 0, "Hat id -1"},
        DataCase{"WrongTypes", {net::Value("tabby"), net::Value(1.5f)}, true, -1, 0, "not an integer"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PetControllerTest, MissingInstantiationDataIsAnErrorLine) {
  LogCapture log;
  // MakeCat sets no instantiation data unless the hook does.
  MakeCat({.rigidbody = false});
  Frames(1);
  EXPECT_TRUE(log.Contains("No InstantiationData.", LogLevel::Error));
}

// --- A cat with nothing but its network view ----------------------------------------

TEST_F(PetControllerTest, ABareCatSkipsEveryMissingPart) {
  GameObject* go = world.CreateDormant(world.ActiveScene(), "cu_cat");
  go->AddComponent<net::NetworkView>();
  auto* pet = go->AddComponent<PetController>();
  world.Awaken(go);
  Frames(2);
  pet->SetMoveInput({1, 0, 1});
  pet->SetSkin(0);
  Frames(2);
  pet->LocalJump();
  pet->LocalMeow();
  // One second, enough frames for a whole jaw movement to run without a jaw bone.
  Frames(50);
  pet->Teleport({1, 2, 3}, Quaternion::Identity());
  pet->GotCaught();  // no session: nothing to write to
  Frames(2);
  EXPECT_EQ(go->transform()->position(), Vector3(1, 2, 3));
  // With no camera offset and no vehicle, the camera follows the cat itself.
  EXPECT_EQ(pet->GetCamFollowTransform(), go->transform());
}

TEST_F(PetControllerTest, AllPetsListsEachCatOnceUntilItIsDestroyed) {
  // The list is static and shared, so the counts are taken relative to what is already in it.
  const size_t before = PetController::AllPets.size();
  CatParts a = MakeCat({.rigidbody = false});
  CatParts b = MakeCat({.rigidbody = false});
  EXPECT_EQ(PetController::AllPets.size(), before + 2);
  // Switching off and on must neither drop the cat from the list nor enter it twice.
  a.root->SetActive(false);
  a.root->SetActive(true);
  EXPECT_EQ(std::count(PetController::AllPets.begin(), PetController::AllPets.end(), a.pet), 1);
  Destroy(a.root);
  Frames(1);
  EXPECT_EQ(PetController::AllPets.size(), before + 1);
  EXPECT_EQ(std::count(PetController::AllPets.begin(), PetController::AllPets.end(), b.pet), 1);
}

// --- Seating (the cat's side) -------------------------------------------------------

TEST_F(PetControllerTest, EnteringFreezesTheBodyHidesTheShadowAndStandsTheAnimationStill) {
  Floor();
  CatParts cat = MakeCat();
  FakeVehicle* kart = MakeVehicle();
  cat.stick->Movement = {1, 0, 1};
  // The cat is driving at full input when it is seated, so the still animation below comes from
  // the seat and not from an idle stick.
  Frames(30);
  Seat(cat, kart);
  EXPECT_TRUE(cat.pet->HasVehicle());
  EXPECT_TRUE(cat.rb->isKinematic());
  EXPECT_FALSE(cat.rb->detectCollisions());
  EXPECT_EQ(cat.rb->constraints(), RigidbodyConstraints::FreezeAll);
  EXPECT_FALSE(cat.shadow->gameObject()->activeSelf());
  // Held true while seated, although the cat no longer stands on the floor.
  EXPECT_TRUE(cat.pet->Grounded());
  // The camera offset takes over the follow point's local pose.
  EXPECT_EQ(cat.camOffset->localPosition(), kart->Follow->localPosition());
  EXPECT_EQ(cat.camOffset->localRotation(), kart->Follow->localRotation());
  EXPECT_EQ(cat.pet->GetCamFollowTransform(), kart->Follow.Get());
  Frames(1);
  // The stick still pushes forward and sideways, yet the legs have to stand still.
  EXPECT_FLOAT_EQ(cat.animator->GetFloat("Speed"), 0.0f);
  EXPECT_TRUE(cat.animator->GetBool("Grounded"));
  EXPECT_FALSE(cat.animator->GetBool("Jumping"));
  // The input goes to the vehicle; the spine still leans with the turn.
  EXPECT_EQ(kart->LastInput, cat.pet->MoveInput());
  EXPECT_GT(Quaternion::Angle(cat.pet->DesiredSpineRotation(), Quaternion::Identity()), 1.0f);
}

TEST_F(PetControllerTest, SeatedJumpLeavesThroughTheVehicleAndMeowHonksUnderTheSameLimit) {
  CatParts cat = MakeCat({.rigidbody = false});
  FakeVehicle* kart = MakeVehicle();
  Frames(1);
  Seat(cat, kart);
  cat.pet->LocalJump();
  cat.pet->LocalMeow();
  // Only 1 s after the first horn, so the next call must be refused.
  Frames(50);  // 1 s
  cat.pet->LocalMeow();
  Frames(80);  // 2.6 s after the first
  cat.pet->LocalMeow();
  std::vector<std::string> actions;
  // SetInput arrives with the frames and would sit between the actions, so it is filtered out
  // before the order is compared.
  for (auto& c : kart->Calls)
    if (c != "SetInput") actions.push_back(c);
  EXPECT_EQ(actions, (std::vector<std::string>{"Jump", "LocalHorn", "LocalHorn"}));
  // The horn takes the place of the meow; the cat itself makes no sound.
  EXPECT_TRUE(sounds.empty());
}

TEST_F(PetControllerTest, ASeatedCatCannotMoveToAnotherVehicle) {
  CatParts cat = MakeCat({.rigidbody = false});
  FakeVehicle* a = MakeVehicle({3, 0, 0});
  FakeVehicle* b = MakeVehicle({6, 0, 0});
  Seat(cat, a);
  // The new vehicle is ignored while a seat is held; the cat has to leave the first one before it
  // can take another.
  cat.pet->SetVehicle(b);
  EXPECT_EQ(cat.pet->ConnectedVehicle(), a);
}

TEST_F(PetControllerTest, LeavingPutsTheCatUprightAtItsYawLiftedWithTheShadowBack) {
  Floor();
  CatParts cat = MakeCat();
  FakeVehicle* kart = MakeVehicle();
  Seat(cat, kart);
  kart->transform()->SetRotation(Quaternion::Euler(20, 130, 5));  // the kart tilted on a slope
  // Detached with its world pose kept, so the cat still has the kart's tilt when
  // SetVehicle(nullptr) has to right it.
  cat.root->transform()->SetParent(nullptr, true);
  cat.root->transform()->SetPosition({3, 1, 0});
  cat.pet->SetVehicle(nullptr);
  EXPECT_FALSE(cat.pet->HasVehicle());
  const Vector3 e = cat.root->transform()->eulerAngles();
  // DeltaAngle is used because an upright angle may read as nearly 360 instead of 0.
  EXPECT_NEAR(math::DeltaAngle(e.x, 0), 0.0f, 1e-3f);
  EXPECT_NEAR(math::DeltaAngle(e.z, 0), 0.0f, 1e-3f);
  // Of the kart's 20, 130 and 5 degrees only the yaw survives.
  EXPECT_NEAR(math::DeltaAngle(e.y, 130), 0.0f, 1e-2f);
  // Placed at 1 and lifted by 0.25 on leaving.
  EXPECT_NEAR(cat.root->transform()->position().y, 1.25f, 1e-4f);
  EXPECT_TRUE(cat.shadow->gameObject()->activeSelf());
  EXPECT_EQ(cat.camOffset->localPosition(), Vector3::Zero());
  EXPECT_EQ(cat.camOffset->localRotation(), Quaternion::Identity());
  EXPECT_FALSE(cat.rb->isKinematic());
  EXPECT_TRUE(cat.rb->detectCollisions());
  // The constraints MakeCat set at the start, not none: without them the body could tip over.
  EXPECT_EQ(cat.rb->constraints(), RigidbodyConstraints::FreezeRotation);
}

TEST_F(PetControllerTest, DestroyingASeatedCatFreesTheSeat) {
  CatParts cat = MakeCat({.rigidbody = false});
  FakeVehicle* kart = MakeVehicle();
  Seat(cat, kart);
  Destroy(cat.root);
  Frames(1);
  // The kart outlives the cat, so its record can still be read here.
  EXPECT_NE(std::find(kart->Calls.begin(), kart->Calls.end(), "UnseatPet"), kart->Calls.end());
}

}  // namespace
}  // namespace zb::game::testing

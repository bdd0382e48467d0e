// Knock-over objects: who may knock them, what a knock gives, the 15 s wait
// and the glide back to the exact editor pose, and when they are hidden.
#include <cmath>

#include <gtest/gtest.h>

#include "WorldFixture.h"
#include "engine/physics/Collision.h"
#include "net/NetworkView.h"

using namespace zb;
using namespace zb::game;
using zb::game::testing::WorldFixture;

namespace {

class DestructibleTest : public WorldFixture {
 protected:
  /// A contact as the physics layer reports it, from `other` moving at `v`.
  static Collision ContactFrom(GameObject* other, const Vector3& v = {2, 0, 0}) {
    Collision c;
    c.gameObject = other;
    c.transform = other->transform();
    c.collider = other->GetComponent<Collider>();
    c.relativeVelocity = v;
    return c;
  }
  GameObject* MakeHitter(const std::string& tag, bool withView = false) {
    GameObject* go = world.CreateGameObject("Hitter");
    go->tag = tag;
    if (withView) go->AddComponent<net::NetworkView>();
    return go;
  }
  static bool Resting(Destructible* d) {
    auto* rb = d->GetComponent<Rigidbody>();
    return !d->IsDestroyed() && rb->isKinematic() && rb->detectCollisions();
  }
};

struct TagCase {
  const char* tag;
  bool knocks;
};

class DestructibleTags : public DestructibleTest, public ::testing::WithParamInterface<TagCase> {};

}  // namespace

TEST_P(DestructibleTags, OnlyPlayersAndVehiclesKnockObjectsOver) {
  Destructible* vase = MakeVase({0, 1, 3});
  Frames(1);
  const float xpBefore = GameSettings::Experience::CurrentPoints();
  GameObject* hitter = MakeHitter(GetParam().tag);
  vase->OnCollisionEnter(ContactFrom(hitter, {2, 0, 1}));
  auto* rb = vase->GetComponent<Rigidbody>();
  if (GetParam().knocks) {
    EXPECT_TRUE(vase->IsDestroyed());
    EXPECT_FALSE(rb->isKinematic());
    // Away from the hitter (no contact points here) at the contact's speed
    // times the bounce gain, plus the small hop; and tumbling.
    const Vector3 v = rb->velocity();
    EXPECT_NEAR(v.x, 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(v.y, 0.5f);
    EXPECT_NEAR(v.z, Destructible::kKnockGain * std::sqrt(5.0f), 1e-4f);
    EXPECT_GT(rb->angularVelocity().Magnitude(), 100.0f);
    EXPECT_EQ(Score(), 25);
    EXPECT_FLOAT_EQ(GameSettings::Experience::CurrentPoints() - xpBefore, 5.0f);
    EXPECT_EQ(audio->PlayingOneShots(), 1) << "\"Object_Collision\" plays";
  } else {
    EXPECT_TRUE(Resting(vase));
    EXPECT_EQ(Score(), 0);
    EXPECT_FLOAT_EQ(GameSettings::Experience::CurrentPoints(), xpBefore);
    EXPECT_EQ(audio->PlayingOneShots(), 0);
  }
}

// What a hit gives: the hitter's speed along the contact normal even when the
// solver already zeroed the relative velocity, at least a visible topple, and
// the hop straight up.
struct KnockCase {
  const char* name;
  Vector3 relative;  ///< the contact's relative velocity
  Vector3 body;      ///< the hitter's body velocity after the step (none when zero)
  float drive;       ///< what the cat is driving at, units/s
  bool withNormal;   ///< the contact carries a normal along +x
  Vector3 expected;  ///< linear velocity given
};

class KnockVelocity : public ::testing::TestWithParam<KnockCase> {};

TEST_P(KnockVelocity, FollowsTheHittersSpeedAlongTheNormal) {
  const KnockCase& k = GetParam();
  World world;
  GameObject* hitter = world.CreateGameObject("Hitter");
  hitter->transform()->SetPosition({-1, 0, 0});
  auto* rb = k.body == Vector3::Zero() ? nullptr : hitter->AddComponent<Rigidbody>();
  Collision c;
  c.gameObject = hitter;
  c.transform = hitter->transform();
  c.relativeVelocity = k.relative;
  if (rb) {
    c.rigidbody = rb;
    rb->SetVelocity(k.body);
  }
  if (k.withNormal) c.contacts.push_back({.point = {-0.1f, 0, 0}, .normal = {1, 0, 0}});
  const Destructible::Knock knock = Destructible::KnockFrom(c, {0, 0, 0.0f}, k.drive);
  EXPECT_NEAR(knock.velocity.x, k.expected.x, 1e-3f);
  EXPECT_NEAR(knock.velocity.y, k.expected.y, 1e-3f);
  EXPECT_NEAR(knock.velocity.z, k.expected.z, 1e-3f);
  // Tumbling forward about the axis across the push, and a turn about up.
  EXPECT_NEAR(knock.angularVelocity.x, 0.0f, 1e-3f);
  EXPECT_NEAR(std::fabs(knock.angularVelocity.z), Destructible::kKnockSpin, 1e-2f);
  EXPECT_NEAR(std::fabs(knock.angularVelocity.y), Destructible::kKnockTwirl, 1e-2f);
}

constexpr float kG = Destructible::kKnockGain;
INSTANTIATE_TEST_SUITE_P(
    Hits, KnockVelocity,
    ::testing::Values(
        KnockCase{"ContactSpeed", {3, 0, 0}, {}, 0, true, {3 * kG, 0.5f, 0}},
        KnockCase{"SolverZeroedItBodyStillMoving", {0, 0, 0}, {2.5f, 0, 0}, 0, true, {2.5f * kG, 0.5f, 0}},
        KnockCase{"EverythingZeroedButTheCatDrives", {0, 0, 0}, {}, 3.2f, true, {3.2f * kG, 0.5f, 0}},
        KnockCase{"ABareTouchStillTopples", {0, 0, 0}, {}, 0, true, {Destructible::kMinKnockSpeed * kG, 0.5f, 0}},
        KnockCase{"NoContactPointsPushesAwayFromTheHitter", {0, 0, 2}, {}, 0, false, {2 * kG, 0.5f, 0}},
        KnockCase{"AnUpwardHitAddsToTheHop", {2, 1, 0}, {}, 0, true, {2 * kG, 1.5f, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Tags, DestructibleTags,
                         ::testing::Values(TagCase{"Player", true}, TagCase{"Vehicle", true},
                                           // Another knocked object, a person, the floor.
                                           TagCase{"Untagged", false}, TagCase{"Human", false},
                                           TagCase{"player", false}));

TEST_F(DestructibleTest, AnOwnedNetworkIdentityKnocksTheObjectOver) {
  // Offline every view is the local player's: the single-player cat counts.
  Destructible* vase = MakeVase({0, 1, 3});
  GameObject* cat = MakeHitter("Player", /*withView=*/true);
  GameObject* paw = world.CreateGameObject("Paw", cat->transform());
  paw->tag = "Player";  // the identity sits on a parent of the touching collider
  vase->OnCollisionEnter(ContactFrom(paw));
  EXPECT_TRUE(vase->IsDestroyed());
}

TEST_F(DestructibleTest, ContactsWhileKnockedOrReturningGiveNothingAndKeepTheWait) {
  Destructible* vase = MakeVase({0, 1, 3});
  GameObject* cat = MakeHitter("Player");
  vase->OnCollisionEnter(ContactFrom(cat));
  ASSERT_EQ(Score(), 25);

  RunSeconds(5);
  vase->OnCollisionEnter(ContactFrom(cat));  // knocked: ignored
  EXPECT_EQ(Score(), 25);

  // The first hit's wait still ends 15 s after it, not after the second contact.
  RunSeconds(10.2f);
  auto* rb = vase->GetComponent<Rigidbody>();
  EXPECT_TRUE(vase->IsDestroyed());
  EXPECT_TRUE(rb->isKinematic()) << "returning";
  EXPECT_FALSE(rb->detectCollisions()) << "returning";

  vase->OnCollisionEnter(ContactFrom(cat));  // returning: ignored
  EXPECT_EQ(Score(), 25);
  EXPECT_TRUE(rb->isKinematic());
}

TEST_F(DestructibleTest, GlidesBackToTheExactEditorPoseAndCanBeKnockedAgain) {
  const Vector3 start{1.25f, 0.8f, 2.5f};
  Destructible* vase = MakeVase(start, true, {0, 37, 0});
  const Quaternion startRot = vase->transform()->rotation();
  GameObject* cat = MakeHitter("Player");
  vase->OnCollisionEnter(ContactFrom(cat, {3, 0, 0}));
  auto* rb = vase->GetComponent<Rigidbody>();

  RunSeconds(14.8f);
  EXPECT_FALSE(rb->isKinematic()) << "still knocked 14.8 s after the hit";
  const Vector3 flown = vase->transform()->position();
  EXPECT_GT(Vector3::Distance(flown, start), 1.0f) << "it flew off under physics";

  // The glide: from where it lay to the start over about one second.
  RunSeconds(0.4f);
  ASSERT_TRUE(rb->isKinematic());
  ASSERT_FALSE(rb->detectCollisions());
  RunSeconds(0.5f);
  const Vector3 mid = vase->transform()->position();
  EXPECT_GT(Vector3::Distance(mid, start), 0.01f) << "half way, not yet there";
  EXPECT_LT(Vector3::Distance(mid, start), Vector3::Distance(flown, start));

  RunSeconds(0.7f);
  EXPECT_EQ(vase->transform()->position(), start);
  EXPECT_EQ(vase->transform()->rotation(), startRot);
  EXPECT_TRUE(Resting(vase));

  vase->OnCollisionEnter(ContactFrom(cat));
  EXPECT_TRUE(vase->IsDestroyed());
  EXPECT_EQ(Score(), 50) << "one award per knock-and-return cycle";
}

TEST_F(DestructibleTest, ARealCatRunningIntoTheVaseKnocksItOver) {
  Destructible* vase = MakeVase({0, 0.5f, 0});
  GameObject* cat = world.CreateGameObject("Cat");
  cat->tag = "Player";
  cat->SetLayer(Layers::NameToIndex("Player"));
  cat->transform()->SetPosition({-1, 0.5f, 0});
  auto* body = cat->AddComponent<Rigidbody>();
  body->SetUseGravity(false);
  cat->AddComponent<SphereCollider>()->SetRadius(0.15f);
  body->SetVelocity({4, 0, 0});
  RunSeconds(0.6f, 0.02f);
  EXPECT_TRUE(vase->IsDestroyed());
  EXPECT_EQ(Score(), 25);
  EXPECT_GT(vase->GetComponent<Rigidbody>()->velocity().x, 0.5f) << "it flies off the way the cat ran";
}

// Off a still-resting object: the part into it comes back cut to kBounce,
// the part along its surface stays, and nothing changes when already leaving.
TEST(DestructibleBounce, ReversesOnlyThePartIntoTheOther) {
  struct Case {
    const char* name;
    Vector3 incoming;  ///< the knocked object's velocity before the contact
    Vector3 normal;    ///< other -> this; zero: no contact points
    Vector3 otherAt;   ///< the other's position (this one is at the origin)
    Vector3 expected;
  };
  const float e = Destructible::kBounce;
  const Case cases[] = {
      {"HeadOn", {4, 0, 0}, {-1, 0, 0}, {1, 0, 0}, {-4 * e, 0, 0}},
      {"Glancing", {3, 0, 2}, {-1, 0, 0}, {1, 0, 0}, {-3 * e, 0, 2}},
      {"AlreadyLeaving", {-2, 1, 0}, {-1, 0, 0}, {1, 0, 0}, {-2, 1, 0}},
      {"NoContactPointsUsesThePositions", {0, 0, -5}, {}, {0, 0, -1}, {0, 0, 5 * e}},
  };
  World world;
  for (const Case& k : cases) {
    Collision c;
    GameObject* go = world.CreateGameObject("Other");
    go->transform()->SetPosition(k.otherAt);
    c.gameObject = go;
    c.transform = go->transform();
    c.relativeVelocity = -k.incoming;  // the other side stood still
    if (k.normal.Magnitude() > 0) c.contacts.push_back({.point = {}, .normal = k.normal});
    const Vector3 v = Destructible::BounceFrom(c, Vector3{});
    EXPECT_LT(Vector3::Distance(v, k.expected), 1e-4f) << k.name << ": (" << v.x << ", " << v.y << ", " << v.z << ")";
  }
}

TEST_F(DestructibleTest, AKnockedObjectBouncesOffAStillRestingOneWhichStaysPut) {
  // Two vases side by side; the cat knocks the first straight at the second.
  Destructible* knocked = MakeVase({0, 0.5f, 0});
  Destructible* resting = MakeVase({0.6f, 0.5f, 0});
  Frames(1);
  knocked->OnCollisionEnter(ContactFrom(MakeHitter("Player"), {4, 0, 0}));
  auto* rb = knocked->GetComponent<Rigidbody>();
  rb->SetAngularVelocity({});  // a head-on hit, for a clear figure
  const float thrown = rb->velocity().x;
  ASSERT_GT(thrown, 3.0f);
  float lowest = thrown;
  for (int i = 0; i < 20; ++i) {  // 0.4 s
    world.Frame(0.02f);
    lowest = std::min(lowest, rb->velocity().x);
  }
  // It flies back off the resting vase instead of stopping dead against it.
  EXPECT_LT(lowest, -0.3f * thrown) << "the knocked vase stopped at the resting one";
  EXPECT_LT(knocked->transform()->position().x, 0.0f);
  // The resting one is neither moved nor knocked over, and only the cat's knock scores.
  EXPECT_TRUE(Resting(resting));
  EXPECT_EQ(resting->transform()->position(), resting->StartPosition());
  EXPECT_EQ(Score(), 25);
}

// --- Visibility -----------------------------------------------------------------------------

struct CullCase {
  const char* what;
  Vector3 objectPos;  ///< camera at the origin looking along +z
  bool allowCulling;
  bool shown;
};

class DestructibleCulling : public DestructibleTest, public ::testing::WithParamInterface<CullCase> {};

TEST_P(DestructibleCulling, DistanceAndDirectionHideOnlyWhenCullingIsAllowed) {
  const CullCase& c = GetParam();
  PlaceCamera({0, 1, 0}, {0, 1, 1});
  Destructible* vase = MakeVase(c.objectPos + Vector3{0, 1, 0}, c.allowCulling);
  RunSeconds(0.3f);
  EXPECT_EQ(vase->IsShown(), c.shown) << c.what;
  for (auto& r : vase->Renderers()) EXPECT_EQ(r->enabled(), c.shown) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, DestructibleCulling,
                         ::testing::Values(CullCase{"9.9 ahead", {0, 0, 9.9f}, true, true},
                                           CullCase{"10 ahead", {0, 0, 10}, true, false},
                                           CullCase{"beside, dot 0", {3, 0, 0}, true, false},
                                           CullCase{"behind", {0, 0, -2}, true, false},
                                           CullCase{"10 ahead, no culling", {0, 0, 10}, false, true},
                                           CullCase{"behind, no culling", {0, 0, -2}, false, true},
                                           CullCase{"far behind, no culling", {0, 0, -40}, false, true}));

TEST(DestructibleRule, DistanceAndDirection) {
  const Vector3 cam{0, 0, 0}, fwd{0, 0, 1};
  EXPECT_TRUE(Destructible::PassesDistanceAndDirection({0, 0, 9.99f}, cam, fwd, true));
  EXPECT_FALSE(Destructible::PassesDistanceAndDirection({6, 0, 8}, cam, fwd, true)) << "exactly 10 away";
  EXPECT_FALSE(Destructible::PassesDistanceAndDirection({1, 0, 0}, cam, fwd, true));
  EXPECT_TRUE(Destructible::PassesDistanceAndDirection({1, 0, 0}, cam, fwd, false));
}

TEST_F(DestructibleTest, ANoDrawWallHidesWhatIsBehindItWhateverCullingSays) {
  PlaceCamera({0, 1, 0}, {0, 1, 1});
  Destructible* culled = MakeVase({-0.5f, 1, 4}, true);
  Destructible* unculled = MakeVase({0.5f, 1, 4}, false);
  Destructible* inFront = MakeVase({0, 1, 1.5f}, true);
  MakeOccluder({0, 1, 3}, {4, 3, 0.1f});
  RunSeconds(0.3f);
  EXPECT_FALSE(culled->IsShown());
  EXPECT_FALSE(unculled->IsShown());
  EXPECT_TRUE(inFront->IsShown());
}

TEST_F(DestructibleTest, CollidersOnOtherLayersDoNotHide) {
  PlaceCamera({0, 1, 0}, {0, 1, 1});
  Destructible* vase = MakeVase({0, 1, 4});
  GameObject* wall = MakeOccluder({0, 1, 3}, {4, 3, 0.1f});
  wall->SetLayer(0);  // an ordinary wall without its "NoDraw" core
  RunSeconds(0.3f);
  EXPECT_TRUE(vase->IsShown());
}

TEST_F(DestructibleTest, WithoutAMainCameraNothingChanges) {
  gm->MainCamera = nullptr;
  PlaceCamera({0, 1, 0}, {0, 1, 1});
  Destructible* vase = MakeVase({0, 1, -30});  // would be hidden
  RunSeconds(1);
  EXPECT_TRUE(vase->IsShown());
  for (auto& r : vase->Renderers()) EXPECT_TRUE(r->enabled());
}

TEST_F(DestructibleTest, ChecksRunAtMostEveryQuarterSecond) {
  PlaceCamera({0, 1, 0}, {0, 1, 1});
  Destructible* vase = MakeVase({0, 1, 3});
  RunSeconds(0.3f);
  ASSERT_TRUE(vase->IsShown());
  // Move it out of view: the change shows within one interval, not at once.
  vase->transform()->SetPosition({0, 1, -3});
  world.Frame(0.01f);
  int framesUntilHidden = 1;
  while (vase->IsShown() && framesUntilHidden < 100) {
    world.Frame(0.01f);
    ++framesUntilHidden;
  }
  EXPECT_FALSE(vase->IsShown());
  EXPECT_LE(framesUntilHidden, 26);
}

TEST_F(DestructibleTest, RegistersWithTheManagerAndLeavesWhenDestroyed) {
  Destructible* a = MakeVase({0, 1, 3});
  Destructible* b = MakeVase({1, 1, 3});
  Frames(1);
  ASSERT_EQ(manager->Destructibles().size(), 2u);
  EXPECT_EQ(manager->Destructibles()[0], a);
  EXPECT_EQ(manager->Destructibles()[1], b);
  EXPECT_EQ(DestructibleManager::Instance(), manager);
  World::Destroy(a->gameObject());
  Frames(1);
  ASSERT_EQ(manager->Destructibles().size(), 1u);
  EXPECT_EQ(manager->Destructibles()[0], b);
}

TEST_F(DestructibleTest, RestingObjectsAreKinematicWithoutLightProbes) {
  Destructible* vase = MakeVase({0, 1, 3});
  EXPECT_TRUE(vase->GetComponent<Rigidbody>()->isKinematic());
  ASSERT_EQ(vase->Renderers().size(), 1u);
  EXPECT_FALSE(vase->Renderers()[0]->UseLightProbes);
}

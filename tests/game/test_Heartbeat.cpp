// The heartbeat: its volume follows the distance from the local cat to the
// nearest active person, silent from nine units away.

#include "WorldFixture.h"
#include "engine/audio/AudioSource.h"
#include "game/world/EnemyHuman.h"
#include "game/world/Heartbeat.h"

namespace zb::game::testing {
namespace {

// Drives one heartbeat source beside the fixture's local cat and reads the source's volume after
// whole frames. SetUp builds the object dormant, wakes it and puts the cat at the origin, so a
// person's position gives the distance directly. The fixture tests then place, move or switch off
// people, run frames and expect 1 - distance / 9, held at 0 from nine units on. The pure function
// VolumeAt is checked apart, without a world.
class HeartbeatTest : public WorldFixture {
 protected:
  void SetUp() override {
    WorldFixture::SetUp();
    GameObject* go = world.CreateDormant(world.ActiveScene(), "Heartbeat");
    source = go->AddComponent<AudioSource>();
    source->Volume = 0.7f;  // whatever the level set, the heartbeat starts silent
    source->Loop = true;
    beat = go->AddComponent<Heartbeat>();
    world.Awaken(go);
    cat = gm->LocalPet.Get();
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with a null
    // cat.
    ASSERT_NE(cat, nullptr);
    cat->transform()->SetPosition({0, 0, 0});
  }

  /// A person without an agent: it stays where it is put.
  EnemyHuman* MakeHuman(const Vector3& pos) {
    GameObject* go = world.CreateGameObject("Person");
    go->transform()->SetPosition(pos);
    return go->AddComponent<EnemyHuman>();
  }

  AudioSource* source = nullptr;
  Heartbeat* beat = nullptr;
  PetController* cat = nullptr;
};

TEST(HeartbeatVolume, FallsLinearlyToSilenceAtNineUnits) {
  struct Case {
    float distance, volume;
  };
  for (Case c : {Case{0, 1}, Case{4.5f, 0.5f}, Case{8.1f, 0.1f}, Case{9, 0}, Case{20, 0},
                 Case{std::numeric_limits<float>::max(), 0}})
    EXPECT_NEAR(Heartbeat::VolumeAt(c.distance), c.volume, 1e-5f) << c.distance;
}

TEST_F(HeartbeatTest, StartsSilentAndStaysSilentWithNoActivePerson) {
  EXPECT_FLOAT_EQ(source->volume(), 0.0f);
  EnemyHuman* h = MakeHuman({1, 0, 0});
  h->gameObject()->SetActive(false);
  Frames(3);
  EXPECT_FLOAT_EQ(source->volume(), 0.0f);
}

TEST_F(HeartbeatTest, FollowsTheNearestActivePerson) {
  // 7.2 / 9 = 0.8 of the range is used up, which leaves a volume of 0.2.
  EnemyHuman* far = MakeHuman({0, 0, 7.2f});
  Frames(1);
  EXPECT_NEAR(source->volume(), 0.2f, 1e-4f);
  EnemyHuman* near = MakeHuman({4.5f, 0, 0});
  Frames(1);
  EXPECT_NEAR(source->volume(), 0.5f, 1e-4f);
  near->gameObject()->SetActive(false);
  Frames(1);
  EXPECT_NEAR(source->volume(), 0.2f, 1e-4f) << "back to the one still about";
  far->transform()->SetPosition({0, 0, 12});
  Frames(1);
  EXPECT_FLOAT_EQ(source->volume(), 0.0f);
}

TEST_F(HeartbeatTest, WithoutALocalCatTheVolumeStaysAsItWas) {
  MakeHuman({4.5f, 0, 0});
  Frames(1);
  ASSERT_NEAR(source->volume(), 0.5f, 1e-4f);
  gm->LocalPet = nullptr;
  // The person would now be 25.5 units away and the volume 0, so a reading of 0.5 shows that
  // nothing was recomputed.
  cat->transform()->SetPosition({30, 0, 0});
  Frames(2);
  EXPECT_NEAR(source->volume(), 0.5f, 1e-4f);
}

}  // namespace
}  // namespace zb::game::testing

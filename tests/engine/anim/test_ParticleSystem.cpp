// Particles: bursts, rates, lifetimes, the cap, forces and determinism.
#include <gtest/gtest.h>

#include "engine/anim/ParticleSystem.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"

using namespace zb;

namespace {

// Fixture for emitters in a world of their own. Make removes the random part of lifetime and speed
// so tests can work out exact times, and a test that wants scatter sets it again before Play.
class Particles : public ::testing::Test {
 protected:
  ParticleSystem* Make() {
    auto* ps = world.CreateGameObject("Dust")->AddComponent<ParticleSystem>();
    ps->LifetimeRandom = 0;
    ps->SpeedRandom = 0;
    return ps;
  }
  // At the default step 50 frames are one second, which the frame counts below rely on.
  void Step(int frames, float dt = 0.02f) {
    for (int i = 0; i < frames; ++i) world.Frame(dt);
  }
  World world;
};

TEST_F(Particles, ABurstSpawnsItsCountAndAllDieAfterTheirLifetime) {
  ParticleSystem* ps = Make();
  ps->BurstCount = 15;
  ps->StartLifetime = 0.5f;
  EXPECT_FALSE(ps->isPlaying());
  // The burst appears inside Play itself, before any frame has run.
  ps->Play();
  EXPECT_EQ(ps->ParticleCount(), 15);
  EXPECT_TRUE(ps->isPlaying());
  Step(24);  // 0.48 s
  EXPECT_EQ(ps->ParticleCount(), 15);
  // Moves from 0.48 s to 0.52 s, passing over frame 25, where rounding could tip the 0.5 s
  // lifetime either way.
  Step(2);
  EXPECT_EQ(ps->ParticleCount(), 0);
  EXPECT_FALSE(ps->isPlaying());
}

TEST_F(Particles, RandomLifetimesStayWithinTheirRange) {
  ParticleSystem* ps = Make();
  ps->BurstCount = 50;
  ps->StartLifetime = 1.0f;
  ps->LifetimeRandom = 0.25f;
  // Above the burst count, so the cap cannot hide missing particles.
  ps->MaxParticles = 100;
  ps->Play();
  for (const Particle& p : ps->Particles()) {
    EXPECT_GE(p.lifetime, 0.75f - 1e-5f);
    EXPECT_LE(p.lifetime, 1.25f + 1e-5f);
  }
  Step(37);  // 0.74 s: none has died yet
  EXPECT_EQ(ps->ParticleCount(), 50);
  Step(26);  // 1.26 s: all have
  EXPECT_EQ(ps->ParticleCount(), 0);
}

TEST_F(Particles, TheCapBoundsEverySource) {
  ParticleSystem* ps = Make();
  ps->MaxParticles = 20;
  ps->BurstCount = 1000;
  ps->Looping = true;
  // 500 per second is 10 new particles a frame, and with a 10 s lifetime none dies during the run,
  // so only the cap holds the count at 20.
  ps->EmissionRate = 500;
  ps->StartLifetime = 10;
  ps->Play();
  EXPECT_EQ(ps->ParticleCount(), 20);
  for (int i = 0; i < 50; ++i) {
    Step(1);
    EXPECT_LE(ps->ParticleCount(), 20);
  }
  ps->Emit(100);
  EXPECT_EQ(ps->ParticleCount(), 20);
  // Raises the emitter's own limit far out of reach, which leaves the fixed kHardMaxParticles as
  // the bound.
  ps->MaxParticles = 1 << 30;
  ps->Emit(1 << 20);
  EXPECT_EQ(ps->ParticleCount(), ParticleSystem::kHardMaxParticles);
}

TEST_F(Particles, EmissionRateOverADuration) {
  ParticleSystem* ps = Make();
  ps->BurstCount = 0;
  ps->EmissionRate = 50;
  ps->Duration = 0.5f;
  ps->StartLifetime = 10;
  ps->MaxParticles = 1000;
  ps->Play();
  Step(50);  // 1 s: emission stopped at 0.5 s
  // 50 per second for 0.5 s gives 25. Nothing dies within the 10 s lifetime, so the living count
  // equals the number emitted.
  EXPECT_NEAR(ps->ParticleCount(), 25, 1);
  EXPECT_FALSE(ps->isEmitting());
  EXPECT_TRUE(ps->isPlaying()) << "particles still alive";
}

TEST_F(Particles, LoopingEmitsUntilStopped) {
  ParticleSystem* ps = Make();
  ps->BurstCount = 0;
  ps->Looping = true;
  ps->EmissionRate = 10;
  ps->StartLifetime = 0.3f;
  ps->Play();
  Step(100);  // 2 s: a steady state of rate × lifetime alive
  // 10 per second × 0.3 s = 3 alive at a time.
  EXPECT_NEAR(ps->ParticleCount(), 3, 1);
  // A plain Stop ends emission but lets living particles run out, so 0.4 s is stepped before the
  // count is zero. Stop with clear, further down, removes them at once.
  ps->Stop();
  Step(20);
  EXPECT_EQ(ps->ParticleCount(), 0);
  EXPECT_FALSE(ps->isPlaying());
  ps->Play();
  Step(10);
  ps->Stop(/*clear=*/true);
  EXPECT_EQ(ps->ParticleCount(), 0);
}

TEST_F(Particles, GravityPullsDownAndSpeedAndSpreadShapeTheBurst) {
  ParticleSystem* ps = Make();
  ps->BurstCount = 30;
  ps->StartSpeed = 2.0f;
  ps->Spread = 30.0f;
  ps->Gravity = 1.0f;
  ps->Drag = 0;
  ps->EmitRadius = 0;
  ps->StartLifetime = 5;
  ps->Play();
  for (const Particle& p : ps->Particles()) {
    EXPECT_NEAR(p.velocity.Magnitude(), 2.0f, 1e-4f);
    // Spread is the largest angle from straight up, not the full width of the cone.
    EXPECT_LE(Vector3::Angle(p.velocity, Vector3::Up()), 30.0f + 0.01f);
  }
  Step(50);  // 1 s: v_y = 2 cos(θ) − 9.81 < 0 for all
  // A particle sent straight up is the slowest to fall: 2 - 9.81 = -7.81 after one second, still
  // below -7.
  for (const Particle& p : ps->Particles()) EXPECT_LT(p.velocity.y, -7.0f);
}

TEST_F(Particles, WorldSpaceParticlesStayBehindAMovingEmitter) {
  ParticleSystem* ps = Make();
  ps->BurstCount = 5;
  ps->StartSpeed = 0;
  ps->EmitRadius = 0;
  ps->Gravity = 0;
  ps->StartLifetime = 5;
  ps->transform()->SetPosition({3, 0, 0});
  ps->Play();
  // Moves the emitter after the burst but before the first frame; particles that followed it would
  // end up at x = 10.
  ps->transform()->SetPosition({10, 0, 0});
  Step(5);
  for (const Particle& p : ps->Particles()) EXPECT_NEAR(p.position.x, 3.0f, 1e-4f);
}

TEST_F(Particles, SizeAndColourFollowAge) {
  ParticleSystem* ps = Make();
  ps->StartSize = 0.1f;
  ps->EndSize = 0.5f;
  ps->StartColor = {1, 1, 1, 1};
  ps->EndColor = {1, 1, 1, 0};
  // A loose particle that belongs to no emitter, since size and colour depend only on its age and
  // lifetime and on the emitter's settings.
  Particle p;
  p.lifetime = 1;
  p.age = 0;
  EXPECT_FLOAT_EQ(ps->SizeOf(p), 0.1f);
  EXPECT_FLOAT_EQ(ps->ColorOf(p).a, 1.0f);
  p.age = 0.5f;
  EXPECT_FLOAT_EQ(ps->SizeOf(p), 0.3f);
  EXPECT_NEAR(ps->ColorOf(p).a, 0.5f, 1.0f / 16);
  p.age = 1;
  EXPECT_FLOAT_EQ(ps->SizeOf(p), 0.5f);
  EXPECT_FLOAT_EQ(ps->ColorOf(p).a, 0.0f);
}

TEST_F(Particles, TheSameSeedReplaysTheSameBurst) {
  auto positions = [&](int seed) {
    ParticleSystem* ps = Make();
    ps->Seed = seed;
    ps->BurstCount = 10;
    ps->SpeedRandom = 0.5f;
    ps->Play();
    Step(5);
    std::vector<float> out;
    for (const Particle& p : ps->Particles()) out.push_back(p.position.x + 10 * p.position.z);
    Destroy(ps->gameObject());
    // Runs a frame after Destroy so that the old emitter is gone before the next call makes its
    // own.
    Step(1);
    return out;
  };
  EXPECT_EQ(positions(7), positions(7));
  EXPECT_NE(positions(7), positions(8));
}

TEST_F(Particles, NothingMovesAtTimeScaleZero) {
  ParticleSystem* ps = Make();
  ps->BurstCount = 3;
  ps->StartLifetime = 0.1f;
  ps->Play();
  Time::SetTimeScale(0);
  // These 20 frames would be 0.4 s at normal speed, four times the lifetime.
  Step(20);
  EXPECT_EQ(ps->ParticleCount(), 3);
  Time::SetTimeScale(1);
  Step(20);
  EXPECT_EQ(ps->ParticleCount(), 0);
}

TEST_F(Particles, PlayOnAwakeAndDisabling) {
  GameObject* go = world.CreateGameObject("Puff");
  // Inactive before the component is added, so PlayOnAwake and BurstCount can be set before
  // activation triggers the burst.
  go->SetActive(false);
  auto* ps = go->AddComponent<ParticleSystem>();
  ps->PlayOnAwake = true;
  ps->BurstCount = 4;
  EXPECT_EQ(ps->ParticleCount(), 0);
  go->SetActive(true);
  EXPECT_EQ(ps->ParticleCount(), 4);
  go->SetActive(false);
  EXPECT_EQ(ps->ParticleCount(), 0);
}

}  // namespace

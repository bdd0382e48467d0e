// Rotation conventions and the gameplay math helpers.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "engine/core/Delegate.h"
#include "engine/core/Math.h"
#include "engine/core/Random.h"

using namespace zb;

namespace {
void ExpectNear(const Vector3& a, const Vector3& b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}
}  // namespace

TEST(Math, EulerAxesAndOrder) {
  // y turns forward towards right; x tips forward down; z rolls up towards left.
  ExpectNear(Quaternion::Euler(0, 90, 0) * Vector3::Forward(), Vector3::Right());
  ExpectNear(Quaternion::Euler(90, 0, 0) * Vector3::Forward(), Vector3::Down());
  ExpectNear(Quaternion::Euler(0, 0, 90) * Vector3::Right(), Vector3::Up());
  // z first, then x, then y about fixed axes.
  Quaternion q = Quaternion::Euler(30, 40, 50);
  Quaternion manual = Quaternion::AngleAxis(40, Vector3::Up()) * Quaternion::AngleAxis(30, Vector3::Right()) *
                      Quaternion::AngleAxis(50, Vector3::Forward());
  EXPECT_NEAR(Quaternion::Angle(q, manual), 0.0f, 1e-3f);
}

TEST(Math, EulerAnglesRoundTrip) {
  for (Vector3 e : {Vector3{10, 20, 30}, Vector3{0, 270, 0}, Vector3{350, 5, 180}, Vector3{45, 0, 0}}) {
    Quaternion q = Quaternion::Euler(e);
    Quaternion back = Quaternion::Euler(q.EulerAngles());
    EXPECT_LT(Quaternion::Angle(q, back), 0.05f) << e.x << "," << e.y << "," << e.z;
  }
}

TEST(Math, ProductAppliesRightOperandFirst) {
  Quaternion yaw = Quaternion::Euler(0, 90, 0), pitch = Quaternion::Euler(90, 0, 0);
  // pitch first (forward -> down), then yaw leaves down as down.
  ExpectNear((yaw * pitch) * Vector3::Forward(), Vector3::Down());
  // yaw first (forward -> right), then pitch about x leaves right.
  ExpectNear((pitch * yaw) * Vector3::Forward(), Vector3::Right());
}

TEST(Math, QuaternionAngleTreatsTinyDifferencesAsZero) {
  Quaternion a = Quaternion::Euler(0, 10, 0);
  EXPECT_EQ(Quaternion::Angle(a, a), 0.0f);
  EXPECT_NEAR(Quaternion::Angle(a, Quaternion::Euler(0, 40, 0)), 30.0f, 1e-3f);
  // q and -q are the same rotation.
  EXPECT_EQ(Quaternion::Angle(a, a.Scaled(-1)), 0.0f);
}

TEST(Math, StepTowardsScalarCases) {
  struct Case {
    float c, t, m, expected;
  } cases[] = {
      {0, 10, 3, 3}, {0, 10, 20, 10}, {5, 5, 1, 5}, {10, 0, 4, 6}, {0, 1, -1, -1},  // negative step moves away
  };
  for (auto& k : cases) EXPECT_FLOAT_EQ(math::StepTowards(k.c, k.t, k.m), k.expected) << k.c << "->" << k.t;
}

TEST(Math, StepTowardsVector) {
  ExpectNear(math::StepTowards(Vector3{0, 0, 0}, Vector3{3, 4, 0}, 1), {0.6f, 0.8f, 0});
  ExpectNear(math::StepTowards(Vector3{0, 0, 0}, Vector3{3, 4, 0}, 5), {3, 4, 0});
}

TEST(Math, TurnTowardsIsCappedAndReachesTheTarget) {
  Quaternion f = Quaternion::Identity(), g = Quaternion::Euler(0, 90, 0);
  EXPECT_NEAR(Quaternion::Angle(math::TurnTowards(f, g, 30), Quaternion::Euler(0, 30, 0)), 0, 1e-2f);
  EXPECT_LT(Quaternion::Angle(math::TurnTowards(f, g, 200), g), 1e-3f);
  EXPECT_EQ(math::TurnTowards(g, g, 5), g);
}

TEST(Math, LerpSaturatesButSlerpUnclampedOvershoots) {
  EXPECT_FLOAT_EQ(math::Lerp(0, 10, 1.5f), 10);
  EXPECT_FLOAT_EQ(math::Lerp(0, 10, -1), 0);
  Quaternion over = Quaternion::SlerpUnclamped(Quaternion::Identity(), Quaternion::Euler(0, 40, 0), 1.5f);
  EXPECT_NEAR(Quaternion::Angle(over, Quaternion::Euler(0, 60, 0)), 0, 1e-2f);
}

TEST(Math, NlerpTakesTheShorterArc) {
  Quaternion a = Quaternion::Euler(0, 10, 0);
  Quaternion b = Quaternion::Euler(0, 30, 0).Scaled(-1);  // same rotation, far hemisphere
  Quaternion mid = Quaternion::Nlerp(a, b, 0.5f);
  EXPECT_NEAR(Quaternion::Angle(mid, Quaternion::Euler(0, 20, 0)), 0, 1e-2f);
}

TEST(Math, LookRotationFacesTheDirection) {
  ExpectNear(Quaternion::LookRotation({1, 0, 0}) * Vector3::Forward(), {1, 0, 0});
  ExpectNear(Quaternion::LookRotation({0, 0, -1}) * Vector3::Up(), {0, 1, 0});
}

TEST(Math, MatrixInverseAndTrs) {
  Matrix4 m = Matrix4::TRS({1, 2, 3}, Quaternion::Euler(10, 20, 30), {2, 2, 2});
  Vector3 p{0.5f, -1, 4};
  ExpectNear(m.Inverse().MultiplyPoint(m.MultiplyPoint(p)), p);
  ExpectNear(m.MultiplyPoint({0, 0, 0}), {1, 2, 3});
}

TEST(Random, SeedingRepeats) {
  Random::Seed(42);
  float a = Random::Range(0.0f, 1.0f);
  int b = Random::Range(0, 100);
  Random::Seed(42);
  EXPECT_EQ(a, Random::Range(0.0f, 1.0f));
  EXPECT_EQ(b, Random::Range(0, 100));
  for (int i = 0; i < 200; ++i) {
    int v = Random::Range(3, 6);
    EXPECT_GE(v, 3);
    EXPECT_LT(v, 6);
  }
  EXPECT_EQ(Random::Range(5, 5), 5);
}

// The engines are the standard's; these numbers are what our own
// distributions make of them, and a seeded run repeats across platforms only
// while they stay the same (the browser build's libc++ gives other numbers
// than libstdc++ from std::uniform_int_distribution).
TEST(Random, DistributionsGiveTheSameNumbersOnEveryPlatform) {
  struct Case {
    uint64_t seed, n;
    std::vector<uint64_t> want;
  } cases[] = {
      {42, 10, {6, 4, 0, 2, 1, 8}},
      // n just above 2^63: most draws are rejected and redrawn.
      {1, (1ull << 63) + 5, {2469588189546311528ull, 2516265689700432462ull, 8323445853463659930ull}},
  };
  for (const Case& c : cases) {
    std::mt19937_64 e(c.seed);
    for (uint64_t w : c.want) EXPECT_EQ(UniformBelow(e, c.n), w) << "seed " << c.seed;
  }
  std::mt19937 e32(5);
  for (uint64_t w : {411, 814, 767, 885}) EXPECT_EQ(UniformBelow(e32, 1000), w);
  std::mt19937_64 f(7);
  for (float w : {0.754385352f, 0.949301243f, 0.117414244f}) EXPECT_FLOAT_EQ(UniformUnit(f), w);
  std::mt19937_64 g(3);
  EXPECT_EQ(UniformBelow(g, 0), 0u);
  EXPECT_EQ(UniformBelow(g, 1), 0u);
}

TEST(Random, IntRangeCoversTheWholeIntSpan) {
  Random::Seed(9);
  bool negative = false, positive = false;
  for (int i = 0; i < 64; ++i) {
    int v = Random::Range(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    EXPECT_LT(v, std::numeric_limits<int>::max());
    negative |= v < 0;
    positive |= v > 0;
  }
  EXPECT_TRUE(negative && positive);
}

TEST(Delegate, HandlersAddRemoveAndSurviveSelfRemoval) {
  Delegate<int> d;
  int sum = 0;
  int owner = 0;
  d.Add(&owner, [&](int v) { sum += v; });
  uintptr_t anon = d.Add([&](int v) { sum += 10 * v; });
  d(1);
  EXPECT_EQ(sum, 11);
  d.Remove(&owner);
  d(1);
  EXPECT_EQ(sum, 21);
  d.Remove(anon);
  EXPECT_TRUE(d.Empty());
  d.Add([&](int) {
    d.Clear();
    ++sum;
  });
  d(0);
  d(0);
  EXPECT_EQ(sum, 22);
}

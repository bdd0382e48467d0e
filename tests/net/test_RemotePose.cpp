// Playback of a streamed pose: a copy fed updates the way a network delivers
// them (jittered, one lost, one late, a silence, a flood) moves on at the
// owner's pace without stopping, runs on briefly when starved, then holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "net/RemotePose.h"

namespace zb::net {
namespace {

constexpr double kInterval = 0.1;  ///< the owner sends ten times a second
constexpr float kSpeed = 2.0f;     ///< units per second along x

/// An owner moving at kSpeed, sending every kInterval; update k arrives at
/// k * kInterval + 0.03 + arrivalShift(k). The copy runs frames of `frame`
/// seconds: what arrived is pushed, the pose is taken, the clock moves on.
struct Playback {
  std::vector<float> shown;  ///< x shown in each frame
  std::vector<float> input;  ///< input z shown in each frame
};

template <typename Shift>
Playback Play(double frame, double seconds, Shift arrivalShift, int lastUpdate = 1 << 30) {
  RemotePoseBuffer buf;
  Playback run;
  int next = 0;
  const int frames = static_cast<int>(std::lround(seconds / frame));
  std::vector<std::pair<double, int>> arrivals;
  for (int k = 0; k <= std::min(lastUpdate, static_cast<int>(seconds / kInterval) + 1); ++k) {
    const double shift = arrivalShift(k);
    if (std::isnan(shift)) continue;  // lost
    arrivals.emplace_back(k * kInterval + 0.03 + shift, k);
  }
  std::sort(arrivals.begin(), arrivals.end());
  for (int f = 0; f < frames; ++f) {
    const double now = f * frame;
    for (; next < static_cast<int>(arrivals.size()) && arrivals[next].first <= now; ++next) {
      const int k = arrivals[next].second;
      buf.Push({{static_cast<float>(k * kInterval) * kSpeed, 0, 0}, Quaternion::Identity(), {0, 0, 1}}, kInterval);
    }
    const RemotePose p = buf.Sample();
    run.shown.push_back(p.position.x);
    run.input.push_back(p.input.z);
    buf.Advance(frame);
  }
  return run;
}

/// Per-frame movement from `from` on: smallest, largest, and the spread
/// (coefficient of variation).
struct Steps {
  float least = 1e9f, most = 0;
  double cv = 0;
};
Steps Measure(const Playback& run, size_t from, size_t to) {
  Steps s;
  std::vector<double> d;
  for (size_t i = from; i < to && i < run.shown.size(); ++i) d.push_back(run.shown[i] - run.shown[i - 1]);
  double mean = 0, var = 0;
  for (double x : d) mean += x;
  mean /= static_cast<double>(d.size());
  for (double x : d) {
    var += (x - mean) * (x - mean);
    s.least = std::min(s.least, static_cast<float>(x));
    s.most = std::max(s.most, static_cast<float>(x));
  }
  s.cv = std::sqrt(var / static_cast<double>(d.size())) / mean;
  return s;
}

struct DeliveryCase {
  const char* name;
  double frame;
  double (*shift)(int k);  ///< seconds an update is late; NaN: lost
  double maxCv;
};

/// A repeatable jitter of up to +-0.03 s.
double Jitter(int k) { return 0.03 * std::sin(k * 2.3999) * std::cos(k * 0.7); }

class Delivery : public ::testing::TestWithParam<DeliveryCase> {};

TEST_P(Delivery, TheCopyMovesEveryFrameAtAnEvenPace) {
  const DeliveryCase& c = GetParam();
  const Playback run = Play(c.frame, 6.0, c.shift);
  const size_t settled = static_cast<size_t>(0.5 / c.frame);
  const Steps s = Measure(run, settled, run.shown.size() - static_cast<size_t>(0.3 / c.frame));
  const float pace = static_cast<float>(kSpeed * c.frame);
  EXPECT_GT(s.least, 0.5f * pace) << "a frame (nearly) without movement";
  EXPECT_LT(s.most, 1.5f * pace);
  EXPECT_LE(s.cv, c.maxCv);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Delivery,
    ::testing::Values(
        DeliveryCase{"OnTimeAt30", 1.0 / 30, [](int) { return 0.0; }, 0.01},
        DeliveryCase{"OnTimeAt144", 1.0 / 144, [](int) { return 0.0; }, 0.01},
        DeliveryCase{"FrameLengthNotADivisorOfTheInterval", 1.0 / 45, [](int) { return 0.0; }, 0.01},
        DeliveryCase{"JitteredAt60", 1.0 / 60, [](int k) { return Jitter(k); }, 0.05},
        DeliveryCase{"JitteredAt144", 1.0 / 144, [](int k) { return Jitter(k); }, 0.05},
        DeliveryCase{"OneLost", 1.0 / 60, [](int k) { return k == 20 ? std::nan("") : 0.0; }, 0.05},
        DeliveryCase{"EveryFifthLost", 1.0 / 60, [](int k) { return k % 5 == 0 ? std::nan("") : 0.0; }, 0.05},
        DeliveryCase{"OneLateWithinTheMargin", 1.0 / 60, [](int k) { return k == 20 ? 0.045 : 0.0; }, 0.05},
        DeliveryCase{"OneLateBeyondTheMargin", 1.0 / 60, [](int k) { return k == 20 ? 0.09 : 0.0; }, 0.08}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RemotePose, ShowsTheStreamOneIntervalAndTheMarginInThePast) {
  RemotePoseBuffer buf;
  const Playback run = Play(0.01, 3.0, [](int) { return 0.0; });
  // At 2 s the newest update (sent at 1.9 s, arrived 1.93 s) says 3.8; the
  // copy shows where the owner was about Delay() before the arrivals.
  const float expected = static_cast<float>((2.0 - 0.03 - buf.Delay()) * kSpeed);
  EXPECT_NEAR(run.shown[200], expected, 0.04f);
}

TEST(RemotePose, AStarvedCopyRunsOnAlongItsLastMotionThenHolds) {
  // Updates stop after the one sent at 1 s (x = 2).
  const Playback run = Play(
      0.01, 3.0, [](int) { return 0.0; }, 10);
  const float held = run.shown.back();
  EXPECT_NEAR(held, 2.0f + kSpeed * static_cast<float>(remote_pose::kMaxExtrapolation), 1e-3f);
  EXPECT_EQ(run.shown[run.shown.size() - 50], held) << "still moving long after the stream stopped";
  EXPECT_EQ(run.input.back(), 0.0f) << "a holding copy keeps the owner's input";
  EXPECT_EQ(run.input[100], 1.0f);
}

TEST(RemotePose, AfterASilenceItGlidesFromWhatItShowsInsteadOfJumping) {
  RemotePoseBuffer buf;
  buf.Push({{0, 0, 0}, Quaternion::Identity(), {}}, kInterval);
  buf.Advance(0.05);
  buf.Push({{0.2f, 0, 0}, Quaternion::Identity(), {}}, kInterval);
  buf.Advance(2.0);  // the owner was away
  const float before = buf.Sample().position.x;
  buf.Push({{2, 0, 0}, Quaternion::Identity(), {}}, kInterval);
  EXPECT_NEAR(buf.Sample().position.x, before, 1e-5f);
  float last = before;
  for (int i = 0; i < 7; ++i) {  // the glide takes Delay(), 0.15 s
    buf.Advance(0.02);
    const float x = buf.Sample().position.x;
    EXPECT_GT(x, last);
    EXPECT_LT(x - last, 0.6f) << "jumped";
    last = x;
  }
  buf.Advance(0.3);
  EXPECT_NEAR(buf.Sample().position.x, 2.0f, 1e-4f);
}

// Farther than a glide should carry the copy (a respawn after a silence, or
// a jump in the middle of a stream): shown there at once, then played on.
TEST(RemotePose, AnUpdateFarFromWhatItShowsIsShownAtOnce) {
  const Vector3 far{0, 0, remote_pose::kSnapDistance + 1.0f};
  for (const double silence : {2.0, kInterval}) {
    RemotePoseBuffer buf;
    for (int k = 0; k < 5; ++k) {
      buf.Push({{k * 0.2f, 0, 0}, Quaternion::Identity(), {}}, kInterval);
      buf.Advance(kInterval);
    }
    buf.Advance(silence - kInterval);
    buf.Push({far, Quaternion::Euler(0, 90, 0), {0, 0, 1}}, kInterval);
    EXPECT_LT(Vector3::Distance(buf.Sample().position, far), 1e-5f) << "after " << silence << " s";
    EXPECT_LT(Quaternion::Angle(buf.Sample().rotation, Quaternion::Euler(0, 90, 0)), 1e-2f);
    EXPECT_EQ(buf.Velocity(), Vector3::Zero()) << "the jump is no motion of the owner's";
    // The stream goes on from there as usual.
    for (int k = 1; k <= 5; ++k) {
      buf.Advance(kInterval);
      buf.Push({far + Vector3{0, 0, k * 0.2f}, Quaternion::Euler(0, 90, 0), {0, 0, 1}}, kInterval);
    }
    buf.Advance(kInterval);
    EXPECT_GT(buf.Sample().position.z, far.z + 0.5f);
    EXPECT_LT(buf.Sample().position.z, far.z + 1.0f + 1e-4f);
  }
}

TEST(RemotePose, ResetHoldsThePoseUntilTheNextUpdateIsGlidedTo) {
  RemotePoseBuffer buf;
  for (int k = 0; k < 10; ++k) {
    buf.Push({{k * 0.2f, 0, 0}, Quaternion::Identity(), {}}, kInterval);
    buf.Advance(kInterval);
  }
  buf.Reset({{-5, 0, 5}, Quaternion::Euler(0, 90, 0), {}});  // a teleport
  for (int i = 0; i < 30; ++i) {
    buf.Advance(0.02);
    EXPECT_EQ(buf.Sample().position, Vector3(-5, 0, 5));
  }
  EXPECT_LT(Quaternion::Angle(buf.Sample().rotation, Quaternion::Euler(0, 90, 0)), 1e-3f);
  buf.Push({{-4, 0, 5}, Quaternion::Euler(0, 90, 0), {}}, kInterval);
  buf.Advance(0.02);
  const float x = buf.Sample().position.x;
  EXPECT_GT(x, -5.0f);
  EXPECT_LT(x, -4.5f);
}

TEST(RemotePose, TheVelocityIsTheOwnersMotionNotAGlideOrAHold) {
  RemotePoseBuffer buf;
  EXPECT_EQ(buf.Velocity(), Vector3::Zero()) << "nothing streamed";
  // A copy first seen far from the owner glides there from where it is; the
  // glide is fast and no motion of the owner's.
  buf.Reset({{-10, 0, 0}, Quaternion::Identity(), {}});
  buf.Push({{0, 0, 0}, Quaternion::Identity(), {}}, kInterval);
  for (int i = 0; i < 4; ++i) {
    buf.Advance(0.02);
    EXPECT_EQ(buf.Velocity(), Vector3::Zero()) << "gliding, frame " << i;
  }
  // Then the owner drives along z at 2 units/s.
  for (int k = 1; k <= 20; ++k) {
    for (int f = 0; f < 5; ++f) buf.Advance(0.02);
    buf.Push({{0, 0, static_cast<float>(k * kInterval) * kSpeed}, Quaternion::Identity(), {}}, kInterval);
  }
  EXPECT_LT(Vector3::Distance(buf.Velocity(), {0, 0, kSpeed}), 0.05f);
  // Starved: the same while running on, zero once it holds.
  buf.Advance(buf.Delay() + 0.5 * remote_pose::kMaxExtrapolation);
  EXPECT_LT(Vector3::Distance(buf.Velocity(), {0, 0, kSpeed}), 0.05f);
  buf.Advance(remote_pose::kMaxExtrapolation);
  EXPECT_TRUE(buf.Holding());
  EXPECT_EQ(buf.Velocity(), Vector3::Zero());
}

TEST(RemotePose, RotationsBlendTheShorterWay) {
  RemotePoseBuffer buf;
  buf.Reset({{}, Quaternion::Euler(0, 10, 0), {}});
  buf.Push({{}, Quaternion::Euler(0, 30, 0).Scaled(-1.0f), {}}, kInterval);  // the same rotation, negated
  for (int i = 0; i < 20; ++i) {
    buf.Advance(0.01);
    const float fromStart = Quaternion::Angle(buf.Sample().rotation, Quaternion::Euler(0, 10, 0));
    EXPECT_LE(fromStart, 20.0f + 1e-3f) << "went the long way round";
  }
}

TEST(RemotePose, AFloodInOneFrameStaysBoundedAndInOrder) {
  RemotePoseBuffer buf;
  for (int k = 0; k < 1000; ++k) buf.Push({{static_cast<float>(k), 0, 0}, Quaternion::Identity(), {}}, kInterval);
  EXPECT_LE(buf.Size(), remote_pose::kCapacity);
  float last = -1;
  for (int i = 0; i < 200; ++i) {
    buf.Advance(0.02);
    const float x = buf.Sample().position.x;
    EXPECT_TRUE(std::isfinite(x));
    EXPECT_GE(x, last);
    last = x;
  }
  EXPECT_EQ(last, 999.0f);
}

}  // namespace
}  // namespace zb::net

// Time texts, tick conversions and the spring easing.

#include "game/progression/Utility.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace zb::game {
namespace {

// Checks the time texts, tick conversions and spring easing with tables of inputs and expected
// results. The tick amounts in the tables are built from one constant, so they follow it if it
// changes; the conversion test uses written-out numbers instead and so pins that constant at
// 10,000,000 ticks per second.
constexpr int64_t kSec = Utility::kTicksPerSecond;
constexpr int64_t kMin = 60 * kSec;
constexpr int64_t kHour = 60 * kMin;
constexpr int64_t kDay = 24 * kHour;

// Negative amounts tell cutting from flooring: -15,000,000 ticks are -1.5 s and give -1, where
// flooring would give -2.
TEST(UtilityTest, TicksToSecondsCutsTowardZero) {
  struct Case {
    int64_t ticks;
    float seconds;
  } cases[] = {
      {0, 0.0f},          {9'999'999, 0.0f}, {10'000'000, 1.0f}, {19'999'999, 1.0f}, {-15'000'000, -1.0f},
      {-9'999'999, 0.0f}, {kDay, 86400.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(Utility::TicksToSeconds(c.ticks), c.seconds) << c.ticks;
}

// Units that are zero are left out, and days, hours and minutes each bring their own trailing
// space, hence "1m " for a full minute. Seconds appear only below one hour, so a day and 5 s reads
// "1d ".
TEST(UtilityTest, FormatTicksAsStr) {
  struct Case {
    int64_t ticks;
    const char* text;
  } cases[] = {
      {0, "0s"},
      {45 * kSec, "45s"},
      {5 * kMin + 7 * kSec, "5m 7s"},
      {1 * kMin, "1m "},
      {36'300'000'000, "1h "},  // 1 h 0 min 30 s: no seconds part once there are hours
      {1 * kDay + 2 * kHour + 3 * kMin + 4 * kSec, "1d 2h 3m "},
      {1 * kDay + 5 * kSec, "1d "},
      {2 * kHour + 3 * kMin, "2h 3m "},
      {59 * kMin + 59 * kSec, "59m 59s"},
      {12 * kDay, "12d "},
      {-5 * kSec, "-5s"},
      {kSec - 1, "0s"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utility::FormatTicksAsStr(c.ticks), c.text) << c.ticks;
}

// There is no hours part, so 6000 s reads "100:00". 125.7 s is cut to 125, which is 2 min 5 s, and
// 179.99998 must not round up to "3:00".
TEST(UtilityTest, FormatSecondsAsMinSecStrCutsSeconds) {
  struct Case {
    float timer;
    const char* text;
  } cases[] = {
      {0.0f, "0:00"}, {59.99f, "0:59"}, {125.7f, "2:05"},   {600.0f, "10:00"},   {1000.0f, "16:40"},   {180.0f, "3:00"},
      {9.5f, "0:09"}, {60.0f, "1:00"},  {3599.9f, "59:59"}, {6000.0f, "100:00"}, {179.99998f, "2:59"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utility::FormatSecondsAsMinSecStr(c.timer), c.text) << c.timer;
  // Out-of-range input gives some text rather than undefined behaviour.
  EXPECT_FALSE(Utility::FormatSecondsAsMinSecStr(std::nanf("")).empty());
  // Converting a float to an integer type that cannot hold it is undefined in C++, so only a
  // non-empty text is asked for here.
  EXPECT_FALSE(Utility::FormatSecondsAsMinSecStr(1e30f).empty());
}

TEST(UtilityTest, UnitConversions) {
  EXPECT_EQ(Utility::SecondsToTicks(1), 10'000'000);
  EXPECT_EQ(Utility::MinutesToTicks(1), 600'000'000);
  EXPECT_EQ(Utility::HoursToTicks(1), 36'000'000'000);
  EXPECT_EQ(Utility::DaysToTicks(1), 864'000'000'000);
  EXPECT_EQ(Utility::DaysToTicks(-3), -3 * 864'000'000'000);
  EXPECT_EQ(Utility::FormatTicksAsStr(Utility::HoursToTicks(1) + Utility::SecondsToTicks(30)), "1h ");
}

TEST(UtilityTest, SpringStartsAtFromEndsAtToAndOvershootsBetween) {
  EXPECT_EQ(Utility::SimpleSpring(2.0f, 10.0f, 0.0f), 2.0f);
  EXPECT_EQ(Utility::SimpleSpring(2.0f, 10.0f, 1.0f), 10.0f);
  EXPECT_EQ(Utility::SimpleSpring(2.0f, 10.0f, -3.0f), 2.0f);  // clamped
  EXPECT_EQ(Utility::SimpleSpring(2.0f, 10.0f, 7.0f), 10.0f);

  // The 99 samples from 0.01 to 0.99 leave out the ends, where the factor is 0 and 1.
  float peak = 0.0f;
  for (int i = 1; i < 100; ++i) peak = std::max(peak, Utility::SpringFactor(i / 100.0f));
  EXPECT_GT(peak, 1.0f);  // the easing overshoots its target
  EXPECT_LT(peak, 2.5f);

  // A point in between, from the formula in double precision.
  const double t = 0.5;
  // This is pi as a float holds it, which keeps the reference within the tight tolerance below. At
  // t = 0.5 the formula gives about 1.051, so going from -1 to 3 lands near 3.20, already past the
  // target.
  const double pi = 3.14159274;
  const double v = (std::sin(t * pi * (0.2 + 2.5 * t * t * t)) * std::pow(1 - t, 2.2) + t) * (1 + 1.2 * (1 - t));
  EXPECT_NEAR(Utility::SpringFactor(0.5f), v, 1e-6);
  EXPECT_NEAR(Utility::SimpleSpring(-1.0f, 3.0f, 0.5f), -1.0 + 4.0 * v, 1e-5);
}

// The components move different distances and z runs downward, so a factor computed per component
// or a clamp at the target would show.
TEST(UtilityTest, SpringVectorUsesOneFactorForAllComponents) {
  const Vector3 from{1, -2, 3}, to{4, 6, -3};
  for (float time : {0.0f, 0.1f, 0.37f, 0.5f, 0.9f, 1.0f}) {
    const Vector3 v = Utility::SimpleSpringVector3(from, to, time);
    EXPECT_FLOAT_EQ(v.x, Utility::SimpleSpring(from.x, to.x, time)) << time;
    EXPECT_FLOAT_EQ(v.y, Utility::SimpleSpring(from.y, to.y, time)) << time;
    EXPECT_FLOAT_EQ(v.z, Utility::SimpleSpring(from.z, to.z, time)) << time;
  }
  EXPECT_EQ(Utility::SimpleSpringVector3(from, to, 1.0f), to);
  EXPECT_EQ(Utility::SimpleSpringVector3(from, to, 0.0f), from);
}

}  // namespace
}  // namespace zb::game

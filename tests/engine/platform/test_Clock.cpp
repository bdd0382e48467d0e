// The clock: tick arithmetic of civil dates, local time, and the test override.

#include "engine/platform/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace zb {
namespace {

// Checks the tick arithmetic of civil dates against known counts, then the test override and the
// real clock. A tick is a ten-millionth of a second, counted from midnight of 1 January of year 1.
// The override is shared by the whole process, so a test that sets it also clears it, and the
// local-time test clears it again before reading. That last test changes TZ for a scope and
// compares the clock with UTC ticks it works out itself.
TEST(ClockTest, CivilDatesGiveKnownTickCounts) {
  struct Case {
    int y, mo, d, h, mi, s;
    int64_t ticks;
  } cases[] = {
      {1, 1, 1, 0, 0, 0, 0},
      {1, 1, 2, 0, 0, 0, Clock::kTicksPerDay},
      {1970, 1, 1, 0, 0, 0, Clock::kUnixEpochTicks},
      {2000, 1, 1, 0, 0, 0, 630822816000000000LL},
      {2000, 3, 1, 0, 0, 0, 630822816000000000LL + 60 * Clock::kTicksPerDay},  // 2000 is a leap year
      {2100, 3, 1, 0, 0, 0, 662380416000000000LL + 59 * Clock::kTicksPerDay},  // 2100 is not
      {2024, 12, 31, 23, 59, 59, 638712863990000000LL},
      {9999, 12, 31, 23, 59, 59, 3155378975990000000LL},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Clock::TicksFromCivil(c.y, c.mo, c.d, c.h, c.mi, c.s), c.ticks) << c.y << "-" << c.mo << "-" << c.d;
  // Month 13 carries into the next year instead of being rejected.
  EXPECT_EQ(Clock::TicksFromCivil(2023, 13, 1), Clock::TicksFromCivil(2024, 1, 1));
}

TEST(ClockTest, FixedInstantAndAdvance) {
  Clock::SetFixed(1234);
  EXPECT_TRUE(Clock::IsOverridden());
  EXPECT_EQ(Clock::NowTicks(), 1234);
  // A second reading gives the same value: a fixed clock moves only through Advance.
  EXPECT_EQ(Clock::NowTicks(), 1234);
  Clock::Advance(10 * Clock::kTicksPerSecond);
  EXPECT_EQ(Clock::NowTicks(), 1234 + 10 * Clock::kTicksPerSecond);
  Clock::Advance(-5);
  EXPECT_EQ(Clock::NowTicks(), 1234 + 10 * Clock::kTicksPerSecond - 5);
  Clock::ClearOverride();
  EXPECT_FALSE(Clock::IsOverridden());
  // Without the override the machine's date is read, so it must lie after 2020.
  EXPECT_GT(Clock::NowTicks(), Clock::TicksFromCivil(2020, 1, 1));
}

// Sets TZ for the test's lifetime and puts the old value back.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    // Copied into a string, because the pointer from getenv may go stale once setenv runs.
    if (const char* old = std::getenv("TZ")) m_old = old;
    setenv("TZ", tz, 1);
    // Makes the C library read the changed TZ.
    tzset();
  }
  ~ScopedTz() {
    if (m_old)
      setenv("TZ", m_old->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> m_old;
};

TEST(ClockTest, RealClockIsLocalTime) {
  Clock::ClearOverride();
  auto utcTicks = [] {
    using namespace std::chrono;
    return Clock::kUnixEpochTicks +
           duration_cast<duration<int64_t, std::ratio<1, 10'000'000>>>(system_clock::now().time_since_epoch()).count();
  };
  // Leaves room for the time that passes between the two clock readings.
  const int64_t tolerance = 5 * Clock::kTicksPerSecond;
  {
    ScopedTz tz("ZBT-3");  // POSIX: three hours ahead of UTC
    EXPECT_NEAR(double(Clock::NowTicks() - utcTicks()), double(3 * 3600 * Clock::kTicksPerSecond), double(tolerance));
  }
  {
    ScopedTz tz("ZBT+5:30");  // five and a half hours behind
    // 5 * 3600 + 1800 = 19800 seconds, negative because local time is behind.
    EXPECT_NEAR(double(Clock::NowTicks() - utcTicks()), double(-(5 * 3600 + 1800) * Clock::kTicksPerSecond),
                double(tolerance));
  }
}

}  // namespace
}  // namespace zb

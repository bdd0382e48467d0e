/*
 * Supplies the current time from the system clock in local time, or from a fixed tick count held
 * in process-wide atomics. NowTicks picks the source on each call; SetFixed and Advance select the
 * fixed one, and ClearOverride returns to the system clock.
 */
#include "engine/platform/Clock.h"

#include <atomic>
#include <chrono>
#include <ctime>

namespace zb {
namespace {

std::atomic<bool> g_fixed{false};
std::atomic<int64_t> g_fixedTicks{0};

// Days from 1970-01-01 to the given civil date (H. Hinnant's algorithm).
constexpr int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // January and February count towards the previous year, which puts the leap day last. 1970-01-01
  // becomes year 1969, era 4, day 135080 of the era, and 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

static_assert(DaysFromCivil(1, 1, 1) * 86'400 * 10'000'000 == -Clock::kUnixEpochTicks);

int64_t RealLocalTicks() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const int64_t utcTicks = duration_cast<duration<int64_t, std::ratio<1, 10'000'000>>>(now.time_since_epoch()).count();
  // The zone offset in force at this instant (daylight saving included).
  std::time_t secs = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&secs, &local);
  return Clock::kUnixEpochTicks + utcTicks + int64_t(local.tm_gmtoff) * Clock::kTicksPerSecond;
}

}  // namespace

int64_t Clock::NowTicks() { return g_fixed.load() ? g_fixedTicks.load() : RealLocalTicks(); }

void Clock::SetFixed(int64_t ticks) {
  // Stored before the flag, so a reader that sees the clock become fixed never gets the old ticks.
  g_fixedTicks.store(ticks);
  g_fixed.store(true);
}

void Clock::Advance(int64_t deltaTicks) {
  if (!g_fixed.load()) SetFixed(RealLocalTicks());
  g_fixedTicks.fetch_add(deltaTicks);
}

void Clock::ClearOverride() { g_fixed.store(false); }
bool Clock::IsOverridden() { return g_fixed.load(); }

int64_t Clock::TicksFromCivil(int year, int month, int day, int hour, int minute, int second) {
  // Normalise the month so that e.g. month 13 is January of the next year.
  int64_t y = year, m = month - 1;
  // The negative branch rounds down: month 0 gives m = -1, so the year drops by one and the month
  // becomes 12.
  y += m >= 0 ? m / 12 : (m - 11) / 12;
  m = ((m % 12) + 12) % 12 + 1;
  const int64_t days = DaysFromCivil(y, m, 1) + (day - 1);
  const int64_t secs = days * 86'400 + int64_t(hour) * 3600 + int64_t(minute) * 60 + second;
  return kUnixEpochTicks + secs * kTicksPerSecond;
}

}  // namespace zb

#pragma once
// The wall clock, as gameplay sees it: the current local date and time as a
// tick count (100 ns units since 00:00:00 on 1 January of year 1, proleptic
// Gregorian, in the device's local time). Gameplay reads the wall clock only
// here, so tests can fix or advance it.

#include <cstdint>

namespace zb {

class Clock {
 public:
  static constexpr int64_t kTicksPerSecond = 10'000'000;
  static constexpr int64_t kTicksPerDay = 86'400 * kTicksPerSecond;
  /// Ticks from 0001-01-01 to 1970-01-01.
  static constexpr int64_t kUnixEpochTicks = 621'355'968'000'000'000;

  /// The current local instant in ticks (the fixed instant while overridden).
  static int64_t NowTicks();

  /// Test hooks: freeze the clock at `ticks`, move a frozen clock on, and go
  /// back to the real clock. Advance on a real clock freezes it at now + delta.
  static void SetFixed(int64_t ticks);
  static void Advance(int64_t deltaTicks);
  static void ClearOverride();
  static bool IsOverridden();

  /// Ticks of a civil date and time (proleptic Gregorian, no time zone).
  /// Month 1-12, day 1-31; out-of-range fields carry over arithmetically.
  static int64_t TicksFromCivil(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
};

}  // namespace zb

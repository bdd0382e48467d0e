#pragma once
// Calendar dates of the engine clock (local time) and the few date texts the
// game writes and reads, all in the "en-US" culture the game runs under.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zb::game {

struct LocalDate {
  int year = 1;
  int month = 1;  ///< 1..12
  int day = 1;    ///< 1..31

  /// Today by the engine clock (Clock::NowTicks).
  static LocalDate Today();
  /// The calendar date of an instant in ticks (100 ns since 0001-01-01).
  static LocalDate FromTicks(int64_t ticks);
  /// Midnight at the start of this date, in ticks.
  int64_t MidnightTicks() const;

  /// The short date form: "3/7/2026" (no leading zeros, four-digit year).
  std::string ShortDateText() const;
  /// The invariant culture's general form at midnight: "03/07/2026 00:00:00".
  std::string InvariantGeneralText() const;

  /// Reads a date with an optional time as the en-US culture does:
  /// "M/d/yyyy", "M/d/yyyy H:mm[:ss]" or "M/d/yyyy h:mm[:ss] AM|PM", blanks
  /// around allowed. Returns the instant in ticks, or nothing for any other text
  /// or an impossible date.
  static std::optional<int64_t> ParseDateTime(std::string_view text);
};

}  // namespace zb::game

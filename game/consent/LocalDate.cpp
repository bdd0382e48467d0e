/*
 * Converts between ticks, calendar dates and month-first date text. FromTicks rounds an instant
 * down to a whole day and CivilFromDays turns that day number into year, month and day; the way
 * back goes through Clock::TicksFromCivil. ParseDateTime walks the text once with Reader, whose
 * methods step past what they match, and returns nothing as soon as a part does not fit.
 */
#include "game/consent/LocalDate.h"

#include <fmt/format.h>
#include <cctype>

#include "engine/platform/Clock.h"

namespace zb::game {
namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Days since 0001-01-01 to a civil date (Howard Hinnant's algorithm, shifted).
void CivilFromDays(int64_t daysSinceYear1, int& y, int& m, int& d) {
  // 0001-01-01 is day 719468 - 306 - ... : convert to days since 0000-03-01.
  int64_t z = daysSinceYear1 + 306;  // 0000-03-01 .. 0001-01-01 is 306 days
  // An era is 400 years or 146097 days. For negative z the offset makes the division round down
  // rather than toward zero, which keeps doe within 0..146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March, so the leap day comes last in the year. Day 0 gives mp 0, 1 March;
  // day 306 gives mp 10, 1 January, which is why January and February add one to the year below.
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

struct Reader {
  std::string_view s;
  size_t i = 0;
  void SkipBlanks() {
    while (i < s.size() && s[i] == ' ') ++i;
  }
  // Stops after maxDigits digits, which also keeps v from overflowing. Digits left over fail the
  // next check: "123/" reads 12, then Char('/') meets the 3.
  bool Number(int& out, int maxDigits) {
    size_t start = i;
    int v = 0;
    while (i < s.size() && i - start < static_cast<size_t>(maxDigits) && std::isdigit(static_cast<unsigned char>(s[i])))
      v = v * 10 + (s[i++] - '0');
    if (i == start) return false;
    out = v;
    return true;
  }
  bool Char(char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  bool AtEnd() const { return i == s.size(); }
};

}  // namespace

LocalDate LocalDate::FromTicks(int64_t ticks) {
  int64_t days = ticks / Clock::kTicksPerDay;
  // Division rounds toward zero, so tick -1 would land on day 0; the step back puts it on day -1,
  // the day before.
  if (ticks % Clock::kTicksPerDay < 0) --days;
  LocalDate d;
  CivilFromDays(days, d.year, d.month, d.day);
  return d;
}

LocalDate LocalDate::Today() { return FromTicks(Clock::NowTicks()); }

int64_t LocalDate::MidnightTicks() const { return Clock::TicksFromCivil(year, month, day); }

std::string LocalDate::ShortDateText() const { return fmt::format("{}/{}/{:04}", month, day, year); }

std::string LocalDate::InvariantGeneralText() const {
  return fmt::format("{:02}/{:02}/{:04} 00:00:00", month, day, year);
}

std::optional<int64_t> LocalDate::ParseDateTime(std::string_view text) {
  Reader r{text};
  int m = 0, d = 0, y = 0;
  r.SkipBlanks();
  if (!r.Number(m, 2) || !r.Char('/') || !r.Number(d, 2) || !r.Char('/') || !r.Number(y, 4)) return std::nullopt;
  // The month range is tested before DaysInMonth, which uses the month as an array index.
  if (y < 1 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return std::nullopt;
  int hh = 0, mm = 0, ss = 0;
  r.SkipBlanks();
  if (!r.AtEnd()) {
    if (!r.Number(hh, 2) || !r.Char(':') || !r.Number(mm, 2)) return std::nullopt;
    if (r.Char(':') && !r.Number(ss, 2)) return std::nullopt;
    r.SkipBlanks();
    if (!r.AtEnd()) {
      bool pm;
      if (r.Char('A') || r.Char('a'))
        pm = false;
      else if (r.Char('P') || r.Char('p'))
        pm = true;
      else
        return std::nullopt;
      if (!(r.Char('M') || r.Char('m'))) return std::nullopt;
      if (hh < 1 || hh > 12) return std::nullopt;
      // 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes 15.
      hh = hh % 12 + (pm ? 12 : 0);
    }
    r.SkipBlanks();
    if (!r.AtEnd() || hh > 23 || mm > 59 || ss > 59) return std::nullopt;
  }
  return Clock::TicksFromCivil(y, m, d, hh, mm, ss);
}

}  // namespace zb::game

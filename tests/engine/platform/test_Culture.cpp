// Number texts as the "en-US" culture writes them.

#include "engine/platform/Culture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace zb {
namespace {

// Feeds tables of numbers to the culture's formatters and compares whole texts, so sign, grouping,
// padding and rounding are checked together. Integers go through the plain, padded and
// thousands-separated forms, and doubles through the rounding form with a chosen count of
// decimals. NaN and infinity have texts of their own.
TEST(CultureTest, PlainAndPaddedIntegers) {
  struct Case {
    int64_t value;
    int digits;
    const char* plain;
    const char* padded;
  } cases[] = {
      {0, 2, "0", "00"},
      {5, 2, "5", "05"},
      {59, 2, "59", "59"},
      {125, 2, "125", "125"},
      {-5, 2, "-5", "-05"},
      {7, 0, "7", "7"},
      {std::numeric_limits<int64_t>::min(), 2, "-9223372036854775808", "-9223372036854775808"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Culture::FormatInt(c.value), c.plain);
    // The digit count is a minimum that leaves out the sign: -5 with 2 digits gives "-05", while
    // 125 is not cut.
    EXPECT_EQ(Culture::FormatIntPadded(c.value, c.digits), c.padded);
  }
}

TEST(CultureTest, ThousandsSeparatedIntegers) {
  struct Case {
    int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {12345, "12,345"},
      {-1234567, "-1,234,567"},
      {100000, "100,000"},
      {std::numeric_limits<int64_t>::max(), "9,223,372,036,854,775,807"},
      {std::numeric_limits<int64_t>::min(), "-9,223,372,036,854,775,808"},
  };
  // The smallest int64 has no positive counterpart, so a formatter that simply negates the value
  // would overflow on it.
  for (const Case& c : cases) EXPECT_EQ(Culture::FormatN0(c.value), c.text) << c.value;
}

TEST(CultureTest, NumbersRoundHalfAwayFromZero) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {0.0, 0, "0"},
      {2.5, 0, "3"},  // a tie goes away from zero, not to even
      {3.5, 0, "4"},
      {-2.5, 0, "-3"},
      {2.4999999, 0, "2"},
      {-0.4, 0, "0"},  // rounds to zero: no sign
      {-0.0, 0, "0"},
      {999.5, 0, "1,000"},
      {12345.678, 0, "12,346"},
      {1234.5678, 2, "1,234.57"},
      {0.125, 2, "0.13"},  // exact binary tie
      {2.675, 2, "2.67"},  // 2.67499999... in binary: not a tie
      {-1234567.891, 1, "-1,234,567.9"},
      {16.666664f, 0, "17"},
      {1e21, 0, "1,000,000,000,000,000,000,000"},
  };
  // Rounding comes before grouping: 999.5 becomes 1000 and only then gains its comma.
  for (const Case& c : cases) EXPECT_EQ(Culture::FormatNumber(c.value, c.decimals), c.text) << c.value;
  EXPECT_EQ(Culture::FormatNumber(std::nan(""), 0), "NaN");
  // Infinity keeps its minus sign, unlike a value that rounds to zero.
  EXPECT_EQ(Culture::FormatNumber(-INFINITY, 0), "-\u221e");
}

}  // namespace
}  // namespace zb

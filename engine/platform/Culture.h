#pragma once
// Number formatting as the "en-US" culture writes it: '.' for decimals, ','
// between thousands, a leading '-' for negatives. The game fixes its culture
// to "en-US" at start-up, so these are the only number texts it shows.

#include <cstdint>
#include <string>

namespace zb {

class Culture {
 public:
  /// The name of the one culture the game uses.
  static constexpr const char* kName = "en-US";

  /// Plain decimal, no separators: the "{0}" / "{0:0}" form of an integer.
  static std::string FormatInt(int64_t value);
  /// At least `minDigits` digits, zero-padded after the sign: "{0:00}" is minDigits 2
  /// (5 → "05", -5 → "-05").
  static std::string FormatIntPadded(int64_t value, int minDigits);
  /// "N0" of an integer: 12345 → "12,345", -1234567 → "-1,234,567".
  static std::string FormatN0(int64_t value);
  /// "N<decimals>" of a number (decimals 0-15): rounded half away from zero on
  /// its exact value, thousands separated. 2.5 → "3" (N0), 1234.5678 → "1,234.57" (N2).
  /// NaN gives "NaN", infinities "∞" and "-∞"; a value that rounds to zero has no sign.
  static std::string FormatNumber(double value, int decimals);
};

}  // namespace zb

#include "engine/platform/Culture.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>

namespace zb {
namespace {

// Inserts ',' every three digits into a run of decimal digits.
std::string GroupThousands(const std::string& digits) {
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Decimal digits of |value| without a sign; safe for INT64_MIN.
std::string AbsDigits(int64_t value) {
  uint64_t mag = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
  char buf[24];
  int n = std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(mag));
  return std::string(buf, size_t(n));
}

// Sign and digits appended to one string (GCC 12 warns falsely on "-" + std::string).
std::string Signed(bool negative, const std::string& digits) {
  std::string out;
  out.reserve(digits.size() + 1);
  if (negative) out += '-';
  out += digits;
  return out;
}

}  // namespace

std::string Culture::FormatInt(int64_t value) { return Signed(value < 0, AbsDigits(value)); }

std::string Culture::FormatIntPadded(int64_t value, int minDigits) {
  std::string digits = AbsDigits(value);
  if (int(digits.size()) < minDigits) digits.insert(0, size_t(minDigits) - digits.size(), '0');
  return Signed(value < 0, digits);
}

std::string Culture::FormatN0(int64_t value) { return Signed(value < 0, GroupThousands(AbsDigits(value))); }

std::string Culture::FormatNumber(double value, int decimals) {
  assert(decimals >= 0 && decimals <= 15 && "Culture::FormatNumber takes 0 to 15 decimals");
  decimals = std::clamp(decimals, 0, 15);
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-\u221e" : "\u221e";

  // printf rounds exact ties to even; this culture rounds them away from zero.
  // Print 30 digits past the last kept one: for any double that matters here
  // the digit after the kept ones then decides the rounding exactly.
  const bool negative = std::signbit(value);
  const int extra = 30;
  std::string text(400, '\0');
  int n = std::snprintf(text.data(), text.size(), "%.*f", decimals + extra, std::fabs(value));
  if (n < 0) return "NaN";
  if (size_t(n) >= text.size()) {
    text.resize(size_t(n) + 1);
    n = std::snprintf(text.data(), text.size(), "%.*f", decimals + extra, std::fabs(value));
  }
  text.resize(size_t(n));

  const size_t dot = text.find('.');
  std::string intPart = text.substr(0, dot);
  std::string frac = text.substr(dot + 1, size_t(decimals));
  const bool roundUp = text[dot + 1 + size_t(decimals)] >= '5';
  if (roundUp) {
    // Add one unit in the last kept place, carrying through frac into intPart.
    int i = int(frac.size()) - 1;
    for (; i >= 0; --i) {
      if (frac[size_t(i)] == '9') {
        frac[size_t(i)] = '0';
      } else {
        ++frac[size_t(i)];
        break;
      }
    }
    if (i < 0) {
      int j = int(intPart.size()) - 1;
      for (; j >= 0; --j) {
        if (intPart[size_t(j)] == '9') {
          intPart[size_t(j)] = '0';
        } else {
          ++intPart[size_t(j)];
          break;
        }
      }
      if (j < 0) intPart.insert(0, 1, '1');
    }
  }
  const bool zero = std::all_of(intPart.begin(), intPart.end(), [](char c) { return c == '0'; }) &&
                    std::all_of(frac.begin(), frac.end(), [](char c) { return c == '0'; });
  std::string out = Signed(negative && !zero, GroupThousands(intPart));
  if (decimals > 0) out += "." + frac;
  return out;
}

}  // namespace zb

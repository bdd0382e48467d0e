/*
 * Holds one style object shared by all callers, and the colour arithmetic for hover, press and
 * focus looks.
 */
#include "engine/ui/UiStyle.h"

#include <algorithm>
#include <cmath>

namespace zb {

UiStyle& UiStyle::Default() {
  static UiStyle s;
  return s;
}

Color UiStyle::Tint(const Color& c, float amount) {
  if (amount >= 0) return {c.r + (1 - c.r) * amount, c.g + (1 - c.g) * amount, c.b + (1 - c.b) * amount, c.a};
  // An amount of -0.22 multiplies each channel by 0.78; -1 gives black.
  float k = 1 + amount;
  return {c.r * k, c.g * k, c.b * k, c.a};
}

float UiStyle::Contrast(const Color& a, const Color& b) {
  auto lin = [](float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); };
  auto lum = [&](const Color& c) { return 0.2126f * lin(c.r) + 0.7152f * lin(c.g) + 0.0722f * lin(c.b); };
  float la = lum(a), lb = lum(b);
  // The 0.05 terms keep the ratio finite when one colour is black.
  return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

Color UiStyle::FocusRing(const Color& face) const {
  Color white{1, 1, 1, 1};
  return Contrast(Text, face) >= Contrast(white, face) ? Text : white;
}

}  // namespace zb

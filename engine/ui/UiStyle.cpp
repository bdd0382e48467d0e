#include "engine/ui/UiStyle.h"

namespace zb {

UiStyle& UiStyle::Default() {
  static UiStyle s;
  return s;
}

Color UiStyle::Tint(const Color& c, float amount) {
  if (amount >= 0) return {c.r + (1 - c.r) * amount, c.g + (1 - c.g) * amount, c.b + (1 - c.b) * amount, c.a};
  float k = 1 + amount;
  return {c.r * k, c.g * k, c.b * k, c.a};
}

}  // namespace zb

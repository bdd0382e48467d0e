#pragma once
// A screen rectangle in pixels. UI coordinates follow the cameras' screen
// points: origin at the bottom-left corner, +y up.

#include <algorithm>

#include "engine/core/Math.h"

namespace zb {

struct UiRect {
  float x = 0, y = 0, w = 0, h = 0;
  float xMax() const { return x + w; }
  float yMax() const { return y + h; }
  Vector2 Center() const { return {x + w * 0.5f, y + h * 0.5f}; }
  bool Contains(const Vector2& p) const { return p.x >= x && p.x < x + w && p.y >= y && p.y < y + h; }
  UiRect Intersect(const UiRect& o) const {
    float x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    float x1 = std::min(xMax(), o.xMax()), y1 = std::min(yMax(), o.yMax());
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
  }
  bool operator==(const UiRect&) const = default;
};

}  // namespace zb

#include "engine/input/TouchLayout.h"

#include <algorithm>
#include <cmath>

namespace zb {

TouchScreen TouchScreen::FromWindow(Vector2 points, Vector2 pixels, float pixelDpi) {
  TouchScreen s;
  s.size = pixels.x > 0 && pixels.y > 0 ? pixels : points;
  const float pixelsPerPoint = points.x > 0 && pixels.x > 0 ? pixels.x / points.x : 1.0f;
  const float dpi = pixelDpi > 0 ? pixelDpi : kFallbackPointsPerInch * pixelsPerPoint;
  s.unitsPerMm = dpi / 25.4f;
  return s;
}

TouchLayout TouchLayout::Compute(Vector2 screen, float unitsPerMm, float stickRadiusMm, float buttonDiameterMm) {
  TouchLayout l;
  l.screen = screen;
  l.unitsPerMm = unitsPerMm > 0 ? unitsPerMm : 1.0f;
  const float mm = l.unitsPerMm;
  l.stickRadius = std::max(stickRadiusMm, kMinTargetMm) * mm;
  l.buttonRadius = 0.5f * std::max(buttonDiameterMm, kMinTargetMm) * mm;
  l.buttonHitRadius = l.buttonRadius * 1.3f;

  // Thumb-reach margins from the bottom corners.
  const float margin = 6.0f * mm;
  l.stickRestCentre = {margin + l.stickRadius, screen.y - margin - l.stickRadius};
  l.action1Centre = {screen.x - margin - l.buttonRadius, screen.y - margin - l.buttonRadius};
  // Up and to the left of Action1, leaving a gap of a third of a button so a
  // thumb resting between them hits neither by accident.
  const float apart = 2.0f * l.buttonRadius + l.buttonRadius * 0.66f;
  l.action2Centre = {l.action1Centre.x - apart * 0.80f, l.action1Centre.y - apart * 0.60f};
  return l;
}

int TouchLayout::HitButton(Vector2 p) const {
  float d1 = (p - action1Centre).Magnitude();
  float d2 = (p - action2Centre).Magnitude();
  // The hit circles may overlap a little; the nearer centre wins.
  if (d1 <= buttonHitRadius && d1 <= d2) return 1;
  if (d2 <= buttonHitRadius) return 2;
  return 0;
}

Vector2 TouchLayout::StickValue(Vector2 origin, Vector2 current, float radius) {
  if (radius <= 0) return {};
  Vector2 d = (current - origin) * (1.0f / radius);
  d.y = -d.y;  // screen y grows downwards; forward is up the screen
  float len = d.Magnitude();
  if (len > 1.0f) d = d * (1.0f / len);
  return {std::clamp(d.x, -1.0f, 1.0f), std::clamp(d.y, -1.0f, 1.0f)};
}

}  // namespace zb

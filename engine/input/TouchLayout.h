#pragma once
// Where the on-screen controls sit, in window units (the units of touch and
// UI coordinates; the window's points, which are pixels without high-DPI
// scaling). Pure geometry, so it is easy to test and to draw.
//
//   left half: a floating stick that appears where the thumb lands
//   right side: "Action1" (bottom-right) and "Action2" (up and left of it)

#include "engine/core/Math.h"

namespace zb {

struct TouchLayout {
  /// The smallest comfortable thumb target, millimetres.
  static constexpr float kMinTargetMm = 8.0f;

  Vector2 screen;             ///< window size, units
  float unitsPerMm = 1.0f;    ///< window units per millimetre on the glass
  float stickRadius = 0;      ///< knob travel for a full deflection, units
  Vector2 stickRestCentre;    ///< where the idle stick is drawn, units
  Vector2 action1Centre;      ///< units
  Vector2 action2Centre;      ///< units
  float buttonRadius = 0;     ///< drawn radius, units
  float buttonHitRadius = 0;  ///< touch radius (a little larger than drawn), units

  /// stickRadiusMm and buttonDiameterMm are the designer sizes; a button is
  /// never smaller than kMinTargetMm.
  static TouchLayout Compute(Vector2 screen, float unitsPerMm, float stickRadiusMm = 12.0f,
                             float buttonDiameterMm = 14.0f);

  /// Touches here drive the stick.
  bool InStickZone(Vector2 p) const { return p.x < screen.x * 0.5f; }
  /// 1 for "Action1", 2 for "Action2", 0 when the point hits neither.
  int HitButton(Vector2 p) const;

  /// Stick value for a thumb that landed at `origin` and is now at `current`:
  /// x right positive, y forward (up the screen) positive, each in [-1, 1],
  /// length at most 1.
  static Vector2 StickValue(Vector2 origin, Vector2 current, float radius);
};

}  // namespace zb

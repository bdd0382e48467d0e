#pragma once
// Where the on-screen controls sit, in screen units: the drawable's pixels,
// the space the UI lays out and draws in (on a high-DPI screen or a browser
// with a device pixel ratio above 1 there are several pixels to a window
// point). Pure geometry, so it is easy to test and to draw.
//
//   left half: a floating stick that appears where the thumb lands
//   right side: "Action1" (bottom-right) and "Action2" (up and left of it)

#include "engine/core/Math.h"

namespace zb {

/// The touch screen in the units the layout uses: the drawable's size in
/// pixels and the pixels per millimetre on the glass.
struct TouchScreen {
  Vector2 size;
  float unitsPerMm = 0;

  /// Points per inch assumed where the display reports no DPI (Android's
  /// baseline; a phone's point is about 1/160 inch).
  static constexpr float kFallbackPointsPerInch = 160.0f;

  /// From the window's size in points, its drawable size in pixels and the
  /// display's DPI in pixels as the video layer reports it (0 or less: not
  /// known). A browser reports 96 per CSS pixel times the device pixel
  /// ratio, so targets keep their size in CSS pixels at any ratio.
  static TouchScreen FromWindow(Vector2 points, Vector2 pixels, float pixelDpi);
};

struct TouchLayout {
  /// The smallest comfortable thumb target, millimetres.
  static constexpr float kMinTargetMm = 8.0f;

  Vector2 screen;             ///< drawable size, units (pixels)
  float unitsPerMm = 1.0f;    ///< units per millimetre on the glass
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

#pragma once
// The shared look: a warm, friendly palette and big rounded shapes sized for
// thumbs. Sizes are reference pixels (scaled by the canvas).

#include "engine/core/Math.h"

namespace zb {

struct UiStyle {
  Color Primary = Color::Hex(0xf28c3a);    ///< buttons: warm orange
  Color Secondary = Color::Hex(0x4fb3a9);  ///< toggles on, slider fill: teal
  Color Panel = Color::Hex(0xfff6e8);      ///< panels and fields: cream
  Color PanelEdge = Color::Hex(0xe9d6b8);
  Color Track = Color::Hex(0xead9c1);  ///< slider tracks, toggle off
  Color Text = Color::Hex(0x4a3b35);   ///< dark warm brown
  Color TextOnPrimary = Color::Hex(0xffffff);
  Color Placeholder = Color::Hex(0xa8978a);
  Color Disabled = Color::Hex(0xc9c0b6);
  Color Shadow{0.25f, 0.15f, 0.08f, 0.28f};   ///< drop shadows under buttons
  Color Overlay{0.15f, 0.10f, 0.08f, 0.45f};  ///< dims the screen behind dialogs
  float CornerRadius = 22;                    ///< buttons and panels
  float ShadowOffset = 6;                     ///< how far a raised button stands up
  float FontSize = 36;                        ///< default label size
  float Padding = 18;

  static UiStyle& Default();
  /// Lighter for hover, darker for pressed: scales towards white or black.
  static Color Tint(const Color& c, float amount);
  /// Contrast ratio of two opaque colours by their relative luminance (1..21).
  static float Contrast(const Color& a, const Color& b);
  /// The keyboard/pad highlight ring for a widget of face `face`: the dark
  /// text colour or white, whichever stands out more (at least 3:1).
  Color FocusRing(const Color& face) const;
  float FocusRingWidth = 6;  ///< reference pixels
};

}  // namespace zb

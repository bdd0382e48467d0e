#pragma once
// Text on a canvas: plain or with rich-text colour tags (<color=#ff0000>..</color>,
// <b>, <size>), word-wrapped inside the rectangle, aligned 3 x 3.
//
//   {"type": "Label", "Text": "Play", "FontSize": 48, "Color": "#ffffff", "Alignment": 4}

#include <string>

#include "engine/core/Math.h"
#include "engine/ui/UiPainter.h"
#include "engine/ui/Widget.h"

namespace zb {

class Label final : public Widget {
  ZB_COMPONENT(Label)

 public:
  std::string Text;                        ///< UTF-8, "\n" breaks lines
  float FontSize = 36;                     ///< reference pixels
  zb::Color Color = Color::Hex(0x4a3b35);  ///< default text colour
  int Alignment = 4;                       ///< 0 upper-left, 1 upper-centre, 2 upper-right, 3..5 middle, 6..8 lower
  bool RichText = true;                    ///< understand colour tags
  bool WordWrap = true;
  bool Bold = false;
  float MinFontSize =
      -1;            ///< reference pixels it may shrink to before wrapping; -1 = 70 % of FontSize, 0 = never shrinks
  int MaxLines = 0;  ///< lines shown, the last ending in an ellipsis when more follow; 0 = all

  const std::string& text() const { return Text; }
  void SetText(std::string t) { Text = std::move(t); }
  float fontSize() const { return FontSize; }
  void SetFontSize(float s) { FontSize = s; }
  /// What the label fits its rectangle with, at canvas scale `scale`.
  LabelFit Fit(float scale) const;

  void Draw(UiPainter& p, const WidgetState& s) override;
  void Reflect(FieldVisitor& v) override;
};

}  // namespace zb

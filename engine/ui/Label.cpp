/*
 * Passes a label's text and style to the painter, scaling its font sizes from reference pixels to
 * screen pixels.
 */
#include "engine/ui/Label.h"

#include "engine/ui/UiPainter.h"

namespace zb {

LabelFit Label::Fit(float scale) const {
  LabelFit f;
  // Any negative MinFontSize selects 70 % of FontSize: 36 at scale 2 gives 25.2 * 2 = 50.4 pixels.
  f.minSize = (MinFontSize < 0 ? FontSize * 0.7f : MinFontSize) * scale;
  f.maxLines = MaxLines;
  return f;
}

void Label::Draw(UiPainter& p, const WidgetState&) {
  p.Label(ScreenRect(), Text, FontSize * p.scale, Color, Alignment, RichText, WordWrap, Bold, Fit(p.scale));
}

void Label::Reflect(FieldVisitor& v) {
  v.Field("Text", Text);
  v.Field("FontSize", FontSize);
  v.Field("Color", Color);
  v.Field("Alignment", Alignment);
  v.Field("RichText", RichText);
  v.Field("WordWrap", WordWrap);
  v.Field("Bold", Bold);
  v.Field("MinFontSize", MinFontSize);
  v.Field("MaxLines", MaxLines);
}

}  // namespace zb

#include "engine/ui/Label.h"

#include "engine/ui/UiPainter.h"

namespace zb {

void Label::Draw(UiPainter& p, const WidgetState&) {
  p.Label(ScreenRect(), Text, FontSize * p.scale, Color, Alignment, RichText, WordWrap, Bold);
}

void Label::Reflect(FieldVisitor& v) {
  v.Field("Text", Text);
  v.Field("FontSize", FontSize);
  v.Field("Color", Color);
  v.Field("Alignment", Alignment);
  v.Field("RichText", RichText);
  v.Field("WordWrap", WordWrap);
  v.Field("Bold", Bold);
}

}  // namespace zb

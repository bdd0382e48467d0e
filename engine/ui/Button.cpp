/*
 * Draws a raised button and turns clicks into OnClick. Both a pointer click and a call from code
 * go through Press, so the Interactable check sits in one place.
 */
#include "engine/ui/Button.h"

#include "engine/ui/UiPainter.h"
#include "engine/ui/UiStyle.h"

namespace zb {

Button::Button() : Color(UiStyle::Default().Primary) {}

void Button::Press() {
  if (Interactable) OnClick.Invoke(this, "");
}

void Button::HandleClick(Vector2) { Press(); }

void Button::Draw(UiPainter& p, const WidgetState& s) {
  const UiStyle& st = UiStyle::Default();
  UiRect r = ScreenRect();
  float radius = (CornerRadius >= 0 ? CornerRadius : st.CornerRadius) * p.scale;
  float lift = st.ShadowOffset * p.scale;
  zb::Color face = Color;
  // Disabled wins over pressed and hovered; it takes the style's grey levels but keeps the alpha
  // of Color.
  if (!s.interactable)
    face = {st.Disabled.r, st.Disabled.g, st.Disabled.b, Color.a};
  else if (s.pressed)
    face = UiStyle::Tint(Color, -0.15f);
  else if (s.hovered)
    face = UiStyle::Tint(Color, 0.1f);
  // Raised look: a darker lip under the face; pressing pushes the face down onto it.
  bool down = s.pressed && s.interactable;
  UiRect shadow{r.x, r.y - lift * 0.6f, r.w, r.h};
  p.RoundedRect(shadow, st.Shadow, radius);
  p.RoundedRect(r, UiStyle::Tint(face, -0.22f), radius);
  // What is added to y is taken off the height, so the top edge stays put and the lip alone
  // changes: with lift 8 it shows 8 pixels at rest and 2 while pressed.
  UiRect faceRect{r.x, r.y + (down ? lift * 0.25f : lift), r.w, r.h - (down ? lift * 0.25f : lift)};
  p.RoundedRect(faceRect, face, radius);
  // A soft highlight along the top edge.
  UiRect gloss{faceRect.x + radius * 0.5f, faceRect.yMax() - faceRect.h * 0.28f, faceRect.w - radius,
               faceRect.h * 0.18f};
  p.RoundedRect(gloss, zb::Color{1, 1, 1, 0.16f}, gloss.h * 0.5f);
}

void Button::Reflect(FieldVisitor& v) {
  v.Field("Color", Color);
  v.Field("Interactable", Interactable);
  v.Field("CornerRadius", CornerRadius);
  v.Field("OnClick", OnClick.Bindings);
  v.Method("Press", &Button::Press);
}

}  // namespace zb

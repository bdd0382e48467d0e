/*
 * Flips a boolean on a click and draws it as a pill with a knob at one end. Clicks go through
 * SetIsOn, which stores the new state before it raises the event, so handlers that read the toggle
 * see the new value.
 */
#include "engine/ui/Toggle.h"

#include "engine/ui/UiPainter.h"
#include "engine/ui/UiStyle.h"

namespace zb {

Toggle::Toggle() : OnColor(UiStyle::Default().Secondary) {}

void Toggle::SetIsOn(bool on) {
  if (on == IsOn) return;
  IsOn = on;
  OnValueChanged.Invoke(this, IsOn ? "true" : "false", IsOn);
}

void Toggle::HandleClick(Vector2) {
  // Only clicks are blocked here; SetIsOn called from code or a binding still works on a disabled
  // toggle.
  if (Interactable) SetIsOn(!IsOn);
}

zb::Color Toggle::FaceColor() const { return IsOn ? OnColor : UiStyle::Default().Track; }

void Toggle::Draw(UiPainter& p, const WidgetState& s) {
  const UiStyle& st = UiStyle::Default();
  UiRect r = ScreenRect();
  // The switch sits at the left of the rectangle, as tall as the rectangle.
  float h = std::min(r.h, r.w * 0.5f);
  // The height is at most half the width, so the pill takes up to 90 % of the width.
  UiRect pill{r.x, r.y + (r.h - h) * 0.5f, h * 1.8f, h};
  zb::Color bg = IsOn ? OnColor : st.Track;
  // Disabled wins over hovered.
  if (!s.interactable)
    bg = st.Disabled;
  else if (s.hovered)
    bg = UiStyle::Tint(bg, 0.08f);
  p.RoundedRect(pill, bg, h * 0.5f);
  float knobR = h * 0.5f - 4 * p.scale;
  // The knob's centre stays half a height from its end: a 90 x 50 pill puts it at 25 when off and
  // 65 when on.
  float cx = IsOn ? pill.xMax() - h * 0.5f : pill.x + h * 0.5f;
  Vector2 c{cx, pill.y + h * 0.5f};
  p.Circle({c.x, c.y - 2 * p.scale}, knobR, st.Shadow);
  p.Circle(c, knobR, s.pressed ? UiStyle::Tint(st.Panel, -0.08f) : zb::Color{1, 1, 1, 1});
}

void Toggle::Reflect(FieldVisitor& v) {
  v.Field("IsOn", IsOn);
  v.Field("Interactable", Interactable);
  v.Field("OnColor", OnColor);
  v.Field("OnValueChanged", OnValueChanged.Bindings);
  v.Method("SetIsOn", &Toggle::SetIsOn);
}

}  // namespace zb

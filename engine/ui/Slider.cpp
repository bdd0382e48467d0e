/*
 * Maps a pointer position, key press or direct call to a value between two limits, and draws that
 * value as a track, fill and optional knob. Pointer and key input both go through SetValue, which
 * clamps and then raises the event only on a real change. Drawing and pointer input share the same
 * knob geometry, so the knob lands under the pointer; change both together.
 */
#include "engine/ui/Slider.h"

#include <fmt/format.h>
#include <cmath>

#include "engine/ui/UiPainter.h"
#include "engine/ui/UiStyle.h"

namespace zb {

Slider::Slider() : FillColor(UiStyle::Default().Secondary), TrackColor(UiStyle::Default().Track) {}

float Slider::Clamp(float v) const {
  // The limits may be given in reverse; std::clamp needs them ordered.
  float lo = std::min(MinValue, MaxValue), hi = std::max(MinValue, MaxValue);
  // NaN would pass through std::clamp unchanged, so it and the infinities become the lower limit.
  if (!std::isfinite(v)) v = lo;
  v = std::clamp(v, lo, hi);
  return WholeNumbers ? std::round(v) : v;
}

void Slider::SetValueWithoutNotify(float v) { Value = Clamp(v); }

void Slider::SetValue(float v) {
  float nv = Clamp(v);
  // This also ends the loop when a handler sets the same value again.
  if (nv == Value) return;
  Value = nv;
  OnValueChanged.Invoke(this, fmt::format("{}", Value), Value);
}

float Slider::NormalizedValue() const {
  // Equal limits would divide by zero, so they count as 0. Reversed limits still work: 10 to 0
  // with value 2.5 gives 0.75.
  return MaxValue != MinValue ? math::Saturate((Value - MinValue) / (MaxValue - MinValue)) : 0.0f;
}

void Slider::SetFromPointer(Vector2 pos) {
  const UiRect& r = ScreenRect();
  float knob = r.h * 0.5f;
  // The knob's centre travels between half a height from either end. At 200 x 40 the knob radius
  // is 20 and the travel 160, so a pointer 60 from the left gives 0.25.
  float t = r.w > 2 * knob ? (pos.x - r.x - knob) / (r.w - 2 * knob) : 0.0f;
  SetValue(MinValue + (MaxValue - MinValue) * math::Saturate(t));
}

void Slider::HandlePointerDown(Vector2 pos) { SetFromPointer(pos); }
void Slider::HandleDrag(Vector2 pos) { SetFromPointer(pos); }

void Slider::HandleKey(UiKey key) {
  float step = WholeNumbers ? 1.0f : (MaxValue - MinValue) * 0.05f;
  if (key == UiKey::Left) SetValue(Value - step);
  if (key == UiKey::Right) SetValue(Value + step);
}

void Slider::Draw(UiPainter& p, const WidgetState& s) {
  const UiStyle& st = UiStyle::Default();
  UiRect r = ScreenRect();
  float trackH = ShowHandle ? r.h * 0.38f : r.h;
  UiRect track{r.x, r.y + (r.h - trackH) * 0.5f, r.w, trackH};
  p.RoundedRect(track, TrackColor, trackH * 0.5f);
  float t = NormalizedValue();
  zb::Color fill = s.interactable || !ShowHandle ? FillColor : st.Disabled;
  if (t > 0) {
    UiRect f = track;
    // At least as wide as the track is tall, so the rounded ends keep their shape at small values.
    f.w = std::max(trackH, track.w * t);
    p.RoundedRect(f, fill, trackH * 0.5f);
  }
  if (ShowHandle) {
    float knob = r.h * 0.5f;
    Vector2 c{r.x + knob + (r.w - 2 * knob) * t, r.y + r.h * 0.5f};
    p.Circle({c.x, c.y - 2 * p.scale}, knob, st.Shadow);
    p.Circle(c, knob, s.pressed ? UiStyle::Tint(st.Panel, -0.08f) : st.Panel);
    p.Circle(c, knob * 0.45f, fill);
  }
}

void Slider::Reflect(FieldVisitor& v) {
  v.Field("MinValue", MinValue);
  v.Field("MaxValue", MaxValue);
  v.Field("Value", Value);
  v.Field("WholeNumbers", WholeNumbers);
  v.Field("Interactable", Interactable);
  v.Field("ShowHandle", ShowHandle);
  v.Field("FillColor", FillColor);
  v.Field("TrackColor", TrackColor);
  v.Field("OnValueChanged", OnValueChanged.Bindings);
  v.Method("SetValue", &Slider::SetValue);
}

}  // namespace zb

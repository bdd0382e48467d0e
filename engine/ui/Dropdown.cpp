#include "engine/ui/Dropdown.h"

#include "engine/platform/Display.h"
#include "engine/ui/UiPainter.h"
#include "engine/ui/UiStyle.h"

namespace zb {

void Dropdown::SetValueWithoutNotify(int index) {
  Value = Options.empty() ? 0 : std::clamp(index, 0, static_cast<int>(Options.size()) - 1);
}

void Dropdown::SetValue(int index) {
  int old = Value;
  SetValueWithoutNotify(index);
  if (Value != old) OnValueChanged.Invoke(this, std::to_string(Value), Value);
}

std::string Dropdown::captionText() const {
  if (Value < 0 || Value >= static_cast<int>(Options.size())) return {};
  return Options[static_cast<size_t>(Value)];
}

UiRect Dropdown::OptionRect(int i) const {
  const UiRect& r = ScreenRect();
  // Below the box, or above it when the list would leave the screen.
  float rowH = r.h;
  float listH = rowH * static_cast<float>(Options.size());
  bool below = r.y - listH >= 0 || r.yMax() + listH > static_cast<float>(Display::Height());
  float top = below ? r.y : r.yMax() + listH;
  return {r.x, top - rowH * static_cast<float>(i + 1), r.w, rowH};
}

bool Dropdown::PopupContains(Vector2 pos) const {
  for (int i = 0; i < static_cast<int>(Options.size()); ++i)
    if (OptionRect(i).Contains(pos)) return true;
  return false;
}

void Dropdown::HandleClick(Vector2) {
  if (m_open) m_open = false;
  else Open();
}

void Dropdown::HandlePopupClick(Vector2 pos) {
  for (int i = 0; i < static_cast<int>(Options.size()); ++i)
    if (OptionRect(i).Contains(pos)) {
      m_open = false;
      SetValue(i);
      return;
    }
}

void Dropdown::Draw(UiPainter& p, const WidgetState& s) {
  const UiStyle& st = UiStyle::Default();
  UiRect r = ScreenRect();
  float radius = st.CornerRadius * p.scale * 0.7f;
  p.RoundedRect({r.x, r.y - 3 * p.scale, r.w, r.h}, st.Shadow, radius);
  zb::Color bg = !s.interactable ? st.Disabled : s.hovered ? UiStyle::Tint(st.Panel, -0.03f) : st.Panel;
  p.RoundedRect(r, bg, radius);
  p.RoundedRectOutline(r, st.PanelEdge, radius, 2 * p.scale);
  float pad = st.Padding * p.scale;
  p.Label({r.x + pad, r.y, r.w - pad * 2 - r.h * 0.5f, r.h}, captionText(), FontSize * p.scale, st.Text, 3, false, false,
          false);
  // Chevron pointing down (up while open).
  float cx = r.xMax() - pad - r.h * 0.18f, cy = r.y + r.h * 0.5f, k = r.h * 0.14f;
  if (m_open) p.Triangle({cx - k, cy - k * 0.6f}, {cx + k, cy - k * 0.6f}, {cx, cy + k * 0.6f}, st.Primary);
  else p.Triangle({cx - k, cy + k * 0.6f}, {cx, cy - k * 0.6f}, {cx + k, cy + k * 0.6f}, st.Primary);
}

void Dropdown::DrawPopup(UiPainter& p) {
  const UiStyle& st = UiStyle::Default();
  if (Options.empty()) return;
  UiRect first = OptionRect(0), last = OptionRect(static_cast<int>(Options.size()) - 1);
  UiRect all{first.x, std::min(first.y, last.y), first.w, std::abs(first.yMax() - last.y)};
  all.h = first.h * static_cast<float>(Options.size());
  float radius = st.CornerRadius * p.scale * 0.7f;
  p.RoundedRect({all.x, all.y - 5 * p.scale, all.w, all.h}, st.Shadow, radius);
  p.RoundedRect(all, zb::Color{1, 1, 1, 1}, radius);
  float pad = st.Padding * p.scale;
  for (int i = 0; i < static_cast<int>(Options.size()); ++i) {
    UiRect o = OptionRect(i);
    if (i == Value) p.RoundedRect({o.x + 4 * p.scale, o.y + 3 * p.scale, o.w - 8 * p.scale, o.h - 6 * p.scale},
                                  UiStyle::Tint(st.Secondary, 0.7f), radius * 0.7f);
    p.Label({o.x + pad, o.y, o.w - pad * 2, o.h}, Options[static_cast<size_t>(i)], FontSize * p.scale, st.Text, 3, false,
            false, i == Value);
  }
  p.RoundedRectOutline(all, st.PanelEdge, radius, 2 * p.scale);
}

void Dropdown::Reflect(FieldVisitor& v) {
  v.Field("Options", Options);
  v.Field("Value", Value);
  v.Field("Interactable", Interactable);
  v.Field("FontSize", FontSize);
  v.Field("OnValueChanged", OnValueChanged.Bindings);
  v.Method("SetValue", &Dropdown::SetValue);
}

}  // namespace zb

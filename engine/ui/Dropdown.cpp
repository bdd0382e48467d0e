/*
 * Runs a selection box with a scrolling popup list. Opening marks the selected row and scrolls it
 * into view; keys and the wheel then move the mark and the window of rows starting at m_first, and
 * Return or a click commits through SetValue. Drawing and hit testing both take row positions from
 * OptionRect, so they agree on scrolling and direction. Screen y grows upward throughout.
 */
#include "engine/ui/Dropdown.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/Display.h"
#include "engine/ui/UiPainter.h"
#include "engine/ui/UiStyle.h"

namespace zb {

// Out-of-range indices go to the nearest option: with 3 options, 7 becomes 2 and -1 becomes 0.
void Dropdown::SetValueWithoutNotify(int index) {
  Value = Options.empty() ? 0 : std::clamp(index, 0, static_cast<int>(Options.size()) - 1);
}

void Dropdown::SetValue(int index) {
  int old = Value;
  SetValueWithoutNotify(index);
  // Compared after clamping, so asking for an index past the end while the last option is selected
  // raises nothing.
  if (Value != old) OnValueChanged.Invoke(this, std::to_string(Value), Value);
}

std::string Dropdown::captionText() const {
  // Value is a public field that can be set without the clamp, so the range is checked again here.
  if (Value < 0 || Value >= static_cast<int>(Options.size())) return {};
  return Options[static_cast<size_t>(Value)];
}

// Opens up when the full list does not fit below and there is more room above. A box at y = 100,
// 50 high, with 5 options needs 250 pixels but has 100 below; on a 1080 screen 930 lie above, so
// it opens up.
bool Dropdown::OpensUpward() const {
  const UiRect& r = ScreenRect();
  float below = r.y, above = static_cast<float>(Display::Height()) - r.yMax();
  float listH = r.h * static_cast<float>(Options.size());
  return below < listH && above > below;
}

int Dropdown::VisibleRows() const {
  const UiRect& r = ScreenRect();
  if (Options.empty() || r.h <= 0) return 0;
  float room = OpensUpward() ? static_cast<float>(Display::Height()) - r.yMax() : r.y;
  int fit = static_cast<int>(room / r.h);
  // At least one row shows even when the room is less than a row high.
  return std::clamp(fit, 1, static_cast<int>(Options.size()));
}

UiRect Dropdown::OptionRect(int i) const {
  const UiRect& r = ScreenRect();
  int row = i - m_first;
  if (row < 0 || row >= VisibleRows()) return {};
  float rowH = r.h;
  // Row 0 is at the top in both directions, so options read in the same order. Opening up, the
  // last visible row rests on the box; opening down, the first one hangs from it.
  if (OpensUpward()) return {r.x, r.yMax() + rowH * static_cast<float>(VisibleRows() - 1 - row), r.w, rowH};
  return {r.x, r.y - rowH * static_cast<float>(row + 1), r.w, rowH};
}

// Marks a row and scrolls no further than needed to show it. With 10 options, 4 visible and
// m_first = 0, marking row 6 sets m_first to 3, showing rows 3 to 6.
void Dropdown::ScrollTo(int row) {
  int rows = VisibleRows(), n = static_cast<int>(Options.size());
  m_marked = std::clamp(row, 0, std::max(0, n - 1));
  if (m_marked < m_first) m_first = m_marked;
  if (m_marked >= m_first + rows) m_first = m_marked - rows + 1;
  m_first = std::clamp(m_first, 0, std::max(0, n - rows));
}

void Dropdown::Open() {
  m_open = Interactable && !Options.empty();
  // Starting from the top makes the opening position depend on Value alone, not on where the list
  // was last scrolled.
  m_first = 0;
  if (m_open) ScrollTo(Value);
}

bool Dropdown::PopupContains(Vector2 pos) const {
  for (int i = 0; i < static_cast<int>(Options.size()); ++i)
    if (OptionRect(i).Contains(pos)) return true;
  return false;
}

void Dropdown::HandleClick(Vector2) {
  if (m_open)
    m_open = false;
  else
    Open();
}

bool Dropdown::HandlePopupScroll(float steps) {
  if (!m_open) return false;
  int n = static_cast<int>(Options.size()), rows = VisibleRows();
  // Wheel up shows the options above.
  int delta = steps > 0 ? -std::max(1, static_cast<int>(steps)) : std::max(1, static_cast<int>(-steps));
  m_first = std::clamp(m_first + delta, 0, std::max(0, n - rows));
  // The mark is pulled along to stay within the visible rows, so Return cannot pick a row scrolled
  // out of sight.
  m_marked = std::clamp(m_marked, m_first, m_first + rows - 1);
  return true;
}

// Returns true for the keys it handles while open. ScrollTo clamps, so Up on the first row and
// Down on the last stay there instead of wrapping round.
bool Dropdown::HandlePopupKey(UiKey key) {
  if (!m_open) return false;
  int n = static_cast<int>(Options.size());
  switch (key) {
    case UiKey::Up: ScrollTo(m_marked - 1); break;
    case UiKey::Down: ScrollTo(m_marked + 1); break;
    case UiKey::Home: ScrollTo(0); break;
    case UiKey::End: ScrollTo(n - 1); break;
    case UiKey::Return:
      // Closed before SetValue, so handlers of OnValueChanged find the list shut and may reopen
      // it.
      m_open = false;
      SetValue(m_marked);
      break;
    case UiKey::Escape: m_open = false; break;
    default: return false;
  }
  return true;
}

// A position on no visible option changes nothing and leaves the list open.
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
  // The width leaves half the box height free on the right for the chevron.
  p.Label({r.x + pad, r.y, r.w - pad * 2 - r.h * 0.5f, r.h}, captionText(), FontSize * p.scale, st.Text, 3, false,
          false, false);
  // Chevron pointing down (up while open).
  float cx = r.xMax() - pad - r.h * 0.18f, cy = r.y + r.h * 0.5f, k = r.h * 0.14f;
  if (m_open)
    p.Triangle({cx - k, cy - k * 0.6f}, {cx + k, cy - k * 0.6f}, {cx, cy + k * 0.6f}, st.Primary);
  else
    p.Triangle({cx - k, cy + k * 0.6f}, {cx, cy - k * 0.6f}, {cx + k, cy + k * 0.6f}, st.Primary);
}

void Dropdown::DrawPopup(UiPainter& p) {
  const UiStyle& st = UiStyle::Default();
  if (Options.empty()) return;
  const int rows = VisibleRows();
  UiRect first = OptionRect(m_first), last = OptionRect(m_first + rows - 1);
  // The lower of the two rows gives the bottom edge, as y is a rectangle's bottom.
  UiRect all{first.x, std::min(first.y, last.y), first.w, first.h * static_cast<float>(rows)};
  float radius = st.CornerRadius * p.scale * 0.7f;
  p.RoundedRect({all.x, all.y - 5 * p.scale, all.w, all.h}, st.Shadow, radius);
  p.RoundedRect(all, zb::Color{1, 1, 1, 1}, radius);
  float pad = st.Padding * p.scale;
  for (int i = m_first; i < m_first + rows; ++i) {
    UiRect o = OptionRect(i);
    if (i == Value)
      p.RoundedRect({o.x + 4 * p.scale, o.y + 3 * p.scale, o.w - 8 * p.scale, o.h - 6 * p.scale},
                    UiStyle::Tint(st.Secondary, 0.7f), radius * 0.7f);
    // The selected row already has a fill, so the outline appears once the mark has moved off it.
    if (i == m_marked && i != Value)
      p.RoundedRectOutline({o.x + 4 * p.scale, o.y + 3 * p.scale, o.w - 8 * p.scale, o.h - 6 * p.scale}, st.Text,
                           radius * 0.7f, 3 * p.scale);
    p.Label({o.x + pad, o.y, o.w - pad * 2, o.h}, Options[static_cast<size_t>(i)], FontSize * p.scale, st.Text, 3,
            false, false, i == Value);
  }
  p.RoundedRectOutline(all, st.PanelEdge, radius, 2 * p.scale);
  // More above or below: a small chevron at that edge.
  float cx = all.xMax() - pad, k = first.h * 0.12f;
  if (m_first > 0)
    p.Triangle({cx - k, all.yMax() - k * 1.6f}, {cx + k, all.yMax() - k * 1.6f}, {cx, all.yMax() - k * 0.4f},
               st.Primary);
  // Options remain below the window: with 10 options and 4 rows this holds until m_first reaches
  // 6.
  if (m_first + rows < static_cast<int>(Options.size()))
    p.Triangle({cx - k, all.y + k * 1.6f}, {cx, all.y + k * 0.4f}, {cx + k, all.y + k * 1.6f}, st.Primary);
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

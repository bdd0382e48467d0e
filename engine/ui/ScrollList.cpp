/*
 * Keeps a list's scroll position within its content and draws the background and scroll thumb.
 * SetContentHeight must run after a layout, because the drag, the wheel and the thumb all rely on
 * the limit it stores. Positions are in reference pixels and grow downwards, while pointer
 * positions are screen pixels with y up.
 */
#include "engine/ui/ScrollList.h"

#include "engine/ui/UiPainter.h"
#include "engine/ui/UiStyle.h"

namespace zb {

void ScrollList::SetContentHeight(float h, float viewHeight) {
  m_contentHeight = h;
  m_maxScroll = std::max(0.0f, h - viewHeight);
  // Shrinking content pulls the position back, so the view never stays past the new end.
  ScrollPosition = std::clamp(ScrollPosition, 0.0f, m_maxScroll);
}

void ScrollList::HandlePointerDown(Vector2 pos) {
  m_dragStartY = pos.y;
  m_dragStartScroll = ScrollPosition;
}

void ScrollList::HandleDrag(Vector2 pos) {
  // Dragging up (y grows) moves the content up: further down the list.
  float s = Scale() > 0 ? Scale() : 1.0f;
  // Measured from the press, not the last move, so clamping at an end adds no drift.
  ScrollPosition = std::clamp(m_dragStartScroll + (pos.y - m_dragStartY) / s, 0.0f, m_maxScroll);
}

bool ScrollList::HandleScroll(float steps) {
  float before = ScrollPosition;
  ScrollPosition = std::clamp(ScrollPosition - steps * 60.0f, 0.0f, m_maxScroll);
  // False when already at the end or when nothing overflows.
  return ScrollPosition != before;
}

void ScrollList::Draw(UiPainter& p, const WidgetState&) {
  const UiStyle& st = UiStyle::Default();
  UiRect r = ScreenRect();
  if (Color.a > 0) p.RoundedRect(r, Color, st.CornerRadius * p.scale * 0.7f);
  if (m_maxScroll > 0) {
    // A slim thumb on the right shows where the view is.
    float viewH = r.h / p.scale;
    // A 300 pixel view of 1200 at scale 1 gives a 75 pixel thumb.
    float thumbH = std::max(30.0f * p.scale, r.h * viewH / std::max(viewH, m_contentHeight));
    float t = m_maxScroll > 0 ? ScrollPosition / m_maxScroll : 0;
    UiRect thumb{r.xMax() - 10 * p.scale, r.yMax() - thumbH - (r.h - thumbH) * t, 6 * p.scale, thumbH};
    p.RoundedRect(thumb, zb::Color{st.Text.r, st.Text.g, st.Text.b, 0.35f}, 3 * p.scale);
  }
}

void ScrollList::Reflect(FieldVisitor& v) {
  v.Field("Spacing", Spacing);
  v.Field("Padding", Padding);
  v.Field("Color", Color);
  v.Field("ScrollPosition", ScrollPosition);
}

}  // namespace zb

#pragma once
// A vertical list: its child objects stack from the top, each as tall as its
// RectTransform's SizeDelta.y (reference pixels) and as wide as the list; the
// content scrolls with the wheel or a drag and is clipped to the list.
//
//   {"type": "ScrollList", "Spacing": 12, "Padding": 16}

#include "engine/core/Math.h"
#include "engine/ui/Widget.h"

namespace zb {

class ScrollList final : public Widget {
  ZB_COMPONENT(ScrollList)

 public:
  float Spacing = 10;           ///< reference pixels between rows
  float Padding = 12;           ///< reference pixels around the content
  zb::Color Color{1, 1, 1, 0};  ///< background (transparent by default)
  float ScrollPosition = 0;     ///< reference pixels scrolled down from the top

  /// Height of all rows with spacing and padding, reference pixels.
  float ContentHeight() const { return m_contentHeight; }
  /// Largest ScrollPosition for the last layout.
  float MaxScroll() const { return m_maxScroll; }
  /// UiSystem: records the content height and clamps the scroll.
  void SetContentHeight(float h, float viewHeight);

  bool IsRaycastTarget() const override { return true; }
  bool IsSelectable() const override { return true; }
  void HandlePointerDown(Vector2 pos) override;
  void HandleDrag(Vector2 pos) override;
  bool HandleScroll(float steps) override;
  void Draw(UiPainter& p, const WidgetState& s) override;
  void Reflect(FieldVisitor& v) override;

 private:
  float m_contentHeight = 0, m_maxScroll = 0;
  float m_dragStartY = 0, m_dragStartScroll = 0;
};

}  // namespace zb

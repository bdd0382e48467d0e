#pragma once
// Where a UI object sits inside its parent's rectangle. Anchors are fractions
// of the parent (0,0 bottom-left, 1,1 top-right); equal anchors pin a point,
// different ones stretch. Position and size are in the canvas's reference
// pixels (scaled to the screen by the canvas).
//
//   {"type": "RectTransform", "AnchorMin": [0.5, 0], "AnchorMax": [0.5, 0],
//    "Pivot": [0.5, 0], "AnchoredPosition": [0, 40], "SizeDelta": [420, 120]}

#include "engine/core/ComponentLookup.h"
#include "engine/ui/UiRect.h"

namespace zb {

class RectTransform final : public Component {
  ZB_COMPONENT(RectTransform)

 public:
  Vector2 AnchorMin{0.5f, 0.5f};   ///< 0..1 of the parent rectangle
  Vector2 AnchorMax{0.5f, 0.5f};   ///< 0..1 of the parent rectangle
  Vector2 Pivot{0.5f, 0.5f};       ///< 0..1 of this rectangle; the point AnchoredPosition places
  Vector2 AnchoredPosition{0, 0};  ///< reference pixels from the anchors to the pivot
  Vector2 SizeDelta{100, 100};     ///< reference pixels: the size, or the growth beyond stretched anchors

  /// This rectangle inside `parent` (pixels) at canvas scale `scale`.
  UiRect Compute(const UiRect& parent, float scale) const;
  /// The screen rectangle from the last UI frame (pixels, bottom-left origin).
  const UiRect& ScreenRect() const { return m_screenRect; }
  void SetScreenRect(const UiRect& r) { m_screenRect = r; }

  /// Pins to one anchor point with a fixed size (convenience for code-built UI).
  void Place(Vector2 anchor, Vector2 pivot, Vector2 position, Vector2 size);
  /// Fills the parent with the given insets in reference pixels.
  void Stretch(float left = 0, float bottom = 0, float right = 0, float top = 0);

  void Reflect(FieldVisitor& v) override;

 private:
  UiRect m_screenRect;
};

}  // namespace zb

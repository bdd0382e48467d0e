/*
 * Turns anchors, pivot, offset and size into a pixel rectangle inside the parent, with y growing
 * upwards. Place and Stretch only fill in those fields; Compute does the arithmetic from them.
 */
#include "engine/ui/RectTransform.h"

namespace zb {

UiRect RectTransform::Compute(const UiRect& p, float s) const {
  float ax0 = p.x + p.w * AnchorMin.x, ay0 = p.y + p.h * AnchorMin.y;
  float ax1 = p.x + p.w * AnchorMax.x, ay1 = p.y + p.h * AnchorMax.y;
  // With equal anchors the first term is zero and SizeDelta alone is the size.
  float w = (ax1 - ax0) + SizeDelta.x * s;
  float h = (ay1 - ay0) + SizeDelta.y * s;
  // The pivot sits at the anchors' reference point plus the offset.
  float refX = ax0 + (ax1 - ax0) * Pivot.x, refY = ay0 + (ay1 - ay0) * Pivot.y;
  float px = refX + AnchoredPosition.x * s, py = refY + AnchoredPosition.y * s;
  // The corner uses the unclamped size; only the returned size is kept from going negative.
  return {px - w * Pivot.x, py - h * Pivot.y, std::max(0.0f, w), std::max(0.0f, h)};
}

void RectTransform::Place(Vector2 anchor, Vector2 pivot, Vector2 position, Vector2 size) {
  AnchorMin = AnchorMax = anchor;
  Pivot = pivot;
  AnchoredPosition = position;
  SizeDelta = size;
}

void RectTransform::Stretch(float left, float bottom, float right, float top) {
  AnchorMin = {0, 0};
  AnchorMax = {1, 1};
  Pivot = {0.5f, 0.5f};
  SizeDelta = {-(left + right), -(bottom + top)};
  // Shifts the centre pivot to balance uneven insets: left 10, right 30 in a 200 wide parent give
  // width 160 and offset -10, so x runs from 10 to 170.
  AnchoredPosition = {(left - right) * 0.5f, (bottom - top) * 0.5f};
}

void RectTransform::Reflect(FieldVisitor& v) {
  v.Field("AnchorMin", AnchorMin);
  v.Field("AnchorMax", AnchorMax);
  v.Field("Pivot", Pivot);
  v.Field("AnchoredPosition", AnchoredPosition);
  v.Field("SizeDelta", SizeDelta);
}

}  // namespace zb

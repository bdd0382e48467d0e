/*
 * Computes a canvas's layout scale and keeps the canvas listed in its world while attached.
 * m_registered makes attaching and detaching safe to repeat, and the destructor detaches too, so
 * the list keeps no dangling pointer.
 */
#include "engine/ui/Canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/core/WorldList.h"

namespace zb {
Canvas::~Canvas() { OnDetach(); }

float Canvas::ScaleFor(int sw, int sh) const {
  float rw = ReferenceResolution.x > 0 ? static_cast<float>(sw) / ReferenceResolution.x : 1.0f;
  float rh = ReferenceResolution.y > 0 ? static_cast<float>(sh) / ReferenceResolution.y : 1.0f;
  // A zero-sized screen would send log2 to minus infinity below.
  if (rw <= 0 || rh <= 0) return 1.0f;
  if (ScaleMode == 1) return std::min(rw, rh);
  // Blend in log space so 2x wide and 0.5x tall average to 1.
  float t = math::Saturate(MatchWidthOrHeight);
  // For 2560 x 1080 against 1920 x 1080 the ratios are 1.33 and 1; t = 0.5 gives about 1.15, where
  // ScaleMode 1 gives 1.
  return std::exp2(std::log2(rw) * (1 - t) + std::log2(rh) * t);
}

const std::vector<Canvas*>& Canvas::All() { return WorldList<Canvas>::Active(); }

void Canvas::OnAttach() {
  if (m_registered) return;
  WorldList<Canvas>::Of(*this).push_back(this);
  m_registered = true;
}

void Canvas::OnDetach() {
  if (!m_registered) return;
  std::erase(WorldList<Canvas>::Of(*this), this);
  m_registered = false;
}

void Canvas::Reflect(FieldVisitor& v) {
  v.Field("Enabled", Enabled);
  v.Field("SortOrder", SortOrder);
  v.Field("ReferenceResolution", ReferenceResolution);
  v.Field("MatchWidthOrHeight", MatchWidthOrHeight);
  v.Field("ScaleMode", ScaleMode);
}

}  // namespace zb

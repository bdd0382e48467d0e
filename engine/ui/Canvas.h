#pragma once
// The root of a screen UI. Its children are laid out in a reference
// resolution (landscape 1920 x 1080 by default) scaled to the screen. By
// default the scale is the smaller of the width and height ratios, so the
// whole reference area stays on screen at any aspect (portrait phones, 4:3
// windows) and anchored edges follow the screen's; ScaleMode 0 blends the
// two ratios by MatchWidthOrHeight instead. Canvases draw in SortOrder.
//
//   {"type": "Canvas", "SortOrder": 10, "ReferenceResolution": [1920, 1080]}

#include <vector>

#include "engine/core/ComponentLookup.h"
#include "engine/core/Math.h"

namespace zb {

class Canvas final : public Component {
  ZB_COMPONENT(Canvas)

 public:
  ~Canvas() override;
  bool Enabled = true;                      ///< drawn and clickable while true
  int SortOrder = 0;                        ///< higher draws on top
  Vector2 ReferenceResolution{1920, 1080};  ///< pixels the layout is written for
  float MatchWidthOrHeight = 0.5f;          ///< with ScaleMode 0: 0 = follow the width ratio, 1 = the height ratio
  int ScaleMode = 1;  ///< 0 = blend by MatchWidthOrHeight, 1 = expand: the whole reference area fits the screen

  bool enabled() const { return Enabled; }
  void SetEnabled(bool e) { Enabled = e; }
  /// Screen pixels per reference pixel for a screen of that size.
  float ScaleFor(int screenWidth, int screenHeight) const;

  static const std::vector<Canvas*>& All();

  void OnAttach() override;
  void OnDetach() override;
  void Reflect(FieldVisitor& v) override;

 private:
  bool m_registered = false;
};

}  // namespace zb

#pragma once
// The root of a screen UI. Its children are laid out in a reference
// resolution (landscape 1920 x 1080 by default) scaled to the screen: the
// scale blends the width and height ratios by MatchWidthOrHeight, so a phone
// and a desktop window show the same layout. Canvases draw in SortOrder.
//
//   {"type": "Canvas", "SortOrder": 10, "ReferenceResolution": [1920, 1080]}

#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"

namespace zb {

class Canvas final : public Component {
  ZB_COMPONENT(Canvas)

 public:
  ~Canvas() override;
  bool Enabled = true;                      ///< drawn and clickable while true
  int SortOrder = 0;                        ///< higher draws on top
  Vector2 ReferenceResolution{1920, 1080};  ///< pixels the layout is written for
  float MatchWidthOrHeight = 0.5f;          ///< 0 = follow the width ratio, 1 = the height ratio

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

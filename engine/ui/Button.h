#pragma once
// A big rounded button. Its caption is a child Label. A click (press and
// release over it while interactable) raises OnClick: C++ handlers, then the
// designer bindings.
//
//   {"type": "Button", "OnClick": ["Canvas/Menu/MenuStart.Singleplayer"]}

#include "engine/core/Math.h"
#include "engine/ui/UiEvent.h"
#include "engine/ui/Widget.h"

namespace zb {

class Button final : public Widget {
  ZB_COMPONENT(Button)

 public:
  Button();
  zb::Color Color;  ///< face colour (the style's primary by default)
  bool Interactable = true;
  float CornerRadius = -1;  ///< reference pixels; -1 = the style's
  UiEvent<> OnClick;

  bool interactable() const { return Interactable; }
  void SetInteractable(bool on) { Interactable = on; }
  /// Raises OnClick as a click would (scripts, keyboard activation).
  void Press();

  bool IsRaycastTarget() const override { return true; }
  bool IsSelectable() const override { return true; }
  bool IsInteractable() const override { return Interactable; }
  void HandleClick(Vector2 pos) override;
  void Draw(UiPainter& p, const WidgetState& s) override;
  zb::Color FaceColor() const override { return Color; }
  void Reflect(FieldVisitor& v) override;
};

}  // namespace zb

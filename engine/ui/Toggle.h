#pragma once
// An on/off switch (a pill with a sliding knob); its caption is a child Label.
//
//   {"type": "Toggle", "IsOn": true, "OnValueChanged": ["Menu/Settings.SetChat"]}

#include "engine/core/Math.h"
#include "engine/ui/UiEvent.h"
#include "engine/ui/Widget.h"

namespace zb {

class Toggle final : public Widget {
  ZB_COMPONENT(Toggle)

 public:
  Toggle();
  bool IsOn = false;
  bool Interactable = true;
  zb::Color OnColor;  ///< the style's secondary by default
  UiEvent<bool> OnValueChanged;

  bool isOn() const { return IsOn; }
  /// Raises OnValueChanged when the state changes.
  void SetIsOn(bool on);
  void SetIsOnWithoutNotify(bool on) { IsOn = on; }

  bool IsRaycastTarget() const override { return true; }
  bool IsSelectable() const override { return true; }
  bool IsInteractable() const override { return Interactable; }
  void HandleClick(Vector2 pos) override;
  void Draw(UiPainter& p, const WidgetState& s) override;
  zb::Color FaceColor() const override;
  void Reflect(FieldVisitor& v) override;
};

}  // namespace zb

#pragma once
// A horizontal slider or, not interactable and without a handle, a progress
// bar. Value stays within [MinValue, MaxValue] (whole numbers if asked).
//
//   {"type": "Slider", "MinValue": 0, "MaxValue": 1, "Value": 0.5, "OnValueChanged": ["Menu/Settings.SetVolume"]}

#include "engine/core/Math.h"
#include "engine/ui/UiEvent.h"
#include "engine/ui/Widget.h"

namespace zb {

class Slider final : public Widget {
  ZB_COMPONENT(Slider)

 public:
  Slider();
  float MinValue = 0;
  float MaxValue = 1;
  float Value = 0;
  bool WholeNumbers = false;
  bool Interactable = true;
  bool ShowHandle = true;
  zb::Color FillColor;  ///< the style's secondary by default
  zb::Color TrackColor;
  UiEvent<float> OnValueChanged;

  float value() const { return Value; }
  /// Clamps (and rounds); raises OnValueChanged when the value changed.
  void SetValue(float v);
  void SetValueWithoutNotify(float v);
  /// 0..1 position of the value between the limits.
  float NormalizedValue() const;
  void SetMaxValue(float m) { MaxValue = m; }
  void SetMinValue(float m) { MinValue = m; }

  bool IsRaycastTarget() const override { return true; }
  bool IsSelectable() const override { return Interactable; }
  bool IsInteractable() const override { return Interactable; }
  void HandlePointerDown(Vector2 pos) override;
  void HandleDrag(Vector2 pos) override;
  void HandleKey(UiKey key) override;
  void Draw(UiPainter& p, const WidgetState& s) override;
  zb::Color FaceColor() const override { return TrackColor; }
  void Reflect(FieldVisitor& v) override;

 private:
  float Clamp(float v) const;
  void SetFromPointer(Vector2 pos);
};

}  // namespace zb

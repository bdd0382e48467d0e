#pragma once
// A closed box showing the selected option; a click opens the option list
// over everything, a click on an option selects it (by index) and closes.
//
//   {"type": "Dropdown", "Options": ["Free", "Time", "Escape"], "Value": 0,
//    "OnValueChanged": ["Menu/Host.SetMode"]}

#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/ui/UiEvent.h"
#include "engine/ui/Widget.h"

namespace zb {

class Dropdown final : public Widget {
  ZB_COMPONENT(Dropdown)

 public:
  std::vector<std::string> Options;
  int Value = 0;                 ///< selected index
  bool Interactable = true;
  float FontSize = 34;           ///< reference pixels
  UiEvent<int> OnValueChanged;

  int value() const { return Value; }
  /// Clamps to the options; raises OnValueChanged when the index changed.
  void SetValue(int index);
  void SetValueWithoutNotify(int index);
  /// The selected option's text ("" without options).
  std::string captionText() const;
  bool IsOpen() const { return m_open; }
  void Open() { m_open = Interactable && !Options.empty(); }
  /// Screen rectangle of option row i while open.
  UiRect OptionRect(int i) const;

  bool IsRaycastTarget() const override { return true; }
  bool IsSelectable() const override { return true; }
  bool IsInteractable() const override { return Interactable; }
  void HandleClick(Vector2 pos) override;
  void Draw(UiPainter& p, const WidgetState& s) override;
  bool HasPopup() const override { return m_open; }
  bool PopupContains(Vector2 pos) const override;
  void DrawPopup(UiPainter& p) override;
  void HandlePopupClick(Vector2 pos) override;
  void ClosePopup() override { m_open = false; }
  void Reflect(FieldVisitor& v) override;

 private:
  bool m_open = false;
};

}  // namespace zb

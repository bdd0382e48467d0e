#pragma once
// A closed box showing the selected option; a click opens the option list
// over everything, a click on an option selects it (by index) and closes; a
// second click on the box or a click outside closes it. The list opens
// below, or above when there is more room there, and shows as many rows as
// fit the screen: the wheel, Up/Down and Home/End scroll it (Return picks
// the marked row, Escape closes).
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
  int Value = 0;  ///< selected index
  bool Interactable = true;
  float FontSize = 34;  ///< reference pixels
  UiEvent<int> OnValueChanged;

  int value() const { return Value; }
  /// Clamps to the options; raises OnValueChanged when the index changed.
  void SetValue(int index);
  void SetValueWithoutNotify(int index);
  /// The selected option's text ("" without options).
  std::string captionText() const;
  bool IsOpen() const { return m_open; }
  void Open();
  /// Screen rectangle of option row i while open; empty while it is
  /// scrolled out of the list.
  UiRect OptionRect(int i) const;
  /// Rows shown at once, and the first of them.
  int VisibleRows() const;
  int FirstVisible() const { return m_first; }
  /// The row Up/Down have marked (Return picks it).
  int Marked() const { return m_marked; }

  bool IsRaycastTarget() const override { return true; }
  bool IsSelectable() const override { return true; }
  bool IsInteractable() const override { return Interactable; }
  void HandleClick(Vector2 pos) override;
  void Draw(UiPainter& p, const WidgetState& s) override;
  bool HasPopup() const override { return m_open; }
  bool PopupContains(Vector2 pos) const override;
  void DrawPopup(UiPainter& p) override;
  void HandlePopupClick(Vector2 pos) override;
  bool HandlePopupScroll(float steps) override;
  bool HandlePopupKey(UiKey key) override;
  void ClosePopup() override { m_open = false; }
  void Reflect(FieldVisitor& v) override;

 private:
  bool OpensUpward() const;
  void ScrollTo(int row);
  bool m_open = false;
  int m_first = 0, m_marked = 0;
};

}  // namespace zb

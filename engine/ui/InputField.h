#pragma once
// A one-line text field. A click focuses it; typed text is appended (up to
// CharacterLimit characters, 0 = no limit); Return or a click elsewhere ends
// the edit and raises OnEndEdit; every change raises OnValueChanged.
//
//   {"type": "InputField", "CharacterLimit": 16, "Placeholder": "Nickname",
//    "OnEndEdit": ["Menu/Nickname.Okay"]}

#include <string>

#include "engine/core/Math.h"
#include "engine/ui/UiEvent.h"
#include "engine/ui/Widget.h"

namespace zb {

enum class InputContentType { Standard = 0, Integer = 1, Decimal = 2, Password = 3 };

class InputField final : public Widget {
  ZB_COMPONENT(InputField)

 public:
  std::string Text;
  std::string Placeholder;
  int CharacterLimit = 0;  ///< characters (code points), 0 = unlimited
  int ContentType = 0;     ///< InputContentType
  bool Interactable = true;
  float FontSize = 34;  ///< reference pixels
  UiEvent<const std::string&> OnValueChanged;
  UiEvent<const std::string&> OnEndEdit;

  const std::string& text() const { return Text; }
  /// Sets the text (cut to the limit) and raises OnValueChanged when it changed.
  void SetText(const std::string& t);
  void SetTextWithoutNotify(const std::string& t);
  bool IsFocused() const { return m_focused; }
  /// Whether `utf8` may be typed here (content type rules).
  bool Accepts(std::string_view utf8) const;

  bool IsRaycastTarget() const override { return true; }
  bool IsSelectable() const override { return true; }
  bool IsInteractable() const override { return Interactable; }
  bool WantsFocus() const override { return Interactable; }
  void HandleClick(Vector2 pos) override;
  void HandleText(std::string_view utf8) override;
  void HandleKey(UiKey key) override;
  void HandleFocusLost() override;
  void Draw(UiPainter& p, const WidgetState& s) override;
  zb::Color FaceColor() const override { return zb::Color{1, 1, 1, 1}; }
  void Reflect(FieldVisitor& v) override;

 private:
  std::string Limit(const std::string& t) const;
  bool m_focused = false;
  double m_focusTime = 0;
};

/// Code points in a UTF-8 string.
size_t Utf8Length(std::string_view s);
/// The first `n` code points of a UTF-8 string.
std::string Utf8Prefix(std::string_view s, size_t n);
/// Removes the last code point.
void Utf8PopBack(std::string& s);

}  // namespace zb

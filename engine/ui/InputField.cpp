/*
 * Edits one line of UTF-8 text. A click gives focus; typed text and Backspace then go through
 * SetText, which applies the limit and reports changes, and losing focus raises OnEndEdit. Lengths
 * count code points, not bytes.
 */
#include "engine/ui/InputField.h"

#include <cmath>

#include "engine/core/Time.h"
#include "engine/ui/UiPainter.h"
#include "engine/ui/UiStyle.h"

namespace zb {

size_t Utf8Length(std::string_view s) {
  size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// Cuts where code point n + 1 starts, so no character is split: two from "né!" gives the three
// bytes of "né".
std::string Utf8Prefix(std::string_view s, size_t n) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (count == n) return std::string(s.substr(0, i));
      ++count;
    }
  }
  return std::string(s);
}

// Drops continuation bytes up to and including their lead byte. A letter followed by a combining
// mark loses just the mark.
void Utf8PopBack(std::string& s) {
  while (!s.empty()) {
    unsigned char c = static_cast<unsigned char>(s.back());
    s.pop_back();
    if ((c & 0xC0) != 0x80) break;
  }
}

std::string InputField::Limit(const std::string& t) const {
  // A limit of 0 or less means no limit.
  return CharacterLimit > 0 ? Utf8Prefix(t, static_cast<size_t>(CharacterLimit)) : t;
}

void InputField::SetTextWithoutNotify(const std::string& t) { Text = Limit(t); }

void InputField::SetText(const std::string& t) {
  std::string nt = Limit(t);
  // Compared after limiting, so text typed past the limit raises no event.
  if (nt == Text) return;
  Text = nt;
  OnValueChanged.Invoke(this, Text, Text);
}

// One refused byte refuses the whole input. Bytes of non-ASCII characters are above 0x7f, so they
// pass in text fields and fail in number fields. Order is not checked: "1-2" passes as Integer.
bool InputField::Accepts(std::string_view utf8) const {
  for (char c : utf8) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return false;  // no control characters in a one-line field
    if (ContentType == static_cast<int>(InputContentType::Integer) && !(c >= '0' && c <= '9') && c != '-') return false;
    if (ContentType == static_cast<int>(InputContentType::Decimal) && !(c >= '0' && c <= '9') && c != '-' && c != '.')
      return false;
  }
  return true;
}

void InputField::HandleClick(Vector2) {
  if (!Interactable) return;
  m_focused = true;
  // The caret's blink is timed from here, so it shows at once after a click.
  m_focusTime = Time::UnscaledTime();
}

void InputField::HandleText(std::string_view utf8) {
  if (!m_focused || !Interactable || !Accepts(utf8)) return;
  if (CharacterLimit > 0 && Utf8Length(Text) >= static_cast<size_t>(CharacterLimit)) return;
  // Input that crosses the limit is cut by SetText: with a limit of 5, "abc" plus "def" gives
  // "abcde".
  SetText(Text + std::string(utf8));
}

void InputField::HandleKey(UiKey key) {
  if (!m_focused) return;
  if (key == UiKey::Backspace && !Text.empty()) {
    std::string t = Text;
    Utf8PopBack(t);
    SetText(t);
  } else if (key == UiKey::Return || key == UiKey::Escape || key == UiKey::Tab) {
    // Escape ends editing like Return and keeps the text; nothing is restored.
    HandleFocusLost();
  }
}

void InputField::HandleFocusLost() {
  // This check gives one OnEndEdit per focus, even if a key ended the edit before the focus moved
  // away.
  if (!m_focused) return;
  m_focused = false;
  OnEndEdit.Invoke(this, Text, Text);
}

void InputField::Draw(UiPainter& p, const WidgetState& s) {
  const UiStyle& st = UiStyle::Default();
  UiRect r = ScreenRect();
  float radius = st.CornerRadius * p.scale * 0.7f;
  p.RoundedRect(r, s.interactable ? zb::Color{1, 1, 1, 1} : st.Disabled, radius);
  p.RoundedRectOutline(r, m_focused ? st.Secondary : st.PanelEdge, radius, (m_focused ? 4 : 2) * p.scale);
  float pad = st.Padding * p.scale;
  UiRect inner{r.x + pad, r.y, r.w - pad * 2, r.h};
  // One asterisk per code point, so an accented letter does not show as two.
  std::string shown =
      ContentType == static_cast<int>(InputContentType::Password) ? std::string(Utf8Length(Text), '*') : Text;
  p.PushClip(inner);
  if (shown.empty() && !m_focused) {
    p.Label(inner, Placeholder, FontSize * p.scale, st.Placeholder, 3, false, false, false);
  } else {
    float size = FontSize * p.scale;
    Vector2 ext = UiPainter::MeasureText(shown, size);
    // Keep the end of long text in view.
    float x = inner.x + std::min(0.0f, inner.w - ext.x - size * 0.3f);
    // Centres the text, with y growing upward: a 60 high box and 40 high text put the top at 50,
    // leaving 10 above and below.
    float top = inner.y + (inner.h + ext.y) * 0.5f;
    p.Text({x, top}, shown, size, st.Text);
    // Lit for the first 0.6 of each second.
    bool caretOn = std::fmod(Time::UnscaledTime() - m_focusTime, 1.0) < 0.6;
    if (m_focused && caretOn)
      p.RoundedRect({x + ext.x + 2 * p.scale, top - ext.y * 0.95f, 3 * p.scale, ext.y * 0.9f}, st.Text, 0);
  }
  p.PopClip();
}

void InputField::Reflect(FieldVisitor& v) {
  v.Field("Text", Text);
  v.Field("Placeholder", Placeholder);
  v.Field("CharacterLimit", CharacterLimit);
  v.Field("ContentType", ContentType);
  v.Field("Interactable", Interactable);
  v.Field("FontSize", FontSize);
  v.Field("OnValueChanged", OnValueChanged.Bindings);
  v.Field("OnEndEdit", OnEndEdit.Bindings);
  v.Method("SetText", &InputField::SetText);
}

}  // namespace zb

#pragma once
// A typing session: on phones the system keyboard, on desktop a text dialog
// drawn over the UI (Return = done, Escape = cancel). The caller keeps the
// handle and polls it each frame:
//
//   m_keyboard = OnScreenKeyboard::Open("");
//   ...
//   if (m_keyboard && !m_keyboard->visible() && m_keyboard->status() == OnScreenKeyboard::Status::Done) ...
//
// Opening a new session cancels the visible one.

#include <memory>
#include <string>
#include <string_view>

namespace zb {

class OnScreenKeyboard {
 public:
  enum class Status { Visible, Done, Canceled, LostFocus };

  static std::shared_ptr<OnScreenKeyboard> Open(std::string text = {}, std::string title = {}, int characterLimit = 0);
  /// The visible session, or null.
  static std::shared_ptr<OnScreenKeyboard> Current();

  bool visible() const { return m_status == Status::Visible; }
  Status status() const { return m_status; }
  const std::string& text() const { return m_text; }
  const std::string& title() const { return m_title; }
  void SetText(std::string t);

  /// Typing (UiSystem forwards text and keys while visible).
  void Type(std::string_view utf8);
  void Backspace();
  void Done();
  void Cancel();

  OnScreenKeyboard(std::string text, std::string title, int limit);

 private:
  void Close(Status s);
  std::string m_text, m_title;
  int m_limit;
  Status m_status = Status::Visible;
};

}  // namespace zb

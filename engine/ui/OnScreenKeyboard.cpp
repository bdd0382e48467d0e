/*
 * Runs one typing session at a time, from opening through edits to a final status the caller
 * polls. The shared reference is weak, so the caller's handle is what keeps a session alive. Typed
 * text and Backspace have an effect only while the session is visible, and the first close decides
 * the status.
 */
#include "engine/ui/OnScreenKeyboard.h"

#include "engine/ui/InputField.h"

namespace zb {
namespace {
std::weak_ptr<OnScreenKeyboard>& CurrentRef() {
  static std::weak_ptr<OnScreenKeyboard> k;
  return k;
}
}  // namespace

OnScreenKeyboard::OnScreenKeyboard(std::string text, std::string title, int limit)
    : m_title(std::move(title)), m_limit(limit) {
  SetText(std::move(text));
}

std::shared_ptr<OnScreenKeyboard> OnScreenKeyboard::Open(std::string text, std::string title, int characterLimit) {
  if (auto old = Current()) old->Cancel();
  auto k = std::make_shared<OnScreenKeyboard>(std::move(text), std::move(title), characterLimit);
  CurrentRef() = k;
  return k;
}

std::shared_ptr<OnScreenKeyboard> OnScreenKeyboard::Current() {
  auto k = CurrentRef().lock();
  return k && k->visible() ? k : nullptr;
}

void OnScreenKeyboard::SetText(std::string t) {
  // A limit of zero or below keeps the whole text.
  m_text = m_limit > 0 ? Utf8Prefix(t, static_cast<size_t>(m_limit)) : std::move(t);
}

void OnScreenKeyboard::Type(std::string_view utf8) {
  if (!visible()) return;
  // One control character rejects the whole chunk: "ab\n" adds nothing, not even "ab".
  for (char c : utf8)
    if (static_cast<unsigned char>(c) < 0x20) return;
  SetText(m_text + std::string(utf8));
}

void OnScreenKeyboard::Backspace() {
  if (visible()) Utf8PopBack(m_text);
}

void OnScreenKeyboard::Close(Status s) {
  if (!visible()) return;
  m_status = s;
}

void OnScreenKeyboard::Done() { Close(Status::Done); }
void OnScreenKeyboard::Cancel() { Close(Status::Canceled); }

}  // namespace zb

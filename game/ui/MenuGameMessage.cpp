/*
 * Fills in a message box and takes it down again through one waiting routine. Init and ShowFor
 * both end in Show, whose new wait replaces a running one.
 */
#include "game/ui/MenuGameMessage.h"

#include "engine/core/GameObject.h"
#include "engine/ui/Label.h"

namespace zb::game {

void MenuGameMessage::Init(const std::string& message) { ShowFor(message, kShowSeconds); }

void MenuGameMessage::ShowFor(const std::string& message, float seconds) {
  if (Label* text = TxtMessage.Get()) text->SetText(message);
  m_showSeconds = seconds;
  Show();
}

void MenuGameMessage::Show() {
  gameObject()->SetActive(true);
  if (m_coAutoClose) StopRoutine(m_coAutoClose);
  m_coAutoClose = StartRoutine(AutoClose());
}

void MenuGameMessage::Close() {
  if (m_coAutoClose) StopRoutine(m_coAutoClose);
  gameObject()->SetActive(false);
}

Routine MenuGameMessage::AutoClose() {
  co_await WaitForSeconds{m_showSeconds};
  // Dropped first, so that Close finds no handle and does not stop the routine that is calling it.
  m_coAutoClose = {};
  Close();
}

void MenuGameMessage::Reflect(FieldVisitor& v) {
  v.Field("TxtMessage", TxtMessage);
  v.Method("Init", &MenuGameMessage::Init);
  v.Method("Show", &MenuGameMessage::Show);
  v.Method("Close", &MenuGameMessage::Close);
}

}  // namespace zb::game

#include "game/ui/MenuGameMessage.h"

#include "engine/core/GameObject.h"
#include "engine/ui/Label.h"

namespace zb::game {

void MenuGameMessage::Init(const std::string& message) {
  if (Label* text = TxtMessage.Get()) text->SetText(message);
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
  co_await WaitForSeconds{kShowSeconds};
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

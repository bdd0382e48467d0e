/*
 * Stops game time while a lone player's pause screen is up and gives it back on hiding. The freeze
 * hangs on OnEnable and OnDisable, so it follows the object's activation whichever code switches
 * it. Opening the screen also reads the stored chat choice; a change by the player writes it and
 * then updates the chat panel.
 */
#include "game/ui/PauseMenu.h"

#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/ui/Toggle.h"
#include "game/multiplayer/ChatMenu.h"
#include "game/progression/GameSettings.h"
#include "game/session/GameManager.h"
#include "game/session/SessionHooks.h"
#include "game/ui/GameOverMenu.h"
#include "game/ui/LoadingScreen.h"
#include "net/Network.h"

namespace zb::game {

void PauseMenu::Close() { gameObject()->SetActive(false); }

void PauseMenu::Menu() {
  UIFX::ButtonClick();
  net::Network::LeaveRoom(true);
  SessionHooks::LoadScene("Menu");
}

void PauseMenu::Awake() {
  if (Toggle* t = ToggleChat.Get()) t->OnValueChanged.Handlers.Add(this, [this](bool on) { ChatToggled(on); });
}

void PauseMenu::OnDestroy() {
  if (Toggle* t = ToggleChat.Get()) t->OnValueChanged.Handlers.Remove(this);
}

void PauseMenu::ChatToggled(bool on) {
  GameSettings::SetChatEnabled(on);
  GameManager* gm = GameManager::Instance();
  ChatMenu* chat = gm ? gm->Chat.Get() : nullptr;
  // Without a manager, or with one that has no chat reference, the current world is searched
  // instead.
  if (!chat && World::Current()) chat = World::Current()->FindObjectOfType<ChatMenu>(true);
  if (chat) chat->ApplyChatSwitch();
}

void PauseMenu::OnEnable() {
  const bool alone = GameOverMenu::IsSinglePlayer();
  if (GameObject* note = TxtOnline.Get()) note->SetActive(!alone);
  if (GameObject* row = ChatRow.Get()) row->SetActive(!alone);
  // Set without notifying, so that showing the stored choice does not run ChatToggled and store it
  // again.
  if (Toggle* t = ToggleChat.Get()) t->SetIsOnWithoutNotify(GameSettings::ChatEnabled());
  // An existing freeze is kept: a second pass would save our own 0 as the scale to give back.
  if (!alone || m_frozeTime) return;
  m_savedScale = Time::TimeScale();
  Time::SetTimeScale(0.0f);
  m_frozeTime = true;
}

void PauseMenu::OnDisable() {
  if (!m_frozeTime) return;
  m_frozeTime = false;
  // Something else may have changed the scale meanwhile (a scene load sets 1):
  // only a scale still at our 0 is given back.
  if (Time::TimeScale() == 0.0f) Time::SetTimeScale(m_savedScale);
}

void PauseMenu::Reflect(FieldVisitor& v) {
  v.Field("TxtOnline", TxtOnline);
  v.Field("ChatRow", ChatRow);
  v.Field("ToggleChat", ToggleChat);
  v.Method("Close", &PauseMenu::Close);
  v.Method("Menu", &PauseMenu::Menu);
  v.Method("ChatToggled", &PauseMenu::ChatToggled);
}

}  // namespace zb::game

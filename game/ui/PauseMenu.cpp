#include "game/ui/PauseMenu.h"

#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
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

void PauseMenu::OnEnable() {
  const bool alone = GameOverMenu::IsSinglePlayer();
  if (GameObject* note = TxtOnline.Get()) note->SetActive(!alone);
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
  v.Method("Close", &PauseMenu::Close);
  v.Method("Menu", &PauseMenu::Menu);
}

}  // namespace zb::game

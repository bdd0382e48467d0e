#include "game/ui/GameOverMenu.h"

#include <string>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/ui/Label.h"
#include "game/ads/TorvoAdsInterstitial.h"
#include "game/pet/PetController.h"
#include "game/pet/PetInput.h"
#include "game/session/GameManager.h"
#include "game/session/GameModeManager.h"
#include "game/session/SessionHooks.h"
#include "game/ui/LoadingScreen.h"
#include "net/Network.h"

namespace zb::game {

namespace {

void SetLocalInput(bool enabled) {
  if (PetController* pet = GameManager::LocalCat())
    if (PetInput* input = pet->UserInput()) input->m_isInputEnabled = enabled;
}

}  // namespace

bool GameOverMenu::IsSinglePlayer() { return net::Network::OfflineMode() || !net::Network::IsConnected(); }

void GameOverMenu::Show() {
  ++m_showCount;
  gameObject()->SetActive(true);
  if (TorvoAdsInterstitial* ad = TorvoAdsInterstitial::PrimaryAd()) ad->Show();

  GameManager* gm = GameManager::Instance();
  GameModeManager* modes = gm ? gm->ModeManager.Get() : nullptr;
  if (IsSinglePlayer()) {
    GameMode* mode = modes ? modes->ActiveGameMode() : nullptr;
    if (Label* score = TxtScore.Get()) score->SetText(mode && mode->HasScore() ? std::to_string(mode->GetScore()) : "");
    return;
  }

  // A room: respawn frozen, and the mode runs again at once.
  if (PetController* pet = GameManager::LocalCat()) {
    if (Transform* spawn = gm->GetRandomSpawnTransform()) pet->Teleport(spawn->position(), spawn->rotation());
    else Log::Write(LogLevel::Warning, gameObject()->Path(), "No spawn points; the cat stays where it was caught.");
  }
  SetLocalInput(false);
  if (modes) modes->ResetMode();
}

void GameOverMenu::Close() { gameObject()->SetActive(false); }

void GameOverMenu::Menu() {
  UIFX::ButtonClick();
  SessionHooks::LoadScene("Menu");
}

void GameOverMenu::Retry() {
  UIFX::ButtonClick();
  if (IsSinglePlayer()) {
    // A fresh session of this level (the load sets the time scale back to 1).
    if (World* w = World::Current()) SessionHooks::LoadScene(w->ActiveScene().Name());
    return;
  }
  SetLocalInput(true);
  Close();
}

void GameOverMenu::Reflect(FieldVisitor& v) {
  v.Field("TxtScore", TxtScore);
  v.Method("Close", &GameOverMenu::Close);
  v.Method("Menu", &GameOverMenu::Menu);
  v.Method("Retry", &GameOverMenu::Retry);
}

}  // namespace zb::game

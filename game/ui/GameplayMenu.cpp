#include "game/ui/GameplayMenu.h"

#include "engine/core/GameObject.h"
#include "game/ads/TorvoAdsInterstitial.h"
#include "game/ui/LoadingScreen.h"
#include "game/ui/PauseMenu.h"

namespace zb::game {

void GameplayMenu::ShowPauseMenu() {
  UIFX::ButtonClick();
  if (TorvoAdsInterstitial* ad = TorvoAdsInterstitial::PrimaryAd()) ad->Show();
  if (PauseMenu* pause = Pause.Get()) pause->gameObject()->SetActive(true);
}

void GameplayMenu::ToggleDriveCanvas(bool show) {
  if (show) showCanvas = true;
}

void GameplayMenu::Awake() {
  // Hidden from the first frame on, whatever the level file says.
  if (GameObject* prompt = CanvasDrive.Get()) prompt->SetActive(false);
}

void GameplayMenu::LateUpdate() {
  if (GameObject* prompt = CanvasDrive.Get())
    if (prompt->activeSelf() != showCanvas) prompt->SetActive(showCanvas);
  showCanvas = false;
}

void GameplayMenu::Reflect(FieldVisitor& v) {
  v.Field("Pause", Pause);
  v.Field("CanvasDrive", CanvasDrive);
  v.Method("ShowPauseMenu", &GameplayMenu::ShowPauseMenu);
  v.Method("ToggleDriveCanvas", &GameplayMenu::ToggleDriveCanvas);
}

}  // namespace zb::game

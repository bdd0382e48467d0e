/*
 * Opens and closes the pause screen and shows the drive prompt on request. Update polls the pause
 * control; the on-screen button calls ShowPauseMenu directly. For the prompt, showCanvas gathers
 * requests during the frame, and LateUpdate applies and clears it, so requests must arrive before
 * LateUpdate runs.
 */
#include "game/ui/GameplayMenu.h"

#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/ui/InputField.h"
#include "engine/ui/OnScreenKeyboard.h"
#include "engine/ui/UiSystem.h"
#include "game/ads/TorvoAdsInterstitial.h"
#include "game/localisation/LocalizedText.h"
#include "game/ui/GameOverMenu.h"
#include "game/ui/LoadingScreen.h"
#include "game/ui/PauseMenu.h"

namespace zb::game {

void GameplayMenu::ShowPauseMenu() {
  UIFX::ButtonClick();
  if (TorvoAdsInterstitial* ad = TorvoAdsInterstitial::PrimaryAd()) ad->Show();
  if (PauseMenu* pause = Pause.Get()) pause->gameObject()->SetActive(true);
}

namespace {

/// Esc belongs to a text field or the on-screen keyboard while one is in use.
bool TypingText() {
  if (OnScreenKeyboard::Current()) return true;
  UiSystem* ui = UiSystem::Instance();
  // With nothing focused the cast yields null, so the answer is false.
  return ui && dynamic_cast<InputField*>(ui->Focused()) != nullptr;
}

}  // namespace

void GameplayMenu::TogglePause() {
  PauseMenu* pause = Pause.Get();
  if (!pause || TypingText()) return;
  // Checked before the game-over screen, so an open pause screen can still be closed while that
  // one is up.
  if (pause->gameObject()->activeSelf()) {
    pause->Close();
    return;
  }
  World* w = World::Current();
  if (GameOverMenu* over = w ? w->FindObjectOfType<GameOverMenu>() : nullptr;
      over && over->gameObject()->activeInHierarchy())
    return;
  ShowPauseMenu();
}

void GameplayMenu::Update() {
  if (Input::GetButtonDown("Pause")) TogglePause();
}

void GameplayMenu::ToggleDriveCanvas(bool show) {
  // Requests only add up: with two vehicles, one passing false cannot cancel the other's true.
  if (show) showCanvas = true;
}

void GameplayMenu::Awake() {
  // Hidden from the first frame on, whatever the level file says.
  if (GameObject* prompt = CanvasDrive.Get()) prompt->SetActive(false);
}

// Both labels are optional; the device is remembered even when neither is set, so LateUpdate does
// not call this again until it changes.
void GameplayMenu::NameDriveButton(HintDevice d) {
  m_driveDevice = d;
  const HintTexts& texts = TextsFor(d);
  if (LocalizedText* t = DriveText.Get()) {
    t->key = texts.drivePrompt;
    t->Apply();
  }
  if (LocalizedText* t = DriveBadge.Get()) {
    t->key = texts.badge;
    t->Apply();
  }
}

void GameplayMenu::LateUpdate() {
  // m_driveDevice starts empty and so differs from every device, which makes the first request
  // name the button before the prompt appears.
  if (showCanvas)
    if (const HintDevice d = CurrentHintDevice(); d != m_driveDevice) NameDriveButton(d);
  // SetActive is called only on a change, not in each frame the prompt stays up.
  if (GameObject* prompt = CanvasDrive.Get())
    if (prompt->activeSelf() != showCanvas) prompt->SetActive(showCanvas);
  // Cleared last; without this a single request would keep the prompt up for good.
  showCanvas = false;
}

void GameplayMenu::Reflect(FieldVisitor& v) {
  v.Field("Pause", Pause);
  v.Field("CanvasDrive", CanvasDrive);
  v.Field("DriveText", DriveText);
  v.Field("DriveBadge", DriveBadge);
  v.Method("ShowPauseMenu", &GameplayMenu::ShowPauseMenu);
  v.Method("TogglePause", &GameplayMenu::TogglePause);
  v.Method("ToggleDriveCanvas", &GameplayMenu::ToggleDriveCanvas);
}

}  // namespace zb::game

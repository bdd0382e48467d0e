/*
 * Drives the local game dialog, which offers three modes and a number of people. Create passes
 * these on by two routes: the mode as an argument of Utility::HostGame, the people through
 * GameSettings::Temp, stored before that call.
 */
#include "game/multiplayer/MenuLocalHostGame.h"

#include "engine/core/Log.h"
#include "engine/ui/Button.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/UiStyle.h"
#include "game/localisation/LocalizedText.h"
#include "game/multiplayer/MenuHostGame.h"
#include "game/progression/GameSettings.h"
#include "game/progression/Utility.h"
#include "game/ui/LoadingScreen.h"

namespace zb::game {

void MenuLocalHostGame::Awake() {
  if (Dropdown* d = DropdownHumans.Get()) {
    // The event's own int is ignored because the count is the option's text: choosing an option
    // that reads "3" stores 3 wherever it stands in the list. Text that doesn't parse leaves the
    // stored count alone.
    d->OnValueChanged.Handlers.Add(this, [this, d](int) {
      int n = 0;
      if (DropdownWholeNumber(d, n)) SetHumanCount(n);
    });
  }
  RefreshModeButtons();
}

void MenuLocalHostGame::OnDestroy() {
  // The handler captures `this`, so it must not outlive the component.
  if (Dropdown* d = DropdownHumans.Get()) d->OnValueChanged.Handlers.Remove(this);
}

void MenuLocalHostGame::Show() { gameObject()->SetActive(true); }
void MenuLocalHostGame::Close() { gameObject()->SetActive(false); }

void MenuLocalHostGame::SetActiveModeFree() {
  m_activeMode = GameManager::EMode::Free;
  RefreshModeButtons();
}
void MenuLocalHostGame::SetActiveModeTime() {
  m_activeMode = GameManager::EMode::Time;
  RefreshModeButtons();
}
void MenuLocalHostGame::SetActiveModeSurvival() {
  m_activeMode = GameManager::EMode::Escape;
  RefreshModeButtons();
}

void MenuLocalHostGame::RefreshModeButtons() {
  // A button is matched by position to the mode's numeric value, so ModeButtons must be wired in
  // the order of EMode's values. Renumbering the enum would highlight the wrong button.
  for (size_t i = 0; i < ModeButtons.size() && i < 3; ++i)
    if (Button* b = ModeButtons[i].Get())
      b->Color = static_cast<int>(i) == static_cast<int>(m_activeMode) ? UiStyle::Default().Secondary
                                                                       : UiStyle::Default().Disabled;
  ShowModeInfo(TxtModeInfo.Get(), m_activeMode);
}

void MenuLocalHostGame::SetHumanCount(int count) { GameSettings::Temp::SetHumanCount(count); }

void MenuLocalHostGame::Create() {
  UIFX::ButtonClick();
  int humans = 0;
  if (!DropdownWholeNumber(DropdownHumans.Get(), humans)) {
    Log::Write(LogLevel::Error, gameObject()->Path(), "The people option is not a whole number.");
    return;
  }
  // Stored again here because the handler runs only on a change; a drop-down left untouched would
  // otherwise leave an earlier count in force.
  GameSettings::Temp::SetHumanCount(humans);
  // The 1 is passed whatever the number of people, which travels in GameSettings::Temp instead.
  // The `false` stands where the online dialog passes `true`.
  Utility::HostGame("", static_cast<int>(GameManager::EMap::Level1), static_cast<int>(m_activeMode), 1, false,
                    kPlaceholderPassword);
}

void MenuLocalHostGame::Reflect(FieldVisitor& v) {
  v.Field("DropdownHumans", DropdownHumans);
  v.Field("ModeButtons", ModeButtons);
  v.Field("TxtModeInfo", TxtModeInfo);
  v.Method("Show", &MenuLocalHostGame::Show);
  v.Method("Close", &MenuLocalHostGame::Close);
  v.Method("SetActiveModeFree", &MenuLocalHostGame::SetActiveModeFree);
  v.Method("SetActiveModeTime", &MenuLocalHostGame::SetActiveModeTime);
  v.Method("SetActiveModeSurvival", &MenuLocalHostGame::SetActiveModeSurvival);
  v.Method("SetHumanCount", &MenuLocalHostGame::SetHumanCount);
  v.Method("Create", &MenuLocalHostGame::Create);
}

}  // namespace zb::game

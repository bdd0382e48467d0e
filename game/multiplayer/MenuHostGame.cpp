/*
 * Drives the dialog that hosts an online room. Widget events keep the chosen mode and the password
 * switch up to date, and Create combines them with the widgets' texts and hands the result to
 * Utility::HostGame. Awake subscribes to the password widgets and OnDestroy unsubscribes, with
 * `this` as the key for both. DropdownWholeNumber and ShowModeInfo are free functions because the
 * local game dialog uses them too.
 */
#include "game/multiplayer/MenuHostGame.h"

#include <charconv>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/ui/Button.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UiStyle.h"
#include "game/localisation/LocalizedText.h"
#include "game/multiplayer/MenuServerBrowser.h"
#include "game/progression/Utility.h"
#include "game/ui/LoadingScreen.h"

namespace zb::game {

bool DropdownWholeNumber(const Dropdown* d, int& out) {
  if (!d || d->Options.empty()) return false;
  const std::string text = d->captionText();
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, out);
  // from_chars stops at the first character it can't use, so the end check is what refuses
  // trailing text: "4" succeeds, while "4 players" fails although `out` already holds 4. Callers
  // must go by the result, not by `out`.
  return ec == std::errc() && p == end;
}

namespace {
// Text of blanks only gives "", which Create takes as no name. For "  My room " b is 2 and e is 8,
// so 7 characters are kept and the inner space survives.
std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n\v\f";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}
}  // namespace

void MenuHostGame::Awake() {
  if (InputField* pw = InputPassword.Get()) {
    // m_usePassword starts false, so the field starts hidden to match.
    pw->gameObject()->SetActive(false);
    pw->OnValueChanged.Handlers.Add(this, [this](const std::string& s) { TypePassword(s); });
  }
  if (Toggle* t = TogglePw.Get()) t->OnValueChanged.Handlers.Add(this, [this](bool on) { TogglePassword(on); });
  AssignRoomName();
  RefreshModeButtons();
}

void MenuHostGame::OnDestroy() {
  if (InputField* pw = InputPassword.Get()) pw->OnValueChanged.Handlers.Remove(this);
  if (Toggle* t = TogglePw.Get()) t->OnValueChanged.Handlers.Remove(this);
}

void MenuHostGame::AssignRoomName() {
  if (InputField* f = TxtRoomName.Get()) f->SetText("Room " + std::to_string(Random::Range(1000, 100000)));
}

void MenuHostGame::SetActiveModeFree() {
  m_activeMode = GameManager::EMode::Free;
  RefreshModeButtons();
}

void MenuHostGame::SetActiveModeSurvival() {
  m_activeMode = GameManager::EMode::Escape;
  RefreshModeButtons();
}

void MenuHostGame::RefreshModeButtons() {
  // Free first, then Escape (no Time mode online).
  const GameManager::EMode order[] = {GameManager::EMode::Free, GameManager::EMode::Escape};
  // `order` has two entries; the bound of 2 keeps a longer ModeButtons list from reading past it.
  for (size_t i = 0; i < ModeButtons.size() && i < 2; ++i)
    if (Button* b = ModeButtons[i].Get())
      b->Color = order[i] == m_activeMode ? UiStyle::Default().Secondary : UiStyle::Default().Disabled;
  ShowModeInfo(TxtModeInfo.Get(), m_activeMode);
}

void ShowModeInfo(LocalizedText* line, GameManager::EMode mode) {
  if (!line) return;
  switch (mode) {
    case GameManager::EMode::Free: line->key = "menu.mode.free.info"; break;
    case GameManager::EMode::Time: line->key = "menu.mode.time.info"; break;
    case GameManager::EMode::Escape: line->key = "menu.mode.escape.info"; break;
  }
  line->Apply();
}

void MenuHostGame::TogglePassword(bool bUsePassword) {
  m_usePassword = bUsePassword;
  if (InputField* pw = InputPassword.Get()) pw->gameObject()->SetActive(bUsePassword);
  // Flipping the switch leaves the text as it is, so the button rule is run again here. Switching
  // on with an empty field disables Create, and switching off enables it whatever the field holds.
  TypePassword(InputPassword ? InputPassword->text() : std::string());
}

void MenuHostGame::TypePassword(const std::string& str) {
  if (Button* b = BtnCreate.Get()) b->SetInteractable(!m_usePassword || !str.empty());
}

void MenuHostGame::Show() { gameObject()->SetActive(true); }
void MenuHostGame::Close() { gameObject()->SetActive(false); }

void MenuHostGame::Create() {
  UIFX::ButtonClick();
  gameObject()->SetActive(false);
  int players = 0;
  // This also fails when no drop-down is wired or it has no options; nothing is hosted then.
  if (!DropdownWholeNumber(DropdownPlayers.Get(), players)) {
    Log::Write(LogLevel::Error, gameObject()->Path(), "The player limit option is not a whole number.");
    return;
  }
  // Text typed before the switch was turned off is still in the field, so the switch decides
  // whether it counts.
  const std::string password = m_usePassword && InputPassword ? InputPassword->text() : std::string();
  std::string name = TxtRoomName ? Trim(TxtRoomName->text()) : std::string();
  // A blank name is replaced by a generated one, read back from the field so that the room and the
  // dialog agree. Without a field the name stays empty.
  if (name.empty()) {
    AssignRoomName();
    name = TxtRoomName ? TxtRoomName->text() : std::string();
  }
  // Comes after the player limit has parsed, so the browser isn't told of a room when Create gives
  // up above.
  if (MenuServerBrowser* b = Browser.Get()) b->ShowCreating();
  Utility::HostGame(name, static_cast<int>(GameManager::EMap::Level1), static_cast<int>(m_activeMode), players, true,
                    password);
}

void MenuHostGame::Reflect(FieldVisitor& v) {
  v.Field("DropdownPlayers", DropdownPlayers);
  v.Field("InputPassword", InputPassword);
  v.Field("TxtRoomName", TxtRoomName);
  v.Field("BtnCreate", BtnCreate);
  v.Field("TogglePw", TogglePw);
  v.Field("ModeButtons", ModeButtons);
  v.Field("TxtModeInfo", TxtModeInfo);
  v.Field("Browser", Browser);
  // Awake adds no handlers for the mode setters, Show, Close or Create; they are offered to
  // callers by these names.
  v.Method("AssignRoomName", &MenuHostGame::AssignRoomName);
  v.Method("SetActiveModeFree", &MenuHostGame::SetActiveModeFree);
  v.Method("SetActiveModeSurvival", &MenuHostGame::SetActiveModeSurvival);
  v.Method("TogglePassword", &MenuHostGame::TogglePassword);
  v.Method("TypePassword", &MenuHostGame::TypePassword);
  v.Method("Show", &MenuHostGame::Show);
  v.Method("Close", &MenuHostGame::Close);
  v.Method("Create", &MenuHostGame::Create);
}

}  // namespace zb::game

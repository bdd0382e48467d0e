#pragma once
// The multiplayer host dialog: room name, mode (free or escape) with one line
// on the chosen mode, player limit, optional password.

#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "game/session/GameManager.h"

namespace zb {
class Button;
class Dropdown;
class InputField;
class Toggle;
}  // namespace zb

namespace zb::game {

class LocalizedText;

class MenuHostGame : public Behaviour {
  ZB_COMPONENT(MenuHostGame)

 public:
  Ref<Dropdown> DropdownPlayers;         ///< player limits; every option text is a whole number
  Ref<InputField> InputPassword;         ///< the password (shown while the switch is on)
  Ref<InputField> TxtRoomName;           ///< the room name
  Ref<Button> BtnCreate;                 ///< create
  Ref<Toggle> TogglePw;                  ///< the password switch (optional; its changes call TogglePassword)
  Ref<class MenuServerBrowser> Browser;  ///< told when a room is asked for (optional)
  std::vector<Ref<Button>> ModeButtons;  ///< Free, Escape: the chosen one is drawn highlighted (optional)
  Ref<LocalizedText> TxtModeInfo;        ///< one line on the chosen mode (optional)

  void AssignRoomName();
  void SetActiveModeFree();
  void SetActiveModeSurvival();
  void TogglePassword(bool bUsePassword);
  void TypePassword(const std::string& str);
  void Show();
  void Close();
  void Create();

  GameManager::EMode ActiveMode() const { return m_activeMode; }
  bool UsePassword() const { return m_usePassword; }

  void Awake() override;
  void OnDestroy() override;
  void Reflect(FieldVisitor& v) override;

 private:
  void RefreshModeButtons();

  GameManager::EMode m_activeMode = GameManager::EMode::Escape;
  bool m_usePassword = false;
};

/// Points `line` at the string-table line that describes `mode`
/// ("menu.mode.escape.info"); nothing without a line.
void ShowModeInfo(LocalizedText* line, GameManager::EMode mode);

/// The selected option of a drop-down as a whole number; false when there is
/// no drop-down, no option or the text is not a whole number.
bool DropdownWholeNumber(const Dropdown* d, int& out);

}  // namespace zb::game

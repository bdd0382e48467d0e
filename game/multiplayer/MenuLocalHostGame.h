#pragma once
// The single-player dialog: mode (with one line on the chosen mode) and
// number of people in the house; starts an offline room, which loads the
// level.

#include <vector>

#include "engine/core/Behaviour.h"
#include "game/session/GameManager.h"

namespace zb {
class Button;
class Dropdown;
}  // namespace zb

namespace zb::game {

class LocalizedText;

class MenuLocalHostGame : public Behaviour {
  ZB_COMPONENT(MenuLocalHostGame)

 public:
  Ref<Dropdown> DropdownHumans;          ///< people who chase the cat; every option text is a whole number
  std::vector<Ref<Button>> ModeButtons;  ///< Free, Time, Escape: the chosen one is drawn highlighted (optional)
  Ref<LocalizedText> TxtModeInfo;        ///< one line on the chosen mode (optional)

  /// Any one-character text: the offline room's "pw" is then a hash, never "".
  static constexpr const char* kPlaceholderPassword = "*";

  void Show();
  void Close();
  void SetActiveModeFree();
  void SetActiveModeTime();
  void SetActiveModeSurvival();
  void SetHumanCount(int count);
  void Create();

  GameManager::EMode ActiveMode() const { return m_activeMode; }

  void Awake() override;
  void OnDestroy() override;
  void Reflect(FieldVisitor& v) override;

 private:
  void RefreshModeButtons();
  GameManager::EMode m_activeMode = GameManager::EMode::Escape;
};

}  // namespace zb::game

#pragma once
// The first screen of the menu: single-player, multiplayer, settings. Each
// load of the menu opens the idle-points dialog, resets the time scale and
// drops any connection. Choosing a way to play first gives the primary
// interstitial its chance (none is listed with the shipped ad settings).

#include "engine/core/Behaviour.h"

namespace zb::game {

class MenuCharacter;
class MenuIdlePoints;
class MenuSettings;

class MenuStart : public Behaviour {
  ZB_COMPONENT(MenuStart)

 public:
  Ref<MenuCharacter> CharSelection;  ///< the character menu
  Ref<MenuIdlePoints> IdlePoints;    ///< the idle-points dialog, asked to show itself at every menu load
  Ref<MenuSettings> SettingsMenu;    ///< the settings screen

  void Show();
  void Singleplayer();
  void Multiplayer();
  void Settings();

  void Awake() override;
  void Reflect(FieldVisitor& v) override;

 private:
  void OpenCharacterMenu();
};

}  // namespace zb::game

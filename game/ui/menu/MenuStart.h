#pragma once
// The first screen of the menu: single-player, multiplayer, settings. Each
// load of the menu opens the idle-points dialog, resets the time scale and
// drops any connection.
//
// The idle-points dialog and the settings screen are other screens of the
// menu; they are reached through their objects (their components' "Show"),
// so this screen works before or without them.

#include <functional>

#include "engine/core/Behaviour.h"

namespace zb::game {

class MenuCharacter;

class MenuStart : public Behaviour {
  ZB_COMPONENT(MenuStart)

 public:
  Ref<MenuCharacter> CharSelection;  ///< the character menu
  Ref<GameObject> IdlePoints;        ///< object of the idle-points dialog (its MenuIdlePoints.Show runs at start)
  Ref<GameObject> SettingsMenu;      ///< object of the settings screen (its MenuSettings.Show runs on Settings)

  /// Shows the primary interstitial when one exists; set by the ads layer
  /// (empty: none, the start buttons go straight on).
  static inline std::function<void()> ShowPrimaryInterstitial;

  void Show();
  void Singleplayer();
  void Multiplayer();
  void Settings();

  void Awake() override;
  void Reflect(FieldVisitor& v) override;

 private:
  void OpenCharacterMenu();
};

/// Calls method `method` (no argument) of the component registered as `type`
/// on `obj`; false (and one log line) when there is no such component.
bool InvokeOnObject(GameObject* obj, const char* type, const char* method);

}  // namespace zb::game

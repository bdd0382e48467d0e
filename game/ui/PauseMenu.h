#pragma once
// The pause screen: resume, or leave the room and go back to the menu.
//
// Alone (the offline room, or no connection) the level stands still while the
// screen is up: game time stops (time scale 0), so no clock runs, no
// experience accrues and no timed run can end behind it. In a room the level
// goes on for everybody else, so it keeps running here too, and the screen
// says so (`TxtOnline`), and offers the chat switch (`ToggleChat` in
// `ChatRow`), the same stored choice as the settings screen's: most players
// only find it here, and the chat panel follows it at once.

#include "engine/core/Behaviour.h"

namespace zb {
class Toggle;
}

namespace zb::game {

class PauseMenu : public Behaviour {
  ZB_COMPONENT(PauseMenu)

 public:
  Ref<GameObject> TxtOnline;  ///< "the game goes on" note, shown only in a room
  Ref<GameObject> ChatRow;    ///< the chat switch's row, shown only in a room (optional)
  Ref<Toggle> ToggleChat;     ///< the chat switch (optional)

  /// Hides the screen (no click sound).
  void Close();
  /// Click sound, leave the room (as inactive), then load "Menu".
  void Menu();
  /// The level stood still because this screen stopped it.
  bool FrozeTime() const { return m_frozeTime; }

  /// Stores the chat switch and shows or hides the level's chat panel.
  void ChatToggled(bool on);

  void Awake() override;
  void OnDestroy() override;
  void OnEnable() override;
  void OnDisable() override;
  void Reflect(FieldVisitor& v) override;

 private:
  bool m_frozeTime = false;   ///< this screen set the time scale to 0
  float m_savedScale = 1.0f;  ///< the time scale to give back on close
};

}  // namespace zb::game

#pragma once
// The pause screen: resume, or leave the room and go back to the menu. The
// level keeps running behind it.

#include "engine/core/Behaviour.h"

namespace zb::game {

class PauseMenu : public Behaviour {
  ZB_COMPONENT(PauseMenu)

 public:
  /// Hides the screen (no click sound).
  void Close();
  /// Click sound, leave the room (as inactive), then load "Menu".
  void Menu();

  void Reflect(FieldVisitor& v) override;
};

}  // namespace zb::game

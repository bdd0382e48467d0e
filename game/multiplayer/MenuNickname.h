#pragma once
// The multiplayer name dialog between the character menu and the room
// browser. Other players see the name through the profanity filter; the
// store keeps it as typed.

#include "engine/core/Behaviour.h"

namespace zb {
class InputField;
}

namespace zb::game {

class MenuCharacter;
class MenuServerBrowser;

class MenuNickname : public Behaviour {
  ZB_COMPONENT(MenuNickname)

 public:
  Ref<InputField> TxtNickname;           ///< the name being edited
  Ref<MenuCharacter> MenuCharSel;        ///< opened by Close
  Ref<MenuServerBrowser> ServerBrowser;  ///< opened by Okay

  void Show();
  /// Click; filtered name to the service; name as typed to the store; on to the browser.
  void Okay();
  /// Back to the character menu (no click sound).
  void Close();

  void OnEnable() override;
  void Reflect(FieldVisitor& v) override;
};

}  // namespace zb::game

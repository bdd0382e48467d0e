#pragma once
// Asks for a room's password. Join sends the candidate to the server; while
// the answer is out the dialog stays open. A wrong password empties the
// field and keeps the dialog (no message); the room loading closes it.
//
// The dialog holds the room's identifier, not the row it was opened from:
// the browser rebuilds every row on each lobby update. When the room has
// left the lobby's list by the time Join is pressed, the message box says
// so and the dialog closes.

#include <string>

#include "engine/core/Behaviour.h"
#include "game/multiplayer/RoomCache.h"
#include "game/multiplayer/ServerBrowserEntry.h"

namespace zb {
class Button;
class InputField;
}  // namespace zb

namespace zb::game {

class ServerBrowserEntry;

class MenuJoinPassword : public Behaviour {
  ZB_COMPONENT(MenuJoinPassword)

 public:
  Ref<Button> BtnClose;         ///< the close button
  Ref<InputField> TxtPassword;  ///< the typed password
  Ref<RoomCache> RoomCacher;    ///< the lobby's rooms; a room missing there is gone

  /// Remembers the row's room and opens; the previous text stays.
  void Show(ServerBrowserEntry* entry);
  /// Click; sends the candidate's hash for the remembered room, or reports
  /// the room gone and closes.
  void Join();
  void Close();

  /// The dialog whose join is waiting for the server's answer, or null.
  static MenuJoinPassword* Pending();
  /// The server refused the candidate: empty the field, stay open.
  void OnWrongPassword();
  /// Any other refusal ends the wait (the message box tells why).
  void OnJoinRefused();
  /// The identifier of the room being joined.
  const std::string& RoomId() const { return m_roomId; }

  void OnDisable() override;
  void OnDestroy() override;
  void Reflect(FieldVisitor& v) override;

 private:
  std::string m_roomId;
};

}  // namespace zb::game

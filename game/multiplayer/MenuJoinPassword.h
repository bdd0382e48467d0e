#pragma once
// Asks for a room's password. Join sends the candidate to the server; while
// the answer is out the dialog stays open. A wrong password empties the
// field and keeps the dialog (no message); the room loading closes it.

#include "engine/core/Behaviour.h"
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
  Ref<Button> BtnClose;          ///< the close button
  Ref<InputField> TxtPassword;   ///< the typed password

  /// Remembers the row and opens; the previous text stays.
  void Show(ServerBrowserEntry* entry);
  /// Click; sends the candidate through the row.
  void Join();
  void Close();

  /// The dialog whose join is waiting for the server's answer, or null.
  static MenuJoinPassword* Pending();
  /// The server refused the candidate: empty the field, stay open.
  void OnWrongPassword();
  /// Any other refusal ends the wait (the message box tells why).
  void OnJoinRefused();
  ServerBrowserEntry* Entry() const { return m_entry.Get(); }

  void OnDisable() override;
  void OnDestroy() override;
  void Reflect(FieldVisitor& v) override;

 private:
  Ref<ServerBrowserEntry> m_entry;
  static inline MenuJoinPassword* m_pending = nullptr;
};

}  // namespace zb::game

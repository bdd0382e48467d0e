/*
 * Runs the password dialog for joining a room. A successful Join puts the dialog in a single
 * shared slot, where Pending finds it when the answer arrives. Both refusal handlers, hiding and
 * destruction give the slot up again.
 */
#include "game/multiplayer/MenuJoinPassword.h"
#include "engine/ui/Button.h"

#include "engine/ui/InputField.h"
#include "game/WorldInstance.h"
#include "game/localisation/Loc.h"
#include "game/multiplayer/MenuNetworking.h"
#include "game/multiplayer/ServerBrowserEntry.h"
#include "game/ui/LoadingScreen.h"

namespace zb::game {

MenuJoinPassword* MenuJoinPassword::Pending() { return WorldInstance<MenuJoinPassword>::Get(); }

void MenuJoinPassword::Show(ServerBrowserEntry* entry) {
  // A null entry leaves the identifier empty, which Join treats like a room that is gone.
  m_roomId = entry ? entry->InternalRoomName() : std::string();
  gameObject()->SetActive(true);
}

void MenuJoinPassword::Join() {
  UIFX::ButtonClick();
  RoomCache* cache = RoomCacher.Get();
  // Without a cache wired, the list check is skipped and the request goes out for any remembered
  // identifier.
  if (m_roomId.empty() || (cache && !cache->CachedRoomList().contains(m_roomId))) {
    if (MenuNetworking* n = MenuNetworking::Instance())
      n->ShowMessage(Loc::Format("menu.join_failed",
                                 {MenuNetworking::ReasonText(static_cast<int>(net::ErrorCode::RoomNotFound), "")}));
    Close();
    return;
  }
  const std::string text = TxtPassword ? TxtPassword->text() : std::string();
  // The slot is taken only when this returns true; otherwise nothing is waiting and the field is
  // emptied for another try.
  if (ServerBrowserEntry::JoinRoomPassword(m_roomId, text)) {
    // The server decides; the dialog stays until it answers.
    WorldInstance<MenuJoinPassword>::Replace(this);
  } else if (InputField* f = TxtPassword.Get()) {
    f->SetText("");
  }
}

void MenuJoinPassword::OnWrongPassword() {
  WorldInstance<MenuJoinPassword>::Release(this);
  if (InputField* f = TxtPassword.Get()) f->SetText("");
}

void MenuJoinPassword::OnJoinRefused() {
  WorldInstance<MenuJoinPassword>::Release(this);
  Close();
}

void MenuJoinPassword::Close() { gameObject()->SetActive(false); }

// Hiding the dialog must end the wait, or Pending would still return a dialog that is no longer
// shown.
void MenuJoinPassword::OnDisable() { WorldInstance<MenuJoinPassword>::Release(this); }

void MenuJoinPassword::OnDestroy() { WorldInstance<MenuJoinPassword>::Release(this); }

void MenuJoinPassword::Reflect(FieldVisitor& v) {
  v.Field("BtnClose", BtnClose);
  v.Field("TxtPassword", TxtPassword);
  v.Field("RoomCacher", RoomCacher);
  v.Method("Join", &MenuJoinPassword::Join);
  v.Method("Close", &MenuJoinPassword::Close);
}

}  // namespace zb::game

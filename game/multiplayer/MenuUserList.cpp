/*
 * Shows the players of the current room in a panel inside the level. Enabling the list and the
 * room callbacks for players coming, leaving or a new master all end in Refresh, which throws the
 * rows away and builds them again from the room. Each row then sets itself up in
 * MenuUserListEntry::Init. Offline, Awake switches the whole object off.
 */
#include "game/multiplayer/MenuUserList.h"

#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/data/Prefabs.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "game/multiplayer/ChatMenu.h"
#include "game/multiplayer/MenuUserListEntry.h"
#include "net/Network.h"

namespace zb::game {

void MenuUserList::Awake() {
  // The list lives in a template placed under any path, so its buttons are
  // wired here rather than by path.
  if (Button* b = BtnToggle.Get()) b->OnClick.Handlers.Add(this, [this] { TogglePanel(); });
  if (Button* b = BtnRefresh.Get()) b->OnClick.Handlers.Add(this, [this] { Refresh(); });
  if (net::Network::OfflineMode()) {
    gameObject()->SetActive(false);
    return;
  }
  // The name is written once, here; Refresh does not touch it.
  if (net::Network::InRoom())
    if (Label* l = TxtRoomName.Get()) l->SetText(FilteredRoomName());
}

// The button handlers hold a plain pointer to this list, so they must go before it does. They are
// keyed by this object, as when Awake added them.
void MenuUserList::OnDestroy() {
  if (Button* b = BtnToggle.Get()) b->OnClick.Handlers.Remove(this);
  if (Button* b = BtnRefresh.Get()) b->OnClick.Handlers.Remove(this);
}

void MenuUserList::TogglePanel() {
  if (GameObject* p = Panel.Get()) p->SetActive(!p->activeSelf());
}

void MenuUserList::OnEnable() {
  net::Network::AddCallbackTarget(this);
  Refresh();
}

void MenuUserList::OnDisable() { net::Network::RemoveCallbackTarget(this); }

void MenuUserList::OnPlayerEnteredRoom(const net::Player&) { Refresh(); }
void MenuUserList::OnPlayerLeftRoom(const net::Player&) { Refresh(); }
// The new master decides who gets kick buttons, and a row settles that when it is built, so this
// too needs a full rebuild.
void MenuUserList::OnMasterClientSwitched(const net::Player&) { Refresh(); }

void MenuUserList::Refresh() {
  GameObject* content = ScrollViewContent.Get();
  if (!content) return;
  Transform* t = content->transform();
  // Walks from the last row to the first, so three rows go as 2, 1, 0. Rows already waiting for
  // their destroy are passed over, since two refreshes may fall in one frame.
  for (size_t i = t->Children().size(); i-- > 0;) {
    GameObject* row = t->Children()[i]->gameObject();
    if (row->IsPendingDestroy()) continue;
    row->SetActive(false);  // the destroy lands at the end of the frame
    World::Destroy(row);
  }
  const net::Room* room = net::Network::CurrentRoom();
  // The old rows are gone by now, so outside a room the list ends up empty rather than stale.
  if (!room) return;
  for (const net::Player& p : room->Players) {
    GameObject* row = Prefabs::Instantiate(UserListEntryTemplate, t->position(), t->rotation(), t);
    if (!row) {
      Log::Write(LogLevel::Error, gameObject()->Path(),
                 "Player row template \"" + UserListEntryTemplate + "\" cannot be built.");
      // Rows built so far stay; the rest would fail on the same template.
      return;
    }
    if (MenuUserListEntry* e = row->GetComponent<MenuUserListEntry>()) e->Init(this, p);
  }
}

// Leaves out rows that wait for their destroy, so right after a Refresh the caller gets the new
// rows alone.
std::vector<MenuUserListEntry*> MenuUserList::Rows() const {
  std::vector<MenuUserListEntry*> out;
  if (GameObject* content = ScrollViewContent.Get())
    for (Transform* c : content->transform()->Children())
      if (!c->gameObject()->IsPendingDestroy())
        if (auto* e = c->gameObject()->GetComponent<MenuUserListEntry>()) out.push_back(e);
  return out;
}

void MenuUserList::Reflect(FieldVisitor& v) {
  v.Field("ScrollViewContent", ScrollViewContent);
  v.Field("UserListEntryTemplate", UserListEntryTemplate);
  v.Field("TxtRoomName", TxtRoomName);
  v.Field("BtnToggle", BtnToggle);
  v.Field("Panel", Panel);
  v.Field("BtnRefresh", BtnRefresh);
  v.Method("TogglePanel", &MenuUserList::TogglePanel);
  v.Method("Refresh", &MenuUserList::Refresh);
}

}  // namespace zb::game

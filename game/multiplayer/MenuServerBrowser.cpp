/*
 * Mirrors the room cache as a list of rows while the browser is enabled. A cache update clears the
 * rows, builds new ones, rewrites the count and refreshes the hint, so no row is ever updated in
 * place. The hint depends on two things, the cached room count and m_creating. That flag is raised
 * by ShowCreating and dropped by the network callbacks or by disabling the browser.
 */
#include "game/multiplayer/MenuServerBrowser.h"
#include "game/localisation/Loc.h"
#include "game/multiplayer/MenuJoinPassword.h"

#include <fmt/format.h>

#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/data/Prefabs.h"
#include "engine/ui/Label.h"
#include "game/multiplayer/MenuHostGame.h"
#include "game/multiplayer/ServerBrowserEntry.h"
#include "game/ui/LoadingScreen.h"
#include "game/ui/menu/MenuCharacter.h"
#include "net/Network.h"

namespace zb::game {

void MenuServerBrowser::Awake() { ClearListView(); }

void MenuServerBrowser::OnEnable() {
  net::Network::AddCallbackTarget(this);
  if (RoomCache* cache = RoomCacher.Get()) {
    // The handler is keyed by this object, and OnDisable removes it by the same key. Updates that
    // came while the browser was disabled went unheard, so the list is drawn once from the cache
    // right away.
    cache->OnRoomsUpdated.Add(this, [this](const RoomCache::RoomMap& m) { OnRoomListUpdated(m); });
    OnRoomListUpdated(cache->CachedRoomList());
  }
}

void MenuServerBrowser::OnDisable() {
  net::Network::RemoveCallbackTarget(this);
  // The answer to a pending creation may come while this object is no longer a callback target;
  // without the reset the hint would still claim a creation on the next opening.
  m_creating = false;
  if (RoomCache* cache = RoomCacher.Get()) cache->OnRoomsUpdated.Remove(this);
}

void MenuServerBrowser::OnRoomListUpdated(const RoomCache::RoomMap&) {
  // The argument is the cache's own map; read the cache directly.
  ClearListView();
  BuildListView();
  // Counts the cached rooms, not the rows, so the number stays right even if a row could not be
  // built.
  size_t count = RoomCacher ? RoomCacher->CachedRoomList().size() : 0;
  if (Label* l = TxtServerCount.Get()) l->SetText(Loc::Plural("browser.rooms", static_cast<int64_t>(count)));
  RefreshHint();
}

void MenuServerBrowser::RefreshHint() {
  GameObject* hint = EmptyHint.Get();
  if (!hint) return;
  const size_t count = RoomCacher ? RoomCacher->CachedRoomList().size() : 0;
  // With three rooms listed and a creation pending, the hint shows over the list with the creating
  // text; once the flag drops, the same three rooms hide it.
  hint->SetActive(m_creating || count == 0);
  if (Label* l = hint->GetComponentInChildren<Label>(true))
    l->SetText(Loc::Text(m_creating ? "menu.creating_room" : "menu.no_rooms"));
}

void MenuServerBrowser::ShowCreating() {
  m_creating = true;
  RefreshHint();
}

// Puts the hint back; the reason for the failure is shown by MenuNetworking, which handles the
// same callback.
void MenuServerBrowser::OnCreateRoomFailed(int, const std::string&) {
  m_creating = false;
  RefreshHint();
}

void MenuServerBrowser::OnJoinedRoom() { m_creating = false; }

void MenuServerBrowser::OnDisconnected(net::DisconnectCause) {
  m_creating = false;
  RefreshHint();
}

void MenuServerBrowser::ClearListView() {
  GameObject* content = ScrollViewContent.Get();
  if (!content) return;
  // A destroyed row remains a child until the end of the frame. A second clear in the same frame
  // meets it again, and the pending check below keeps it from being destroyed twice.
  const auto& children = content->transform()->Children();
  for (size_t i = children.size(); i-- > 0;) {
    GameObject* row = children[i]->gameObject();
    if (row->IsPendingDestroy()) continue;
    // Hidden at once: the destroy lands at the end of the frame, after this
    // frame's layout would still have drawn the old row.
    row->SetActive(false);
    World::Destroy(row);
  }
}

void MenuServerBrowser::BuildListView() {
  GameObject* content = ScrollViewContent.Get();
  RoomCache* cache = RoomCacher.Get();
  if (!content || !cache) return;
  Transform* t = content->transform();
  for (const auto& [id, room] : cache->CachedRoomList()) {
    GameObject* row = Prefabs::Instantiate(RoomListEntryTemplate, t->position(), t->rotation(), t);
    if (!row) {
      Log::Write(LogLevel::Error, gameObject()->Path(),
                 "Room row template \"" + RoomListEntryTemplate + "\" cannot be built.");
      // The other rooms use the same template, so the build stops here and logs one error instead
      // of one for each room.
      return;
    }
    if (ServerBrowserEntry* e = row->GetComponent<ServerBrowserEntry>()) e->Init(room, JoinPassword.Get());
  }
}

// Rows replaced in this frame are still children of the content, so they are filtered out;
// otherwise a rebuild would seem to double the list.
std::vector<ServerBrowserEntry*> MenuServerBrowser::Rows() const {
  std::vector<ServerBrowserEntry*> out;
  if (GameObject* content = ScrollViewContent.Get())
    for (Transform* c : content->transform()->Children())
      if (!c->gameObject()->IsPendingDestroy())
        if (auto* e = c->gameObject()->GetComponent<ServerBrowserEntry>()) out.push_back(e);
  return out;
}

void MenuServerBrowser::Host() {
  UIFX::ButtonClick();
  if (MenuHostGame* h = HostGame.Get()) h->Show();
}

void MenuServerBrowser::Back() {
  UIFX::ButtonClick();
  gameObject()->SetActive(false);
  if (MenuCharacter* c = Char.Get()) c->gameObject()->SetActive(true);
}

void MenuServerBrowser::Reflect(FieldVisitor& v) {
  v.Field("TxtServerCount", TxtServerCount);
  v.Field("RoomCacher", RoomCacher);
  v.Field("RoomListEntryTemplate", RoomListEntryTemplate);
  v.Field("ScrollViewContent", ScrollViewContent);
  v.Field("Char", Char);
  v.Field("HostGame", HostGame);
  v.Field("JoinPassword", JoinPassword);
  v.Field("EmptyHint", EmptyHint);
  v.Method("Host", &MenuServerBrowser::Host);
  v.Method("Back", &MenuServerBrowser::Back);
}

}  // namespace zb::game

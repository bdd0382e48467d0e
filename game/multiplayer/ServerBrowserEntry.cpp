/*
 * Fills one browser row from a lobby record and turns its click into a join. Init stores what a
 * later click needs (room name, lock marker, dialog), then updates whichever widgets are bound;
 * Awake hooks the button to JoinRoom. An unlocked room is joined straight away, a locked one hands
 * this row to the dialog, and JoinRoomPassword sends the request with the hashed password.
 */
#include "game/multiplayer/ServerBrowserEntry.h"

#include <fmt/format.h>

#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "game/localisation/Loc.h"
#include "game/multiplayer/MenuJoinPassword.h"
#include "game/multiplayer/ProfanityFilter.h"
#include "game/progression/Utility.h"
#include "game/ui/LoadingScreen.h"
#include "net/Network.h"

namespace zb::game {

std::string ServerBrowserEntry::ModeName(int mode) {
  // A value without a case falls past the switch and is shown as its number, so a room with an
  // unknown mode still gets a label.
  switch (static_cast<GameManager::EMode>(mode)) {
    case GameManager::EMode::Free: return Loc::Text("browser.mode.free");
    case GameManager::EMode::Time: return Loc::Text("browser.mode.time");
    case GameManager::EMode::Escape: return Loc::Text("browser.mode.escape");
  }
  return std::to_string(mode);
}

void ServerBrowserEntry::Awake() {
  // Rows are copies of one template, so a path binding would reach the first
  // row only; each row wires its own button.
  if (Button* b = BtnJoin.Get(); b && !m_wired) {
    b->OnClick.Handlers.Add(this, [this] { JoinRoom(); });
    m_wired = true;
  }
}

void ServerBrowserEntry::Init(const net::LobbyRoomInfo& roomInfo, MenuJoinPassword* menuPassword) {
  m_menuPassword = menuPassword;
  // Joining needs this unfiltered name; the readable one comes from a separate property and may
  // hold asterisks, so it cannot identify the room.
  m_internalRoomName = roomInfo.Name;
  const std::string* name = net::ValueAsString(roomInfo.CustomProperties.Find("name"));
  m_readableRoomName = ProfanityFilter::Filter(name ? *name : std::string());
  const std::string* pw = net::ValueAsString(roomInfo.CustomProperties.Find("pw"));
  m_password = pw ? *pw : std::string();
  m_mode = static_cast<GameManager::EMode>(net::ValueAsInt(roomInfo.CustomProperties.Find("mode"), 0));

  if (Label* l = TxtRoomName.Get()) l->SetText(m_readableRoomName);
  if (Label* l = TxtMode.Get()) l->SetText(ModeName(static_cast<int>(m_mode)));
  if (Label* l = TxtPlayerCount.Get()) l->SetText(fmt::format("{}/{}", roomInfo.PlayerCount, roomInfo.MaxPlayers));
  // At 3/4 the button shows; at 4/4 it is hidden while the row stays.
  if (Button* b = BtnJoin.Get()) b->gameObject()->SetActive(roomInfo.PlayerCount < roomInfo.MaxPlayers);
  if (Image* i = ImgLock.Get()) i->gameObject()->SetActive(!m_password.empty());
}

void ServerBrowserEntry::JoinRoom() {
  UIFX::ButtonClick();
  if (m_password.empty()) {
    net::Network::JoinRoom(m_internalRoomName);
    return;
  }
  if (MenuJoinPassword* dlg = m_menuPassword.Get()) dlg->Show(this);
}

// The hash must come from the same function HostGame uses for "pw", or a right password would not
// compare equal.
bool ServerBrowserEntry::JoinRoomPassword(const std::string& roomId, const std::string& password) {
  // The lobby carries only a lock marker; the server compares the hash.
  return net::Network::JoinRoom(roomId, Utility::GetMD5Hash(password));
}

void ServerBrowserEntry::Reflect(FieldVisitor& v) {
  v.Field("BtnJoin", BtnJoin);
  v.Field("TxtRoomName", TxtRoomName);
  v.Field("TxtPlayerCount", TxtPlayerCount);
  v.Field("TxtMode", TxtMode);
  v.Field("ImgLock", ImgLock);
  v.Method("JoinRoom", &ServerBrowserEntry::JoinRoom);
}

}  // namespace zb::game

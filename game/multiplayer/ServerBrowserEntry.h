#pragma once
// One row of the room browser: name, mode, players, lock; joins the room.
// Rooms with a password ask through the password dialog; the room server
// compares the hash (the lobby only shows that a room is locked).

#include <string>

#include "engine/core/Behaviour.h"
#include "game/session/GameManager.h"
#include "net/NetTypes.h"

namespace zb {
class Button;
class Image;
class Label;
}  // namespace zb

namespace zb::game {

class MenuJoinPassword;

class ServerBrowserEntry : public Behaviour {
  ZB_COMPONENT(ServerBrowserEntry)

 public:
  Ref<Button> BtnJoin;        ///< shown only while the room has a free place
  Ref<Label> TxtRoomName;     ///< the readable (filtered) room name
  Ref<Label> TxtPlayerCount;  ///< "current/max"
  Ref<Label> TxtMode;         ///< "Free", "Time" or "Escape"
  Ref<Image> ImgLock;         ///< shown only for rooms with a password

  /// Fills the row from the lobby's record.
  void Init(const net::LobbyRoomInfo& roomInfo, MenuJoinPassword* menuPassword);
  /// Click; joins at once without a password, else opens the password dialog.
  void JoinRoom();
  /// Asks to join room `roomId` with the candidate's hash; true when the
  /// request went out. The server answers: joined (the level loads) or refused.
  static bool JoinRoomPassword(const std::string& roomId, const std::string& password);

  const std::string& InternalRoomName() const { return m_internalRoomName; }
  const std::string& ReadableRoomName() const { return m_readableRoomName; }
  const std::string& Password() const { return m_password; }
  GameManager::EMode Mode() const { return m_mode; }
  /// The mode's name from the tables ("Free", "Time", "Escape" in English;
  /// the number for an unknown mode).
  static std::string ModeName(int mode);

  void Awake() override;
  void Reflect(FieldVisitor& v) override;

 private:
  Ref<MenuJoinPassword> m_menuPassword;
  std::string m_internalRoomName;
  GameManager::EMode m_mode = GameManager::EMode::Free;
  std::string m_readableRoomName;
  std::string m_password;  ///< the "pw" property: "" or the server's lock marker
  bool m_wired = false;
};

}  // namespace zb::game

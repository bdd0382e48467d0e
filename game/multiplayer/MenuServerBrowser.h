#pragma once
// The room browser: one row per joinable room of the lobby, rebuilt on every
// cache update while shown; opens the host dialog. From the host dialog's
// Create until the room answers, the empty-list hint reads "Creating
// room..." instead of "No rooms yet".

#include <string>

#include "engine/core/Behaviour.h"
#include "game/multiplayer/RoomCache.h"
#include "net/NetworkCallbacks.h"

namespace zb {
class Label;
}

namespace zb::game {

class MenuCharacter;
class MenuHostGame;
class MenuJoinPassword;

class MenuServerBrowser : public Behaviour, public net::MatchmakingCallbacks, public net::ConnectionCallbacks {
  ZB_COMPONENT(MenuServerBrowser)

 public:
  Ref<Label> TxtServerCount;                                        ///< "N room(s)"
  Ref<RoomCache> RoomCacher;                                        ///< the menu scene's room cache
  std::string RoomListEntryTemplate = "UI_MenuServerBrowserEntry";  ///< row prefab (carries a ServerBrowserEntry)
  Ref<GameObject> ScrollViewContent;                                ///< parent of the rows (a ScrollList)
  Ref<MenuCharacter> Char;                                          ///< opened by Back
  Ref<MenuHostGame> HostGame;                                       ///< opened by Host
  Ref<MenuJoinPassword> JoinPassword;                               ///< handed to every row
  Ref<GameObject> EmptyHint;  ///< optional: shown only while the list is empty ("No rooms yet")
                              ///< or a room is being created; its Label gets the text

  void OnRoomListUpdated(const RoomCache::RoomMap& roomList);
  /// A room was asked for: the hint says so until the answer.
  void ShowCreating();
  bool Creating() const { return m_creating; }
  void OnCreateRoomFailed(int code, const std::string& message) override;
  void OnJoinedRoom() override;
  void OnDisconnected(net::DisconnectCause cause) override;
  void Host();
  void Back();

  /// Destroys every row, last first.
  void ClearListView();
  /// Rows of the current list (not the ones being destroyed).
  std::vector<class ServerBrowserEntry*> Rows() const;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Reflect(FieldVisitor& v) override;

 private:
  void BuildListView();
  void RefreshHint();
  bool m_creating = false;
};

}  // namespace zb::game

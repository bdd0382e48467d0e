#pragma once
// The room browser: one row per joinable room of the lobby, rebuilt on every
// cache update while shown; opens the host dialog.

#include <string>

#include "engine/core/Behaviour.h"
#include "game/multiplayer/RoomCache.h"

namespace zb {
class Label;
}

namespace zb::game {

class MenuCharacter;
class MenuHostGame;
class MenuJoinPassword;

class MenuServerBrowser : public Behaviour {
  ZB_COMPONENT(MenuServerBrowser)

 public:
  Ref<Label> TxtServerCount;                 ///< "N room(s)"
  Ref<RoomCache> RoomCacher;                 ///< the menu scene's room cache
  std::string RoomListEntryTemplate = "UI_MenuServerBrowserEntry";  ///< row prefab (carries a ServerBrowserEntry)
  Ref<GameObject> ScrollViewContent;         ///< parent of the rows (a ScrollList)
  Ref<MenuCharacter> Char;                   ///< opened by Back
  Ref<MenuHostGame> HostGame;                ///< opened by Host
  Ref<MenuJoinPassword> JoinPassword;        ///< handed to every row
  Ref<GameObject> EmptyHint;                 ///< optional: shown only while the list is empty ("No rooms yet")

  void OnRoomListUpdated(const RoomCache::RoomMap& roomList);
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
};

}  // namespace zb::game

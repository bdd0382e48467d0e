#pragma once
// The level's list of the players in the room: one row per player with name
// and level; the master client gets a kick button on every other row.
// Rebuilt when players come, go or the master changes (levels are read at
// that moment only).

#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "net/NetworkCallbacks.h"

namespace zb {
class Button;
class Label;
}  // namespace zb

namespace zb::game {

class MenuUserListEntry;

class MenuUserList : public Behaviour, public net::InRoomCallbacks {
  ZB_COMPONENT(MenuUserList)

 public:
  Ref<GameObject> ScrollViewContent;                           ///< parent of the rows
  std::string UserListEntryTemplate = "UI_MenuUserListEntry";  ///< row prefab (carries a MenuUserListEntry)
  Ref<Label> TxtRoomName;                                      ///< the room's name (filtered)
  Ref<Button> BtnToggle;                                       ///< shows and hides Panel (optional)
  Ref<GameObject> Panel;                                       ///< the list's panel (optional)
  Ref<Button> BtnRefresh;                                      ///< rebuilds the list (optional)

  /// Rebuilds the rows from the room's players, in the service's order.
  void Refresh();
  std::vector<MenuUserListEntry*> Rows() const;

  void OnPlayerEnteredRoom(const net::Player& player) override;
  void OnPlayerLeftRoom(const net::Player& player) override;
  void OnMasterClientSwitched(const net::Player& newMaster) override;

  /// Shows or hides the panel (the toggle button).
  void TogglePanel();

  void Awake() override;
  void OnDestroy() override;
  void OnEnable() override;
  void OnDisable() override;
  void Reflect(FieldVisitor& v) override;
};

}  // namespace zb::game

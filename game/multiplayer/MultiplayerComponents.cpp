/*
 * Makes the multiplayer components known to the component registry, in one function that takes the
 * registry from its caller. Some of them sit on objects built from templates while the game runs,
 * such as the rows of the room browser and of the player list.
 */
#include "engine/data/ComponentRegistry.h"
#include "engine/render/TextMesh.h"
#include "engine/ui/Button.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "engine/ui/Toggle.h"
#include "game/GameComponents.h"
#include "game/multiplayer/ChatMenu.h"
#include "game/multiplayer/MenuHostGame.h"
#include "game/multiplayer/MenuJoinPassword.h"
#include "game/multiplayer/MenuLocalHostGame.h"
#include "game/multiplayer/MenuNetworking.h"
#include "game/multiplayer/MenuNickname.h"
#include "game/multiplayer/MenuServerBrowser.h"
#include "game/multiplayer/MenuUserList.h"
#include "game/multiplayer/MenuUserListEntry.h"
#include "game/multiplayer/PetCanvas.h"
#include "game/multiplayer/ReconnectingNotice.h"
#include "game/multiplayer/RoomCache.h"
#include "game/multiplayer/ServerBrowserEntry.h"
#include "game/pet/PetController.h"
#include "game/ui/MenuGameMessage.h"
#include "game/ui/menu/MenuCharacter.h"

namespace zb::game {

// A new multiplayer component needs its header above and a line here. PetCanvas and
// PetCanvasAttacher are registered separately: the attacher builds the tag prefab and then looks
// for a PetCanvas on it, so it depends on both.
void RegisterMultiplayerComponents(ComponentRegistry& r) {
  r.Register<ChatMenu>();
  r.Register<RoomCache>();
  r.Register<MenuNetworking>();
  r.Register<MenuNickname>();
  r.Register<MenuServerBrowser>();
  r.Register<ServerBrowserEntry>();
  r.Register<MenuJoinPassword>();
  r.Register<MenuHostGame>();
  r.Register<MenuLocalHostGame>();
  r.Register<MenuUserList>();
  r.Register<MenuUserListEntry>();
  r.Register<PetCanvas>();
  r.Register<PetCanvasAttacher>();
  r.Register<ReconnectingNotice>();
}

}  // namespace zb::game

/*
 * Enters the start-menu components in the registry, one call for each type; the widget, pet and
 * multiplayer headers give the full definitions of classes that the menu headers only declare, and
 * those classes are not registered here.
 */
#include "engine/data/ComponentRegistry.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "engine/ui/Slider.h"
#include "game/GameComponents.h"
#include "game/multiplayer/MenuLocalHostGame.h"
#include "game/multiplayer/MenuNickname.h"
#include "game/pet/PetController.h"
#include "game/pet/SkinLibrary.h"
#include "game/ui/menu/CanvasLock.h"
#include "game/ui/menu/MenuCharacter.h"
#include "game/ui/menu/MenuNavigator.h"
#include "game/ui/menu/MenuPreviewStage.h"
#include "game/ui/menu/MenuStart.h"
#include "game/ui/menu/UiScript.h"

namespace zb::game {

void RegisterMenuComponents(ComponentRegistry& r) {
  r.Register<MenuStart>();
  r.Register<MenuCharacter>();
  r.Register<CanvasLock>();
  r.Register<MenuPreviewStage>();
  r.Register<MenuNavigator>();
  r.Register<UiScript>();
}

}  // namespace zb::game

/*
 * Fills a ComponentRegistry with the component types of the engine and the game.
 * RegisterEveryComponent runs the engine layers' lists first, then RegisterGameComponents, which
 * hands the same registry to one function per subsystem. Of those subsystem lists only the session
 * one is defined here. The functions keep no state; the caller owns the registry.
 */
#include "game/GameComponents.h"

#include "engine/anim/RegisterAnimComponents.h"
#include "engine/audio/RegisterAudioComponents.h"
#include "engine/data/ComponentRegistry.h"
#include "engine/input/RegisterInputComponents.h"
#include "engine/nav/NavComponents.h"
#include "engine/physics/PhysicsComponents.h"
#include "engine/render/RenderComponents.h"
#include "engine/ui/UiComponents.h"
#include "game/session/GameManager.h"
#include "game/session/GameModeManager.h"
#include "net/NetworkView.h"

namespace zb::game {

void RegisterGameComponents(ComponentRegistry& r) {
  RegisterSessionComponents(r);
  RegisterPetComponents(r);
  RegisterWorldComponents(r);
  RegisterProgressionComponents(r);
  RegisterMultiplayerComponents(r);
  // The qualifier is needed: argument-dependent lookup on `r` also finds the engine's
  // zb::RegisterUiComponents, which would make the bare name ambiguous.
  game::RegisterUiComponents(r);
  RegisterToolComponents(r);
  RegisterVehicleComponents(r);
  RegisterMenuComponents(r);
  RegisterConsentComponents(r);
  RegisterAdsComponents(r);
  RegisterLocalisationComponents(r);
  RegisterGameAudioComponents(r);
  RegisterPeopleComponents(r);
  RegisterStoreLinkComponents(r);
}

void RegisterSessionComponents(ComponentRegistry& r) {
  r.Register<net::NetworkView>();
  r.Register<GameManager>();
  r.Register<GameModeManager>();
}

}  // namespace zb::game

namespace {
// Every engine layer's own components.
void RegisterEngineComponents(zb::ComponentRegistry& r) {
  zb::RegisterPhysicsComponents(r);
  zb::RegisterRenderComponents(r);
  zb::RegisterAudioComponents(r);
  zb::RegisterInputComponents(r);
  zb::RegisterAnimComponents(r);
  zb::RegisterNavComponents(r);
  zb::RegisterUiComponents(r);
}
}  // namespace

void zb::game::RegisterEveryComponent(ComponentRegistry& r) {
  RegisterEngineComponents(r);
  RegisterGameComponents(r);
}

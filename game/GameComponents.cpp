#include "game/GameComponents.h"

#include "engine/data/ComponentRegistry.h"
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
  RegisterUiComponents(r);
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

#pragma once
// Registers every game component type for scene and prefab files. Each
// subsystem keeps its own list next to its code.

namespace zb {
class ComponentRegistry;
}

namespace zb::game {
void RegisterGameComponents(ComponentRegistry& registry);
/// Every engine layer's components and then the game's: what the game binary
/// and anything that loads its scenes register.
void RegisterEveryComponent(ComponentRegistry& registry);

void RegisterSessionComponents(ComponentRegistry& registry);
void RegisterPetComponents(ComponentRegistry& registry);
void RegisterWorldComponents(ComponentRegistry& registry);
void RegisterProgressionComponents(ComponentRegistry& registry);
void RegisterMultiplayerComponents(ComponentRegistry& registry);
void RegisterUiComponents(ComponentRegistry& registry);
void RegisterToolComponents(ComponentRegistry& registry);
void RegisterVehicleComponents(ComponentRegistry& registry);
void RegisterMenuComponents(ComponentRegistry& registry);
void RegisterConsentComponents(ComponentRegistry& registry);
void RegisterAdsComponents(ComponentRegistry& registry);
void RegisterLocalisationComponents(ComponentRegistry& registry);
void RegisterGameAudioComponents(ComponentRegistry& registry);
void RegisterPeopleComponents(ComponentRegistry& registry);
void RegisterStoreLinkComponents(ComponentRegistry& registry);
}  // namespace zb::game

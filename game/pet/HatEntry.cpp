/*
 * Switches a hat's renderers together and compares the player's boosted level with the required
 * one, which an equal level already meets.
 */
#include "game/pet/HatEntry.h"

#include "engine/render/MeshRenderer.h"
#include "game/progression/GameSettings.h"

namespace zb::game {

void HatEntry::Toggle(bool isVisible) const {
  for (const Ref<MeshRenderer>& r : Renderers)
    if (MeshRenderer* mr = r.Get()) mr->SetEnabled(isVisible);
}

bool HatEntry::MeetsLevel() const { return GameSettings::Experience::CurrentLevelBoosted() >= RequiredLevel; }

}  // namespace zb::game

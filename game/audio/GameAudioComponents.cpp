#include "engine/data/ComponentRegistry.h"
#include "game/GameComponents.h"
#include "game/audio/MenuSettings.h"
#include "game/audio/MusicManager.h"
#include "game/progression/MenuCollectPoints.h"
#include "game/progression/MenuIdlePoints.h"

namespace zb::game {

void RegisterGameAudioComponents(ComponentRegistry& r) {
  r.Register<MusicManager>();
  r.Register<MenuSettings>();
  // The start menu's idle-points screens are listed here too, so the
  // progression list stays its owner's.
  r.Register<MenuIdlePoints>();
  r.Register<MenuCollectPoints>();
}

}  // namespace zb::game

#pragma once
// One hat of a cat's rack: the renderers that draw it and the level that
// unlocks it.

#include <vector>

#include "engine/core/Object.h"

namespace zb {
class MeshRenderer;
}

namespace zb::game {

struct HatEntry {
  std::vector<Ref<MeshRenderer>> Renderers;  ///< everything that draws this hat
  int RequiredLevel = 0;                     ///< boosted level needed to wear it, >= 0 in practice
  bool CoversEars = false;                   ///< the ears are folded away under it

  /// Shows or hides every renderer of the hat (gone ones are skipped).
  void Toggle(bool isVisible) const;
  /// The player's boosted level reaches RequiredLevel.
  bool MeetsLevel() const;
};

}  // namespace zb::game

#pragma once
// Marks an object (and its children, down to the next modifier) for
// navigation bakes: which area its static colliders become, or that they are
// left out.

#include "engine/core/ComponentLookup.h"

namespace zb {

class NavMeshModifier final : public Component {
  ZB_COMPONENT(NavMeshModifier)

 public:
  int Area = 0;                  ///< navigation area 0..15 for walkable surfaces here
  bool IgnoreFromBuild = false;  ///< these colliders neither carry nor block agents

  void Reflect(FieldVisitor& v) override {
    v.Field("Area", Area);
    v.Field("IgnoreFromBuild", IgnoreFromBuild);
  }
};

}  // namespace zb

#pragma once
// A person of the house. The escape mode activates the level's people; their
// wandering, chase and catch build on this component.

#include <vector>

#include "engine/core/Behaviour.h"

namespace zb::game {

class EnemyHuman : public Behaviour {
  ZB_COMPONENT(EnemyHuman)

 public:
  /// Every enabled person of the level.
  static inline std::vector<EnemyHuman*> AllHumans;

  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace zb::game

#include "game/world/EnemyHuman.h"

#include <algorithm>

namespace zb::game {

void EnemyHuman::OnEnable() {
  if (std::find(AllHumans.begin(), AllHumans.end(), this) == AllHumans.end()) AllHumans.push_back(this);
}

void EnemyHuman::OnDisable() { std::erase(AllHumans, this); }

}  // namespace zb::game

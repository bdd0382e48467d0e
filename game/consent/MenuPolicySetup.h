#pragma once
// Supplies the product name the consent reports carry.

#include <string>

#include "engine/core/Behaviour.h"

namespace zb::game {

class MenuPolicySetup : public Behaviour {
  ZB_COMPONENT(MenuPolicySetup)

 public:
  static std::string GetProductName() { return "Zembrolt"; }
};

}  // namespace zb::game

#pragma once
// Keeps the withdraw button visible only to players a withdrawal applies to:
// 16 or older, with a stored EU agreement.

#include "engine/core/Behaviour.h"

namespace zb::game {

class MenuPolicyWithdrawButton : public Behaviour {
  ZB_COMPONENT(MenuPolicyWithdrawButton)

 public:
  static bool ShouldShow();
  void Awake() override;
};

}  // namespace zb::game

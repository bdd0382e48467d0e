/*
 * Decides once, in Awake, whether the withdraw button's object stays active, from the stored age
 * and consent state.
 */
#include "game/consent/MenuPolicyWithdrawButton.h"

#include "game/consent/MenuPolicyHelper.h"

namespace zb::game {

bool MenuPolicyWithdrawButton::ShouldShow() {
  return MenuPolicyHelper::GetAge() >= 16 && MenuPolicyHelper::IsEuConsent();
}

void MenuPolicyWithdrawButton::Awake() {
  if (!ShouldShow()) gameObject()->SetActive(false);
}

}  // namespace zb::game

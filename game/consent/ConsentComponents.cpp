/*
 * Hands the component types of the consent screens to the registry passed in, with one Register
 * call per type; a new consent component needs its own call and include here.
 */
#include "engine/data/ComponentRegistry.h"
#include "game/GameComponents.h"
#include "game/consent/MenuPolicy.h"
#include "game/consent/MenuPolicyAge.h"
#include "game/consent/MenuPolicyHelper.h"
#include "game/consent/MenuPolicySetup.h"
#include "game/consent/MenuPolicyWithdraw.h"
#include "game/consent/MenuPolicyWithdrawButton.h"

namespace zb::game {

void RegisterConsentComponents(ComponentRegistry& r) {
  r.Register<MenuPolicyAge>();
  r.Register<MenuPolicy>();
  r.Register<MenuPolicyHelper>();
  r.Register<MenuPolicySetup>();
  r.Register<MenuPolicyWithdraw>();
  r.Register<MenuPolicyWithdrawButton>();
}

}  // namespace zb::game

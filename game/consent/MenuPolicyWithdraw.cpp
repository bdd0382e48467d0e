#include "game/consent/MenuPolicyWithdraw.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "game/consent/MenuPolicyHelper.h"

namespace zb::game {

void MenuPolicyWithdraw::Awake() {
  if (GameObject* c = canvas.Get()) c->SetActive(false);
}

void MenuPolicyWithdraw::Show() {
  for (auto& o : toggleObjectsOnShow)
    if (GameObject* g = o.Get()) g->SetActive(false);
  if (GameObject* c = canvas.Get()) c->SetActive(true);
}

void MenuPolicyWithdraw::No() {
  for (auto& o : toggleObjectsOnShow)
    if (GameObject* g = o.Get()) g->SetActive(true);
  if (GameObject* c = canvas.Get()) c->SetActive(false);
}

void MenuPolicyWithdraw::Yes() {
  if (m_sending) return;  // one withdrawal per dialog
  MenuPolicyHelper::WithdrawConsent();
  if (GameObject* c = canvas.Get()) c->SetActive(false);
  // The dialog component may sit on the canvas itself; run on an active owner.
  if (isActiveAndEnabled()) {
    m_sending = true;
    StartRoutine(WithdrawAndReload());
  } else {
    // Content fault: the dialog's component sits inside the canvas it hides,
    // so nothing can step the report. The withdrawal is stored; say so.
    Log::Error("MenuPolicyWithdraw on {} is inactive: the withdrawal was stored but not reported.", name());
    if (World* w = World::Current()) w->LoadScene(kPolicyScene);
  }
}

Routine MenuPolicyWithdraw::WithdrawAndReload() {
  co_await MenuPolicyHelper::SendConsentWithdrawToServer();
  m_sending = false;
  if (World* w = World::Current()) w->LoadScene(kPolicyScene);
}

void MenuPolicyWithdraw::Reflect(FieldVisitor& v) {
  v.Field("canvas", canvas);
  v.Field("toggleObjectsOnShow", toggleObjectsOnShow);
  v.Method("Show", &MenuPolicyWithdraw::Show);
  v.Method("No", &MenuPolicyWithdraw::No);
  v.Method("Yes", &MenuPolicyWithdraw::Yes);
}

}  // namespace zb::game

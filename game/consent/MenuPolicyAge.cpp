/*
 * Drives the age gate: it shows the gate at start, and either a birth year already stored or the
 * player's confirmation swaps the panels and starts the consent step. The picker reports ages
 * through ValidateAge, which keeps the value in currentAge until AcceptAge turns it into a stored
 * birth year. Reflect registers both callbacks by name.
 */
#include "game/consent/MenuPolicyAge.h"

#include "engine/core/World.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "game/consent/MenuPolicy.h"
#include "game/consent/MenuPolicyHelper.h"
#include "game/localisation/Loc.h"

namespace zb::game {

void MenuPolicyAge::Awake() {
  if (GameObject* p = thisPanel.Get()) p->SetActive(true);
  if (GameObject* p = nextPanel.Get()) p->SetActive(false);
  if (GameObject* p = agreementPanel.Get()) p->SetActive(false);
  // Starts from age 0 with the button off, so nothing can be confirmed before an age is picked.
  ValidateAge(0);
  if (MenuPolicyHelper::IsBirthyearKnown()) {
    SwitchPanels();
    StartConsentStep();
  }
}

std::string MenuPolicyAge::AgeText(int age) { return Loc::Plural("policy.age.years", age <= 0 ? 0 : age); }

void MenuPolicyAge::ValidateAge(float val) {
  // Cast truncates toward zero; the picker's range keeps it far from int limits.
  currentAge = val >= 2.0e9f ? 2'000'000'000 : val <= -2.0e9f ? -2'000'000'000 : static_cast<int>(val);
  // A value of 0.9 truncates to 0 and keeps the button off; 1.0 turns it on.
  if (Button* b = btnOk.Get()) b->SetInteractable(currentAge > 0);
  if (Label* l = txtAge.Get()) l->SetText(AgeText(currentAge));
}

void MenuPolicyAge::AcceptAge() {
  MenuPolicyHelper::SetBirthyear(currentAge);
  SwitchPanels();
  StartConsentStep();
}

void MenuPolicyAge::SwitchPanels() {
  if (GameObject* p = thisPanel.Get()) p->SetActive(false);
  if (GameObject* p = nextPanel.Get()) p->SetActive(true);
}

void MenuPolicyAge::StartConsentStep() {
  World* w = World::Current();
  // Does nothing when there is no world or no MenuPolicy in it.
  if (MenuPolicy* policy = w ? w->FindObjectOfType<MenuPolicy>(true) : nullptr) policy->VerifyConsent();
}

void MenuPolicyAge::Reflect(FieldVisitor& v) {
  v.Field("thisPanel", thisPanel);
  v.Field("nextPanel", nextPanel);
  v.Field("agreementPanel", agreementPanel);
  v.Field("txtAge", txtAge);
  v.Field("btnOk", btnOk);
  v.Field("currentAge", currentAge);
  v.Method("ValidateAge", &MenuPolicyAge::ValidateAge);
  v.Method("AcceptAge", &MenuPolicyAge::AcceptAge);
}

}  // namespace zb::game

#pragma once
// The age gate of the consent scene: asks once for the player's age, stores
// the birth year, then hands over to MenuPolicy. A stored birth year skips it.

#include "engine/core/Behaviour.h"

namespace zb {
class Button;
class Label;
}  // namespace zb

namespace zb::game {

class MenuPolicyAge : public Behaviour {
  ZB_COMPONENT(MenuPolicyAge)

 public:
  Ref<GameObject> thisPanel;       ///< the age-gate panel
  Ref<GameObject> nextPanel;       ///< shown while the consent step runs
  Ref<GameObject> agreementPanel;  ///< hidden at start; nothing shows it
  Ref<Label> txtAge;               ///< the chosen age as text
  Ref<Button> btnOk;               ///< confirms the age
  int currentAge = 0;              ///< the age now chosen, whole years

  /// Bound to the age picker: whole years of `val`, rounding toward zero.
  void ValidateAge(float val);
  /// Bound to btnOk.
  void AcceptAge();

  /// "0 years old", "1 year old", "12 years old".
  static std::string AgeText(int age);

  void Awake() override;
  void Reflect(FieldVisitor& v) override;

 private:
  void SwitchPanels();
  void StartConsentStep();
};

}  // namespace zb::game

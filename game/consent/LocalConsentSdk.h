#pragma once
// The consent service of our own. Where the player is comes from the setting
// "ConsentGeography" ("EEA" inside the European Economic Area, anything else
// outside; absent = outside), unless the request's debug geography says
// otherwise. Outside, no consent is required. Inside, the form is a dialog of
// the game (prefab "UI_PolicyConsentForm") with two answers; either answer
// is a decision, so the status becomes Obtained and is kept in the setting
// "ConsentSdkStatus" (the choice itself in "ConsentSdkPersonalized"). A yes
// to personalised ads is also written to the game's consent record as the EU
// agreement (MenuPolicyHelper::AgreePolicy), which the withdraw button reads.
//
// Answers are delivered at once, on the caller's thread (the main thread).

#include <string_view>

#include "game/consent/ConsentSdk.h"

namespace zb::game {

class LocalConsentSdk : public ConsentSdk {
 public:
  static constexpr std::string_view InternalGeography = "ConsentGeography";
  static constexpr std::string_view InternalStatus = "ConsentSdkStatus";
  static constexpr std::string_view InternalPersonalized = "ConsentSdkPersonalized";
  static constexpr const char* kFormPrefab = "UI_PolicyConsentForm";

  void RequestConsentInfoUpdate(const ConsentRequestParameters& params, ErrorCallback onDone) override;
  ConsentStatus GetConsentStatus() const override { return m_status; }
  bool IsConsentFormAvailable() const override { return m_formAvailable; }
  void LoadConsentForm(FormCallback onLoaded) override;

  /// The last request's parameters (for tests and the form's wording).
  const ConsentRequestParameters& LastParameters() const { return m_params; }
  /// Records the player's answer: status Obtained, stored; a yes also
  /// records the EU agreement in the consent record.
  void RecordDecision(bool personalized);

 private:
  ConsentRequestParameters m_params;
  ConsentStatus m_status = ConsentStatus::Unknown;
  bool m_formAvailable = false;
  bool m_updated = false;
};

}  // namespace zb::game

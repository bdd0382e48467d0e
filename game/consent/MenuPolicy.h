#pragma once
// Runs the consent service for the consent scene: asks for the status, shows
// its form until a decision is held, then loads the next scene of the build
// directly (no loading screen).

#include <memory>
#include <optional>
#include <string>

#include "engine/core/Behaviour.h"
#include "game/consent/ConsentSdk.h"

namespace zb::game {

struct TorvoAdsSettings;

class MenuPolicy : public Behaviour {
  ZB_COMPONENT(MenuPolicy)

 public:
  std::string adsSettings = "ads/TorvoAdsSettings.json";  ///< the ads settings asset (its test devices serve here too)

  /// Starts the consent step (the age gate calls it).
  void VerifyConsent();
  /// The request VerifyConsent makes (exposed for tests).
  ConsentRequestParameters BuildRequest() const;

  void OnDestroy() override;
  void Reflect(FieldVisitor& v) override;

 private:
  void OnConsentInfoUpdated(const std::optional<FormError>& error);
  void LoadConsentForm();
  void OnFormLoad(std::shared_ptr<ConsentForm> form, const std::optional<FormError>& error);
  void OnFormShow(const std::optional<FormError>& error);
  /// True (and the next scene is on its way) when the status needs nothing more.
  bool MoveOnIfSettled();
  void LoadNextLevel();

  std::shared_ptr<ConsentForm> _consentForm;
  /// Callbacks hold this; it is cleared when the component goes.
  std::shared_ptr<MenuPolicy*> m_self;
};

}  // namespace zb::game

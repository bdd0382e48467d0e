/*
 * Takes the player through the consent check and on to the next scene. VerifyConsent sends the
 * request, its answer leads to loading and showing the form, and closing the form loads it again.
 * Before each of these steps goes further, MoveOnIfSettled looks at the status and changes the
 * scene once it is NotRequired or Obtained; an error is logged and ends the chain. The callbacks
 * hold only a weak pointer to m_self, so an answer that comes after OnDestroy does nothing.
 */
#include "game/consent/MenuPolicy.h"

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "game/ads/TorvoAdsSettings.h"
#include "game/consent/MenuPolicyHelper.h"

namespace zb::game {

ConsentRequestParameters MenuPolicy::BuildRequest() const {
  ConsentDebugSettings debug;
  debug.Geography = DebugGeography::Disabled;
  std::shared_ptr<const TorvoAdsSettings> settings = TorvoAdsSettings::Load(adsSettings);
  if (settings->EnableTestDevices) debug.TestDeviceHashedIds = settings->TestDevices;
  ConsentRequestParameters params;
  // An age of 15 is tagged, 16 is not.
  params.TagForUnderAgeOfConsent = MenuPolicyHelper::GetAge() < 16;
  params.DebugSettings = std::move(debug);
  return params;
}

void MenuPolicy::VerifyConsent() {
  // Made once and reused, so another VerifyConsent call leaves the callbacks of an earlier request
  // valid.
  if (!m_self) m_self = std::make_shared<MenuPolicy*>(this);
  std::weak_ptr<MenuPolicy*> self = m_self;
  ConsentSdk::Current().RequestConsentInfoUpdate(BuildRequest(), [self](const std::optional<FormError>& error) {
    if (auto p = self.lock()) (*p)->OnConsentInfoUpdated(error);
  });
}

void MenuPolicy::OnConsentInfoUpdated(const std::optional<FormError>& error) {
  if (error) {
    Log::Error("{}", error->Message);
    return;  // the player stays on the waiting panel
  }
  if (MoveOnIfSettled()) return;
  if (ConsentSdk::Current().IsConsentFormAvailable()) LoadConsentForm();
}

void MenuPolicy::LoadConsentForm() {
  std::weak_ptr<MenuPolicy*> self = m_self;
  ConsentSdk::Current().LoadConsentForm(
      [self](std::shared_ptr<ConsentForm> form, const std::optional<FormError>& error) {
        if (auto p = self.lock()) (*p)->OnFormLoad(std::move(form), error);
      });
}

void MenuPolicy::OnFormLoad(std::shared_ptr<ConsentForm> form, const std::optional<FormError>& error) {
  if (error) {
    Log::Error("{}", error->Message);
    return;
  }
  // Kept in a member because the form may still be waiting for the player after this call returns.
  _consentForm = std::move(form);
  // On the reload after an answer the status is already Obtained with the local SDK, so the fresh
  // form is not shown.
  if (MoveOnIfSettled()) return;
  if (!_consentForm) return;
  std::weak_ptr<MenuPolicy*> self = m_self;
  _consentForm->Show([self](const std::optional<FormError>& err) {
    if (auto p = self.lock()) (*p)->OnFormShow(err);
  });
}

void MenuPolicy::OnFormShow(const std::optional<FormError>& error) {
  if (error) {
    Log::Error("{}", error->Message);
    return;
  }
  LoadConsentForm();  // checks the status again: shown again until settled
}

bool MenuPolicy::MoveOnIfSettled() {
  ConsentStatus s = ConsentSdk::Current().GetConsentStatus();
  if (s != ConsentStatus::NotRequired && s != ConsentStatus::Obtained) return false;
  Log::Info("Status: {}", ConsentStatusName(s));
  LoadNextLevel();
  return true;
}

void MenuPolicy::LoadNextLevel() {
  World* w = World::Current();
  if (!w) return;
  // The order of scenes in the build decides what follows: from index 1 this loads index 2.
  w->LoadScene(w->ActiveScene().BuildIndex() + 1);
}

void MenuPolicy::OnDestroy() { m_self.reset(); }

void MenuPolicy::Reflect(FieldVisitor& v) {
  v.Field("adsSettings", adsSettings);
  v.Method("VerifyConsent", &MenuPolicy::VerifyConsent);
}

}  // namespace zb::game

#pragma once
// The consent record kept on the device (birth year, kind of agreement and
// its dates) and the reports of consent changes to the consent endpoint.
// Static only: every value lives in the main settings store, and every write
// is saved at once.

#include <string>
#include <string_view>

#include "engine/core/Behaviour.h"
#include "engine/core/Routine.h"

namespace zb::game {

class MenuPolicyHelper : public Behaviour {
  ZB_COMPONENT(MenuPolicyHelper)

 public:
  // Stored keys of the consent record. Do not rename.
  static constexpr std::string_view InternalPolicy = "policy";           ///< 0 none/withdrawn, 1 non-EU, 2 EU
  static constexpr std::string_view InternalPolicyYear = "policy_year";  ///< birth year
  static constexpr std::string_view InternalDateAccepted = "policy_date_accepted";
  static constexpr std::string_view InternalDateRevoked = "policy_date_revoked";
  /// Setting: the URL the reports are posted to (".../consent/i.php").
  static constexpr std::string_view InternalConsentEndpoint = "ConsentEndpointUrl";
  /// Used while the setting is absent; the operator points it at the real service.
  static constexpr std::string_view kDefaultConsentEndpoint = "https://consent.zembrolt.example/consent/i.php";

  static constexpr int kUnknownBirthyear = 2000;
  static constexpr float kAgreementWaitSeconds = 1.0f;  ///< the agreement report waits this long at most, game s

  static void SetBirthyear(int currentAge);
  static bool IsBirthyearKnown();
  static int GetBirthyear();
  /// Whole years: the current calendar year minus the birth year.
  static int GetAge();
  static bool AgeAllowsPersonalizedAds() { return GetAge() > 15; }
  static bool AgeIsAdult() { return GetAge() > 20; }
  /// 1 January of the birth year, in ticks.
  static int64_t GetBirthdayAsDateTime();

  static void AgreePolicy();
  static void AgreeNonEU();
  static bool HasAgreedToPolicy();
  static bool IsEuConsent();
  static std::string GetConsentAcceptedDate();
  static void WithdrawConsent();
  static std::string GetConsentWithdrawDate();

  /// The agreement report; ends when the post ends or after about 1 s.
  static Routine SendConsentAgreementToServer();
  /// The withdrawal report; ends when the post ends (its time-outs bound it).
  static Routine SendConsentWithdrawToServer();

  static std::string ConsentEndpoint();

 private:
  /// No device identifier ever leaves the device.
  static std::string GetDeviceId() { return {}; }
};

}  // namespace zb::game

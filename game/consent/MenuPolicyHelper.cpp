/*
 * Keeps the birth year and consent state in the settings store and posts changes of consent to the
 * configured endpoint. The getters read the store afresh, so there is no cached copy to keep in
 * step. The report routines read the stored dates when they build their post, so an agreement or
 * withdrawal must be recorded before its report starts.
 */
#include "game/consent/MenuPolicyHelper.h"

#include <memory>

#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/platform/HttpClient.h"
#include "engine/platform/SettingsStore.h"
#include "game/consent/LocalDate.h"
#include "game/consent/MenuPolicySetup.h"

namespace zb::game {
namespace {

SettingsStore& Store() { return SettingsStore::Main(); }

int CurrentYear() { return LocalDate::Today().year; }
std::string Today() { return LocalDate::Today().ShortDateText(); }

}  // namespace

void MenuPolicyHelper::SetBirthyear(int currentAge) {
  // Only the year is kept: age 12 entered in 2024 is stored as 2012, and GetAge then goes up by
  // one each 1 January.
  Store().SetInt(InternalPolicyYear, CurrentYear() - currentAge);
  Store().Save();
}

bool MenuPolicyHelper::IsBirthyearKnown() { return Store().Has(InternalPolicyYear); }
// Without a stored year the answer is kUnknownBirthyear; IsBirthyearKnown tells the two cases
// apart.
int MenuPolicyHelper::GetBirthyear() { return Store().GetInt(InternalPolicyYear, kUnknownBirthyear); }
int MenuPolicyHelper::GetAge() { return CurrentYear() - GetBirthyear(); }
int64_t MenuPolicyHelper::GetBirthdayAsDateTime() { return LocalDate{GetBirthyear(), 1, 1}.MidnightTicks(); }

void MenuPolicyHelper::AgreePolicy() {
  Store().SetInt(InternalPolicy, 2);
  Store().SetString(InternalDateAccepted, Today());
  Store().Save();
}

void MenuPolicyHelper::AgreeNonEU() {
  Store().SetInt(InternalPolicy, 1);
  Store().SetString(InternalDateAccepted, Today());
  Store().Save();
}

// States 1 and 2 both count as agreement; a missing entry reads as 0, the same as withdrawn.
bool MenuPolicyHelper::HasAgreedToPolicy() { return Store().GetInt(InternalPolicy, 0) > 0; }
bool MenuPolicyHelper::IsEuConsent() { return Store().GetInt(InternalPolicy, 0) == 2; }
std::string MenuPolicyHelper::GetConsentAcceptedDate() { return Store().GetString(InternalDateAccepted); }

// The accepted date stays in the store; only the state and the revocation date change.
void MenuPolicyHelper::WithdrawConsent() {
  Store().SetInt(InternalPolicy, 0);
  Store().SetString(InternalDateRevoked, Today());
  Store().Save();
}

std::string MenuPolicyHelper::GetConsentWithdrawDate() { return Store().GetString(InternalDateRevoked); }

std::string MenuPolicyHelper::ConsentEndpoint() {
  return Store().GetString(InternalConsentEndpoint, kDefaultConsentEndpoint);
}

Routine MenuPolicyHelper::SendConsentAgreementToServer() {
  Log::Info("Send");
  std::shared_ptr<HttpPost> post = HttpClient::PostForm(
      ConsentEndpoint(),
      {{"p", MenuPolicySetup::GetProductName()}, {"did", GetDeviceId()}, {"cd", GetConsentAcceptedDate()}, {"a", "1"}});
  float remaining = kAgreementWaitSeconds;
  while (true) {
    if (post->Finished()) co_return;
    // Time is taken off once per frame and tested after the frame. With frames of 0.4 s the rest
    // goes 0.6, 0.2, -0.2, so the wait ends after the third frame.
    remaining -= Time::DeltaTime();
    co_await NextFrame{};
    if (remaining <= 0.0f) co_return;  // the post itself goes on
  }
}

// Has no wait limit of its own, so WithdrawAndReload, which awaits it, reloads the scene only
// after the post has finished.
Routine MenuPolicyHelper::SendConsentWithdrawToServer() {
  Log::Info("Send");
  std::shared_ptr<HttpPost> post = HttpClient::PostForm(
      ConsentEndpoint(),
      {{"p", MenuPolicySetup::GetProductName()}, {"did", GetDeviceId()}, {"wd", GetConsentWithdrawDate()}, {"a", "0"}});
  while (!post->Finished()) co_await NextFrame{};
}

}  // namespace zb::game

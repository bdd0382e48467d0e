#include "game/consent/LocalConsentSdk.h"

#include <string>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/data/Prefabs.h"
#include "engine/platform/SettingsStore.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "engine/ui/RectTransform.h"
#include "game/consent/MenuPolicyHelper.h"
#include "game/localisation/LocalizedText.h"

namespace zb::game {
namespace {

std::unique_ptr<ConsentSdk>& Installed() {
  static std::unique_ptr<ConsentSdk> sdk;
  return sdk;
}

GameObject* FindChild(GameObject* root, std::string_view name) {
  Transform* t = root->transform()->FindDeep(name);
  return t ? t->gameObject() : nullptr;
}

constexpr const char* kUnderAgeBody =
    "We show only ads that are not personalised to players of your age. Ads help keep the game free.";

/// The form as a dialog of the game: instantiated on Show, destroyed on an answer.
class LocalConsentForm : public ConsentForm {
 public:
  LocalConsentForm(LocalConsentSdk& sdk, bool underAge) : m_sdk(sdk), m_underAge(underAge) {}

  void Show(ErrorCallback onDismissed) override {
    GameObject* dialog = Prefabs::Instantiate(LocalConsentSdk::kFormPrefab, {}, Quaternion::Identity());
    Button* agree = dialog ? Find<Button>(dialog, "BtnAgree") : nullptr;
    Button* decline = dialog ? Find<Button>(dialog, "BtnDecline") : nullptr;
    if (!agree || !decline) {
      if (dialog) World::Destroy(dialog);
      if (onDismissed) onDismissed(FormError{"The consent form could not be shown."});
      return;
    }
    if (m_underAge) {
      // Under the age of consent only non-personalised ads are offered.
      if (GameObject* body = FindChild(dialog, "Body")) {
        if (Label* l = body->GetComponent<Label>()) l->SetText(kUnderAgeBody);
        // The label takes its table text when it first runs: the table's
        // under-age wording, not the general one.
        if (LocalizedText* t = body->GetComponent<LocalizedText>()) t->key = "policy.form.body_underage";
      }
      agree->gameObject()->SetActive(false);
      // The one answer left is a normal button (the muted colour of the
      // second choice would look disabled) in the middle of the card.
      decline->Color = agree->Color;
      if (RectTransform* r = decline->gameObject()->GetComponent<RectTransform>()) {
        r->AnchorMin = r->AnchorMax = r->Pivot = Vector2{0.5f, 0.0f};
        r->AnchoredPosition.x = 0;
      }
    }
    Ref<GameObject> dialogRef = dialog;
    // Copies only: the form object may be replaced before the dialog is gone.
    auto answered = std::make_shared<bool>(false);
    LocalConsentSdk* sdk = &m_sdk;
    bool underAge = m_underAge;
    auto answer = [sdk, underAge, answered, dialogRef, onDismissed](bool personalized) {
      if (*answered) return;
      *answered = true;
      sdk->RecordDecision(personalized && !underAge);
      if (GameObject* d = dialogRef.Get()) World::Destroy(d);
      if (onDismissed) onDismissed(std::nullopt);
    };
    agree->OnClick.Handlers.Add([answer] { answer(true); });
    decline->OnClick.Handlers.Add([answer] { answer(false); });
  }

 private:
  template <typename T>
  static T* Find(GameObject* root, std::string_view name) {
    GameObject* g = FindChild(root, name);
    return g ? g->GetComponent<T>() : nullptr;
  }
  LocalConsentSdk& m_sdk;
  bool m_underAge;
};

}  // namespace

const char* ConsentStatusName(ConsentStatus s) {
  switch (s) {
    case ConsentStatus::NotRequired: return "NotRequired";
    case ConsentStatus::Required: return "Required";
    case ConsentStatus::Obtained: return "Obtained";
    default: return "Unknown";
  }
}

ConsentSdk& ConsentSdk::Current() {
  auto& sdk = Installed();
  if (!sdk) sdk = std::make_unique<LocalConsentSdk>();
  return *sdk;
}

std::unique_ptr<ConsentSdk> ConsentSdk::SetCurrent(std::unique_ptr<ConsentSdk> sdk) {
  auto old = std::move(Installed());
  Installed() = std::move(sdk);
  return old;
}

void LocalConsentSdk::RequestConsentInfoUpdate(const ConsentRequestParameters& params, ErrorCallback onDone) {
  m_params = params;
  SettingsStore& store = SettingsStore::Main();
  bool inEea;
  switch (params.DebugSettings.Geography) {
    case DebugGeography::EEA: inEea = true; break;
    case DebugGeography::NotEEA: inEea = false; break;
    default: inEea = store.GetString(InternalGeography) == "EEA"; break;
  }
  if (!inEea) {
    m_status = ConsentStatus::NotRequired;
    m_formAvailable = false;
  } else {
    m_status = store.GetInt(InternalStatus, 0) == static_cast<int>(ConsentStatus::Obtained) ? ConsentStatus::Obtained
                                                                                            : ConsentStatus::Required;
    m_formAvailable = true;
  }
  m_updated = true;
  if (onDone) onDone(std::nullopt);
}

void LocalConsentSdk::LoadConsentForm(FormCallback onLoaded) {
  if (!onLoaded) return;
  if (!m_updated || !m_formAvailable) {
    onLoaded(nullptr, FormError{"No consent form is available."});
    return;
  }
  onLoaded(std::make_shared<LocalConsentForm>(*this, m_params.TagForUnderAgeOfConsent), std::nullopt);
}

void LocalConsentSdk::RecordDecision(bool personalized) {
  m_status = ConsentStatus::Obtained;
  SettingsStore& store = SettingsStore::Main();
  store.SetInt(InternalStatus, static_cast<int>(ConsentStatus::Obtained));
  store.SetInt(InternalPersonalized, personalized ? 1 : 0);
  store.Save();
  // A yes to personalised ads is an agreement under the EU rules, and the
  // game's consent record says so: the start menu then offers to withdraw it.
  if (personalized) MenuPolicyHelper::AgreePolicy();
}

}  // namespace zb::game

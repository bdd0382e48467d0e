// The consent scene: the age gate, the consent step over the consent
// service (outside and inside the EEA, errors), the withdraw dialog and the
// withdraw button.
#include "test_ConsentFixture.h"
#include "test_ConsentHttpServer.h"

#include "engine/data/ComponentRegistry.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "engine/ui/UiComponents.h"
#include "game/GameComponents.h"
#include "game/consent/ConsentSdk.h"
#include "game/consent/LocalConsentSdk.h"
#include "game/consent/MenuPolicy.h"
#include "game/consent/MenuPolicyAge.h"
#include "game/consent/MenuPolicyHelper.h"
#include "game/consent/MenuPolicyWithdraw.h"
#include "game/consent/MenuPolicyWithdrawButton.h"
#include "game/localisation/LocalizationManager.h"

using namespace zb;
using namespace zb::game;
using namespace zb::game::testing;

namespace {

/// A consent service that answers as told and records what it was asked.
struct ScriptedConsentSdk : ConsentSdk {
  // When set, the update ends with this error, but the request is still recorded and the status
  // stays as the test set it.
  std::optional<FormError> updateError;
  ConsentStatus status = ConsentStatus::Unknown;
  bool formAvailable = false;
  std::optional<FormError> loadError;
  // Compared with the total number of shows across all forms: with 3, the third show turns the
  // status to Obtained, and with 0 the first one does.
  int showsUntilObtained = -1;  ///< -1: never
  std::vector<ConsentRequestParameters> requests;
  int loads = 0, shows = 0;

  struct Form : ConsentForm {
    // Not owned: the service must outlive each form it hands out, since Show writes the counter
    // and the status through this pointer.
    ScriptedConsentSdk* sdk;
    explicit Form(ScriptedConsentSdk* s) : sdk(s) {}
    void Show(ErrorCallback done) override {
      ++sdk->shows;
      if (sdk->showsUntilObtained >= 0 && sdk->shows >= sdk->showsUntilObtained) sdk->status = ConsentStatus::Obtained;
      // Called at once and after the status change, so the caller already sees the new status when
      // it checks inside the callback.
      done(std::nullopt);
    }
  };
  // Answers before returning, so a test can check the whole consent flow right after BuildScene,
  // without running frames.
  void RequestConsentInfoUpdate(const ConsentRequestParameters& p, ErrorCallback done) override {
    requests.push_back(p);
    done(updateError);
  }
  ConsentStatus GetConsentStatus() const override { return status; }
  bool IsConsentFormAvailable() const override { return formAvailable; }
  void LoadConsentForm(FormCallback done) override {
    ++loads;
    // The callback gets either an error or a form, never both. The load is counted in both cases.
    if (loadError)
      done(nullptr, loadError);
    else
      done(std::make_shared<Form>(this), std::nullopt);
  }
};

// Base for the consent screen tests. It takes the current consent service out for the length of a
// test and puts it back afterwards. A test sets the stored age and the service first and calls
// BuildScene last, because waking the scene already starts the flow.
class ConsentScreenTest : public FrontFixture {
 protected:
  void SetUp() override {
    FrontFixture::SetUp();
    m_oldSdk = ConsentSdk::SetCurrent(nullptr);
    world.LoadSceneImmediate("Policy");
  }
  void TearDown() override {
    ConsentSdk::SetCurrent(std::move(m_oldSdk));
    FrontFixture::TearDown();
  }
  // Ownership goes to ConsentSdk; the returned pointer is for scripting and reading counters and
  // is valid until another service replaces this one.
  ScriptedConsentSdk* InstallScripted() {
    auto s = std::make_unique<ScriptedConsentSdk>();
    ScriptedConsentSdk* p = s.get();
    ConsentSdk::SetCurrent(std::move(s));
    return p;
  }
  /// The consent scene as its file lays it out: panels, a label, a button,
  /// the gate and the consent step. The gate wakes first, as in the file.
  void BuildScene() {
    Scene& s = world.ActiveScene();
    // The tree is built dormant, so that no component wakes before its panels, label and button
    // are wired up.
    GameObject* root = world.CreateDormant(s, "Policy");
    GameObject* gate = world.CreateDormant(s, "AgeGate", root->transform());
    GameObject* wait = world.CreateDormant(s, "Waiting", root->transform());
    GameObject* agree = world.CreateDormant(s, "Agreement", root->transform());
    // Active before waking, so a later check that this panel is inactive proves that the screen
    // switched it off.
    agree->SetActive(true);
    txt = world.CreateDormant(s, "Age", gate->transform())->AddComponent<Label>();
    ok = world.CreateDormant(s, "Ok", gate->transform())->AddComponent<Button>();
    age = root->AddComponent<MenuPolicyAge>();
    age->thisPanel = gate;
    age->nextPanel = wait;
    age->agreementPanel = agree;
    age->txtAge = txt;
    age->btnOk = ok;
    policy = world.CreateDormant(s, "Consent", root->transform())->AddComponent<MenuPolicy>();
    policy->adsSettings = "ads/TorvoAdsSettings.json";
    gatePanel = gate;
    waitPanel = wait;
    agreementPanel = agree;
    // Must come last: the components act on waking, and with a stored birth year the consent
    // request goes out during this call.
    world.Awaken(root);
  }

  MenuPolicyAge* age = nullptr;
  MenuPolicy* policy = nullptr;
  Label* txt = nullptr;
  Button* ok = nullptr;
  GameObject *gatePanel = nullptr, *waitPanel = nullptr, *agreementPanel = nullptr;

 private:
  std::unique_ptr<ConsentSdk> m_oldSdk;
};

// With no birth year stored, waking stops at the gate: the other two panels are off, and age 0
// keeps OK disabled.
TEST_F(ConsentScreenTest, FirstStartShowsTheGateWithOkDisabled) {
  ScriptedConsentSdk* sdk = InstallScripted();
  BuildScene();
  EXPECT_TRUE(gatePanel->activeSelf());
  EXPECT_FALSE(waitPanel->activeSelf());
  EXPECT_FALSE(agreementPanel->activeSelf());
  EXPECT_EQ(txt->Text, "0 years old");
  EXPECT_FALSE(ok->Interactable);
  EXPECT_TRUE(sdk->requests.empty()) << "nothing is asked before an age";
}

// Fractions are cut, not rounded: 5.9 gives 5, and 0.99 gives 0, which keeps OK disabled. A
// negative value is kept in currentAge but shown as 0, and 1 takes the singular text.
TEST_F(ConsentScreenTest, AgePickerTexts) {
  InstallScripted();
  BuildScene();
  struct Case {
    float val;
    int age;
    const char* text;
    bool ok;
  } cases[] = {{0, 0, "0 years old", false},   {1, 1, "1 year old", true},     {30, 30, "30 years old", true},
               {5.9f, 5, "5 years old", true}, {-3, -3, "0 years old", false}, {0.99f, 0, "0 years old", false}};
  for (const Case& c : cases) {
    age->ValidateAge(c.val);
    EXPECT_EQ(age->currentAge, c.age) << c.val;
    EXPECT_EQ(txt->Text, c.text) << c.val;
    EXPECT_EQ(ok->Interactable, c.ok) << c.val;
  }
}

// Tries both sides of the consent age: 15 stores 2011 and sends the under-age flag, 16 stores 2010
// and does not.
TEST_F(ConsentScreenTest, AcceptingAnAgeStoresTheBirthYearAndFlagsUnderAge) {
  for (int entered : {15, 16}) {
    // Without this the second pass would find the birth year of the first and skip the gate.
    SettingsStore::Main().DeleteAll();
    ScriptedConsentSdk* sdk = InstallScripted();
    BuildScene();
    age->ValidateAge(float(entered));
    age->AcceptAge();
    EXPECT_EQ(MenuPolicyHelper::GetBirthyear(), 2026 - entered);
    EXPECT_FALSE(gatePanel->activeSelf());
    EXPECT_TRUE(waitPanel->activeSelf());
    // Accepting the age sends exactly one request, and the waiting panel stays up while the answer
    // is pending.
    ASSERT_EQ(sdk->requests.size(), 1u);
    EXPECT_EQ(sdk->requests[0].TagForUnderAgeOfConsent, entered < 16) << entered;
    EXPECT_EQ(sdk->requests[0].DebugSettings.Geography, DebugGeography::Disabled);
    // Removes this pass's tree and runs a frame, so that the next pass does not build beside it.
    World::Destroy(age->gameObject());
    Frames(1);
  }
}

// A stored birth year lets the request go out during waking. NotRequired then needs no form, and
// the next scene is build index 1, "Splash" in the fixture's list.
TEST_F(ConsentScreenTest, StoredBirthYearSkipsTheGateAndNotRequiredMovesOnToBuildIndexOne) {
  MenuPolicyHelper::SetBirthyear(30);
  ScriptedConsentSdk* sdk = InstallScripted();
  sdk->status = ConsentStatus::NotRequired;
  BuildScene();
  EXPECT_FALSE(gatePanel->activeSelf()) << "the gate is switched off during creation";
  EXPECT_TRUE(waitPanel->activeSelf());
  EXPECT_EQ(sdk->requests.size(), 1u);
  EXPECT_EQ(sdk->loads, 0) << "no form";
  EXPECT_TRUE(log.Contains("Status: NotRequired"));
  // The scene change is requested during waking but takes effect in a frame.
  Frames(1);
  EXPECT_EQ(ActiveScene(), "Splash");
}

// Traces the loop: loads one to three are each followed by a show, and the third show sets
// Obtained. The fourth load then finds the status settled and shows nothing, hence 3 shows and 4
// loads.
TEST_F(ConsentScreenTest, RequiredWithAFormShowsItUntilObtained) {
  MenuPolicyHelper::SetBirthyear(30);
  ScriptedConsentSdk* sdk = InstallScripted();
  sdk->status = ConsentStatus::Required;
  sdk->formAvailable = true;
  sdk->showsUntilObtained = 3;
  BuildScene();
  EXPECT_EQ(sdk->shows, 3);
  EXPECT_EQ(sdk->loads, 4) << "each dismissal loads the form again and checks the status";
  EXPECT_TRUE(log.Contains("Status: Obtained"));
  Frames(1);
  EXPECT_EQ(ActiveScene(), "Splash");
}

// Three dead ends with the status still Required: the update fails, no form is available, or the
// form fails to load. In each the waiting panel stays up, no form is shown and the scene does not
// change.
TEST_F(ConsentScreenTest, ErrorsAndMissingFormsLeaveThePlayerWaiting) {
  struct Case {
    const char* what;
    std::optional<FormError> update, load;
    bool form;
    const char* logged;
  } cases[] = {
      {"update error", FormError{"Update failed: offline"}, std::nullopt, true, "Update failed: offline"},
      {"required, no form", std::nullopt, std::nullopt, false, nullptr},
      {"form load error", std::nullopt, FormError{"Form unavailable"}, true, "Form unavailable"},
  };
  // Set once for all cases, since nothing in the loop clears the store; each pass then goes
  // straight past the gate.
  MenuPolicyHelper::SetBirthyear(30);
  for (const Case& c : cases) {
    // Otherwise an error logged by an earlier case could satisfy this one's check.
    log.Clear();
    ScriptedConsentSdk* sdk = InstallScripted();
    sdk->status = ConsentStatus::Required;
    sdk->updateError = c.update;
    sdk->loadError = c.load;
    sdk->formAvailable = c.form;
    BuildScene();
    Frames(2);
    EXPECT_EQ(ActiveScene(), "Policy") << c.what;
    EXPECT_TRUE(waitPanel->activeSelf()) << c.what;
    EXPECT_EQ(sdk->shows, 0) << c.what;
    // A missing form has no expected message, so its null entry skips the log check.
    if (c.logged) {
      EXPECT_TRUE(log.Contains(c.logged, LogLevel::Error)) << c.what;
    }
    World::Destroy(age->gameObject());
    Frames(1);
  }
}

TEST_F(ConsentScreenTest, TestDevicesComeFromTheAdsSettingsOnlyWhenEnabled) {
  MenuPolicyHelper::SetBirthyear(30);
  InstallScripted();
  BuildScene();
  // The shipped settings file enables test devices and lists none.
  EXPECT_TRUE(policy->BuildRequest().DebugSettings.TestDeviceHashedIds.empty());
  EXPECT_FALSE(policy->BuildRequest().TagForUnderAgeOfConsent);
}

// ---- The local consent service ------------------------------------------------

class LocalConsentTest : public ConsentScreenTest {
 protected:
  // Registers the UI and game component types before any scene is built, because the local
  // service's form is a prefab made of such components.
  void SetUp() override {
    ConsentScreenTest::SetUp();
    zb::RegisterUiComponents(ComponentRegistry::Global());
    game::RegisterGameComponents(ComponentRegistry::Global());
  }
};

TEST_F(LocalConsentTest, OutsideTheEeaByDefaultNothingIsAsked) {
  MenuPolicyHelper::SetBirthyear(30);
  BuildScene();  // the local service, no geography setting
  EXPECT_EQ(ConsentSdk::Current().GetConsentStatus(), ConsentStatus::NotRequired);
  Frames(1);
  EXPECT_EQ(ActiveScene(), "Splash");
}

TEST_F(LocalConsentTest, InsideTheEeaTheFormIsADialogAndADecisionIsKept) {
  // Must be set before BuildScene, as the service is asked while the scene wakes.
  Store().SetString(LocalConsentSdk::InternalGeography, "EEA");
  MenuPolicyHelper::SetBirthyear(30);
  BuildScene();
  Frames(1);
  EXPECT_EQ(ActiveScene(), "Policy");
  GameObject* dialog = world.Find(LocalConsentSdk::kFormPrefab);
  ASSERT_NE(dialog, nullptr) << "the form shows as a dialog of the game";
  GameObject* agreeBtn = nullptr;
  for (Button* b : dialog->GetComponentsInChildren<Button>())
    if (b->gameObject()->name == "BtnAgree") agreeBtn = b->gameObject();
  ASSERT_NE(agreeBtn, nullptr);
  agreeBtn->GetComponent<Button>()->Press();
  // Checked straight after the press, with no frame between: the decision is stored by the press
  // itself.
  EXPECT_EQ(Store().GetInt(LocalConsentSdk::InternalStatus), int(ConsentStatus::Obtained));
  EXPECT_EQ(Store().GetInt(LocalConsentSdk::InternalPersonalized), 1);
  // The screens leave the record to the service; ours writes a yes as the EU
  // agreement, which the start menu's withdraw button then offers to take back.
  EXPECT_TRUE(MenuPolicyHelper::IsEuConsent());
  // The fixture's fixed date, which shows that the agreement went through the normal record.
  EXPECT_EQ(MenuPolicyHelper::GetConsentAcceptedDate(), "12/22/2026");
  Frames(2);
  EXPECT_EQ(ActiveScene(), "Splash");

  // Next start: the stored decision means no form.
  auto fresh = ConsentSdk::SetCurrent(nullptr);
  // Taking the service out makes the next use start with a new one, so Obtained can come from the
  // settings store alone, not from memory. The old one lives on in the variable above until the
  // test ends.
  world.LoadSceneImmediate("Policy");
  BuildScene();
  EXPECT_EQ(ConsentSdk::Current().GetConsentStatus(), ConsentStatus::Obtained);
  EXPECT_EQ(world.Find(LocalConsentSdk::kFormPrefab), nullptr);
}

// At 12 the player may not choose personalised ads: the agree button is hidden and declining is
// the one answer left. It is stored as a decision, so the game moves on, but it leaves no
// agreement in the consent record.
TEST_F(LocalConsentTest, UnderAgeInTheEeaGetsOnlyTheNonPersonalisedAnswer) {
  Store().SetString(LocalConsentSdk::InternalGeography, "EEA");
  MenuPolicyHelper::SetBirthyear(12);
  // With a string table in the run, the form's labels take their table text.
  GameObject* locObj = world.CreateDormant(world.ActiveScene(), "Loc");
  locObj->AddComponent<LocalizationManager>();
  world.Awaken(locObj);
  BuildScene();
  GameObject* dialog = world.Find(LocalConsentSdk::kFormPrefab);
  ASSERT_NE(dialog, nullptr);
  // Gives the labels a frame to take their table text before it is read.
  Frames(1);
  Label* body = nullptr;
  for (Label* l : dialog->GetComponentsInChildren<Label>(true))
    if (l->gameObject()->name == "Body") body = l;
  ASSERT_NE(body, nullptr);
  EXPECT_NE(body->Text.find("not personalised to players of your age"), std::string::npos) << body->Text;
  Button* agree = nullptr;
  Button* decline = nullptr;
  // Passing true also finds inactive objects, which is needed because the agree button is expected
  // to be hidden.
  for (Button* b : dialog->GetComponentsInChildren<Button>(true)) {
    if (b->gameObject()->name == "BtnAgree") agree = b;
    if (b->gameObject()->name == "BtnDecline") decline = b;
  }
  ASSERT_TRUE(agree && decline);
  EXPECT_FALSE(agree->gameObject()->activeSelf());
  EXPECT_EQ(decline->Color, agree->Color) << "the one answer has the normal button style, not a muted one";
  EXPECT_TRUE(decline->IsInteractable());
  decline->Press();
  // The default of -1 tells a stored "no" from a value that was never written.
  EXPECT_EQ(Store().GetInt(LocalConsentSdk::InternalPersonalized, -1), 0);
  EXPECT_FALSE(MenuPolicyHelper::HasAgreedToPolicy()) << "no to personalised ads records no agreement";
  EXPECT_EQ(MenuPolicyHelper::GetConsentAcceptedDate(), "");
  Frames(1);
  EXPECT_EQ(ActiveScene(), "Splash");
}

// ---- Withdrawal -------------------------------------------------------------------

class WithdrawTest : public FrontFixture {
 protected:
  // Builds a menu with three listed items and the dialog's canvas. The dialog component sits on
  // the root, so switching the canvas off does not switch off the object that carries it.
  void SetUp() override {
    FrontFixture::SetUp();
    world.LoadSceneImmediate("Menu");
    Scene& s = world.ActiveScene();
    GameObject* root = world.CreateDormant(s, "Menu");
    for (int i = 0; i < 3; ++i) {
      GameObject* o = world.CreateDormant(s, "Item" + std::to_string(i), root->transform());
      items.push_back(o);
    }
    items[1]->SetActive(false);  // hidden already: stays as Show found it after No
    canvas = world.CreateDormant(s, "WithdrawCanvas", root->transform());
    dialog = root->AddComponent<MenuPolicyWithdraw>();
    dialog->canvas = canvas;
    for (auto* o : items) dialog->toggleObjectsOnShow.push_back(o);
    world.Awaken(root);
  }
  std::vector<GameObject*> items;
  GameObject* canvas = nullptr;
  MenuPolicyWithdraw* dialog = nullptr;
};

// Show hides all the listed objects and No activates them all, including the second item, which
// was inactive before Show: the earlier state is not remembered.
TEST_F(WithdrawTest, ShowAndNo) {
  EXPECT_FALSE(canvas->activeSelf()) << "closed when created";
  dialog->Show();
  EXPECT_TRUE(canvas->activeSelf());
  for (auto* o : items) EXPECT_FALSE(o->activeSelf());
  dialog->No();
  EXPECT_FALSE(canvas->activeSelf());
  for (auto* o : items) EXPECT_TRUE(o->activeSelf()) << "No activates every listed object again";
}

// Holding the answer splits the flow into steps: the withdrawal is stored and the canvas closed
// within Yes, the report then arrives while the menu is still active, and the policy scene loads
// after the release.
TEST_F(WithdrawTest, YesStoresTheWithdrawalBeforePostingThenReloadsPolicy) {
  LoopbackHttpServer server(/*holdAnswers=*/true);
  Store().SetString(MenuPolicyHelper::InternalConsentEndpoint, server.Url());
  MenuPolicyHelper::SetBirthyear(30);
  MenuPolicyHelper::AgreePolicy();
  dialog->Show();
  dialog->Yes();
  EXPECT_EQ(Store().GetInt("policy"), 0) << "stored before the report is posted";
  EXPECT_EQ(MenuPolicyHelper::GetConsentWithdrawDate(), "12/22/2026");
  EXPECT_FALSE(canvas->activeSelf());
  for (auto* o : items) EXPECT_FALSE(o->activeSelf()) << "the listed objects stay hidden";
  // Waits for the post, with no time limit.
  for (int i = 0; i < 500 && server.RequestCount() == 0; ++i) {
    world.Frame(0.05f);
    // The post runs on real time, so each frame is paired with a short sleep; 500 turns give it at
    // least one second.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // 30 frames of 0.05 s make 1.5 s of frame time, past the one second after which the agreement
  // report gives up, yet the menu must still be waiting.
  Frames(30);
  EXPECT_EQ(ActiveScene(), "Menu");
  server.Release();
  for (int i = 0; i < 1000 && ActiveScene() != "Policy"; ++i) {
    world.Frame(0.05f);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(ActiveScene(), "Policy");
  ASSERT_EQ(server.RequestCount(), 1u);
  // The last field is the agreement flag, and 0 marks a withdrawal.
  EXPECT_EQ(ParseForm(server.Requests()[0].body).back(), (std::pair<std::string, std::string>{"a", "0"}));
}

// The closed port makes the post fail. The withdrawal is stored all the same, and the failure
// counts as the end of the wait, so the player is not stuck in the menu.
TEST_F(WithdrawTest, AFailedPostStillReturnsToPolicy) {
  Store().SetString(MenuPolicyHelper::InternalConsentEndpoint,
                    "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/consent/i.php");
  MenuPolicyHelper::AgreePolicy();
  dialog->Yes();
  EXPECT_EQ(Store().GetInt("policy"), 0);
  for (int i = 0; i < 1000 && ActiveScene() != "Policy"; ++i) {
    world.Frame(0.05f);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(ActiveScene(), "Policy");
}

// Both conditions must hold: 15 with an EU agreement fails on age, 16 with value 1 fails on the
// kind of agreement, and 16 with value 2 passes.
TEST_F(FrontFixture, WithdrawButtonShowsOnlyForSixteenAndOverWithEuConsent) {
  struct Case {
    int age;
    int policy;  ///< -1: none stored
    bool shown;
  } cases[] = {{15, 2, false}, {16, 1, false}, {16, 2, true}, {40, 2, true}, {40, 0, false}, {40, -1, false}};
  for (const Case& c : cases) {
    // Comes before the birth year is set, and makes sure that in the -1 case the policy key is
    // really missing.
    Store().DeleteAll();
    MenuPolicyHelper::SetBirthyear(c.age);
    if (c.policy >= 0) Store().SetInt("policy", c.policy);
    GameObject* go = world.CreateDormant(world.ActiveScene(), "BtnWithdraw");
    go->AddComponent<MenuPolicyWithdrawButton>();
    // The button decides on waking whether to show, so the age and the policy must be stored
    // before this call.
    world.Awaken(go);
    EXPECT_EQ(go->activeSelf(), c.shown) << c.age << " " << c.policy;
    World::Destroy(go);
    Frames(1);
  }
}

}  // namespace

/*
 * Covers scene changes with a fading screen, starts the game from the splash, keeps a stack of
 * open menus and plays the click sound. LoadScene starts LoadRoutine, which fades the cover in,
 * loads while the slider follows, and fades out again. Fade and LoadRoutine share m_fadeRunning:
 * the loader raises it and waits, the fade lowers it at its end. Splash sets up the display and
 * then uses the same path to reach the menu.
 */
#include "game/ui/LoadingScreen.h"

#include <clocale>

#include "engine/audio/AudioToolkit.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/platform/Display.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Slider.h"
#include "game/WorldInstance.h"
#include "game/audio/QualitySettings.h"

namespace zb::game {

// =============================================================================
// LoadingScreen
// =============================================================================

LoadingScreen* LoadingScreen::Instance() {
  // May run Init on a screen whose Awake has not come yet, which is why Init guards against a
  // second run.
  return WorldInstance<LoadingScreen>::GetOrFind(false, &LoadingScreen::Init);
}

void LoadingScreen::Awake() {
  if (WorldInstance<LoadingScreen>::HeldByOther(this)) {
    // A later copy: the surviving one keeps the job.
    SetEnabled(false);
    World::Destroy(gameObject());
    return;
  }
  Init();
}

void LoadingScreen::Init() {
  if (m_hasInit) return;
  m_hasInit = true;
  WorldInstance<LoadingScreen>::Claim(this);
  SetBlocking(false);
  SetAlpha(0.0f);
  SetCanvasEnabled(false);
  // Only a root object is kept across loads here; one with a parent is left to that parent.
  if (World* w = World::Current(); w && !gameObject()->transform()->parent()) w->DontDestroyOnLoad(gameObject());
}

void LoadingScreen::OnDestroy() { WorldInstance<LoadingScreen>::Release(this); }

void LoadingScreen::LoadScene(const std::string& sceneName) {
  if (m_coLoadScene) return;  // one load at a time; later requests are dropped
  // Undoes a freeze left by game over, which sets the scale to 0.
  Time::SetTimeScale(1.0f);
  m_coLoadScene = StartRoutine(LoadRoutine(sceneName));
}

float LoadingScreen::CoverAlpha() const { return CanvasGrp ? CanvasGrp->Alpha : 0.0f; }
float LoadingScreen::Progress() const { return SliderProgress ? SliderProgress->Value : 0.0f; }

void LoadingScreen::SetAlpha(float a) {
  if (CanvasGroup* g = CanvasGrp.Get()) g->Alpha = a;
}
void LoadingScreen::SetBlocking(bool block) {
  if (CanvasGroup* g = CanvasGrp.Get()) g->BlocksRaycasts = block;
}
void LoadingScreen::SetCanvasEnabled(bool on) {
  if (Canvas* c = LoadingCanvas.Get()) c->SetEnabled(on);
}

Routine LoadingScreen::Fade(float target) {
  float start = CoverAlpha();
  float blend = 0.0f;
  // Needed before fading in, since the canvas is disabled whenever the cover is fully clear.
  SetCanvasEnabled(true);
  while (blend < 1.0f) {
    blend += kFadeRate * Time::DeltaTime();
    // The last step can carry blend past 1; clamping keeps the alpha from overshooting the target.
    SetAlpha(start + math::Saturate(blend) * (target - start));
    co_await NextFrame{};
  }
  SetAlpha(target);
  SetCanvasEnabled(target > 0.0f);
  // Lets the waiting LoadRoutine go on. A fade stopped from outside never gets here, so whoever
  // stops one must deal with the flag.
  m_fadeRunning = false;
  m_coFade = {};
}

// Takes the name by value because the coroutine still needs it after its first wait, when the
// caller's string may be gone.
Routine LoadingScreen::LoadRoutine(std::string sceneName) {
  if (Slider* s = SliderProgress.Get()) s->SetValueWithoutNotify(0.0f);
  SetBlocking(true);

  StopRoutine(m_coFade);
  // Raised before the wait below, which would otherwise pass at once and load before the cover is
  // opaque.
  m_fadeRunning = true;
  m_coFade = StartRoutine(Fade(1.0f));
  co_await WaitUntil{[this] { return !m_fadeRunning; }};

  auto op = World::Current()->LoadSceneAsync(sceneName);
  while (!op->isDone) {
    // The slider moves at a limited rate, so a sudden jump in progress shows as a steady climb.
    // The loop ends with the load, even if the slider is not full.
    if (Slider* s = SliderProgress.Get())
      s->SetValueWithoutNotify(math::StepTowards(s->Value, op->progress, kProgressRate * Time::DeltaTime()));
    co_await NextFrame{};
  }
  // A failed load is logged, and the cover still fades out and input is released, so the player is
  // not left behind it.
  if (op->failed) Log::Error("Could not load scene \"{}\": {}", sceneName, op->error);

  StopRoutine(m_coFade);
  m_fadeRunning = true;
  m_coFade = StartRoutine(Fade(0.0f));
  co_await WaitUntil{[this] { return !m_fadeRunning; }};

  // Released only after the fade out, so clicks do not reach the scene while it is still partly
  // covered.
  SetBlocking(false);
  // Clearing the handle is what lets LoadScene accept the next request.
  m_coLoadScene = {};
}

void LoadingScreen::Reflect(FieldVisitor& v) {
  v.Field("LoadingCanvas", LoadingCanvas);
  v.Field("CanvasGrp", CanvasGrp);
  v.Field("SliderProgress", SliderProgress);
}

// =============================================================================
// Splash
// =============================================================================

void Splash::Awake() {
  // Number formatting and parsing with a point as the decimal separator.
  std::setlocale(LC_NUMERIC, "C");
  QualitySettings::ApplyFrameRate();  // 30 unless the player chose otherwise
  Display::SetSleepTimeout(Display::kNeverSleep);
  if (NeedsResolutionCap(Display::NativeWidth(), Display::NativeHeight()))
    Display::SetResolution(kMaxWidth, kMaxHeight, true);
}

void Splash::Start() {
  if (LoadingScreen* ls = LoadingScreen::Instance())
    ls->LoadScene("Menu");
  else
    Log::Error("Splash: no loading screen in the scene.");
}

// =============================================================================
// MenuHandler, UIFX
// =============================================================================

MenuHandler* MenuHandler::Instance() { return WorldInstance<MenuHandler>::Get(); }

void MenuHandler::Awake() { WorldInstance<MenuHandler>::Replace(this); }

void MenuHandler::OnDestroy() {
  WorldInstance<MenuHandler>::Release(this);
  m_menus.clear();
}

// Neither shows the menu nor checks for duplicates: one pushed twice takes two pops to leave the
// stack.
void MenuHandler::PushMenu(GameObject* menu) {
  if (MenuHandler* h = Instance(); h && menu) h->m_menus.push_back(menu);
}

void MenuHandler::PopMenu() {
  MenuHandler* h = Instance();
  if (!h || h->m_menus.empty()) return;
  // Copied out before pop_back destroys the entry. If its object no longer resolves, the pop just
  // drops it.
  Ref<GameObject> top = h->m_menus.back();
  h->m_menus.pop_back();
  if (GameObject* go = top.Get()) go->SetActive(false);
}

void UIFX::ButtonClick() { AudioToolkit::Play("UI_Click"); }

}  // namespace zb::game

/*
 * Connects the controls of the settings menu with the stored settings and with the systems that
 * use them. Show carries stored values to the controls and then activates the menu; the change
 * handlers carry a player's choice the other way. Volumes and language go through GameSettings and
 * are also passed to the running audio or localisation code, while fullscreen, shadows and frame
 * rate go through QualitySettings. A control that is not assigned is skipped, and the rest still
 * work.
 */
#include "game/audio/MenuSettings.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "engine/audio/AudioToolkit.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Label.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "game/audio/MusicManager.h"
#include "game/audio/QualitySettings.h"
#include "game/localisation/Loc.h"
#include "game/localisation/LocalizationManager.h"
#include "game/progression/GameSettings.h"
#include "game/ui/LoadingScreen.h"

namespace zb::game {

void MenuSettings::Awake() {
  Subscribe();
  ShowFrameRates();
}

void MenuSettings::Subscribe() {
  // Keeps a second call from adding the handlers again.
  if (m_subscribed) return;
  m_subscribed = true;
  if (Toggle* t = ToggleChat.Get()) t->OnValueChanged.Handlers.Add(this, [this](bool on) { ChatToggled(on); });
  if (Toggle* t = ToggleFullscreen.Get())
    t->OnValueChanged.Handlers.Add(this, [this](bool on) { FullscreenToggled(on); });
  if (Toggle* t = ToggleShadows.Get()) t->OnValueChanged.Handlers.Add(this, [this](bool on) { ShadowsToggled(on); });
  if (Dropdown* d = DropdownLanguage.Get())
    d->OnValueChanged.Handlers.Add(this, [this](int index) { LanguageChosen(index); });
  if (Dropdown* d = DropdownFrameRate.Get())
    d->OnValueChanged.Handlers.Add(this, [this](int index) { FrameRateChosen(index); });
  // The display choice is a word: take the new table's.
  LocalizationManager::OnLanguageChanged.Add(this, [this] { ShowFrameRates(); });
}

// The handlers capture this menu, so they have to come off before it goes. The language event is
// static and outlives the menu, so a handler left there would call into a destroyed object.
void MenuSettings::OnDestroy() {
  if (Toggle* t = ToggleChat.Get()) t->OnValueChanged.Handlers.Clear();
  if (Toggle* t = ToggleFullscreen.Get()) t->OnValueChanged.Handlers.Remove(this);
  if (Toggle* t = ToggleShadows.Get()) t->OnValueChanged.Handlers.Remove(this);
  if (Dropdown* d = DropdownLanguage.Get()) d->OnValueChanged.Handlers.Remove(this);
  if (Dropdown* d = DropdownFrameRate.Get()) d->OnValueChanged.Handlers.Remove(this);
  LocalizationManager::OnLanguageChanged.Remove(this);
}

std::string MenuSettings::PercentText(float vol) {
  if (!(vol >= 0.0f)) vol = 0.0f;  // NaN too
  return std::to_string(static_cast<int>(std::lround(std::min(vol, 1.0f) * 100.0f))) + "%";
}

void MenuSettings::Show() {
  // Setting the controls may raise their events; the handlers then store
  // the values just read, so the store is unchanged.
  if (Slider* s = SliderMusicVol.Get()) s->SetValue(GameSettings::MusicVolume());
  if (Slider* s = SliderSoundVol.Get()) s->SetValue(GameSettings::SoundVolume());
  // The labels are written here as well, so they are right even if setting a slider raises no
  // event.
  if (Label* l = TxtMusicVol.Get()) l->SetText(PercentText(GameSettings::MusicVolume()));
  if (Label* l = TxtSoundVol.Get()) l->SetText(PercentText(GameSettings::SoundVolume()));
  if (Toggle* t = ToggleChat.Get()) t->SetIsOn(GameSettings::ChatEnabled());
  // Set without notifying, so opening the menu does not apply fullscreen and shadows again through
  // their handlers.
  if (Toggle* t = ToggleFullscreen.Get()) t->SetIsOnWithoutNotify(QualitySettings::Fullscreen());
  if (Toggle* t = ToggleShadows.Get()) t->SetIsOnWithoutNotify(QualitySettings::Shadows());
  if (Dropdown* d = DropdownLanguage.Get()) {
    const auto& codes = GameSettings::Languages();
    const std::string current = GameSettings::LanguageCode();
    d->Options.clear();
    // Stays 0, the first option, when the current code is not in the list.
    int selected = 0;
    // Option i stands for codes[i]; LanguageChosen relies on this order to turn an index back into
    // a code. A code "de" takes its text from the key "language.de".
    for (size_t i = 0; i < codes.size(); ++i) {
      d->Options.push_back(Loc::Text("language." + codes[i]));
      if (codes[i] == current) selected = static_cast<int>(i);
    }
    d->Value = selected;  // shown as is; only a player's change stores a pick
  }
  ShowFrameRates();
  // Activated last, when the controls already hold the current values.
  gameObject()->SetActive(true);
}

// Rebuilds the whole list, since one text may come from the language table. It runs from Awake,
// from Show and on each language change; the selection is worked out again from the stored rate
// every time.
void MenuSettings::ShowFrameRates() {
  Dropdown* d = DropdownFrameRate.Get();
  if (!d) return;
  d->Options.clear();
  int selected = 0;
  const int current = QualitySettings::FrameRate();
  for (size_t i = 0; i < std::size(QualitySettings::kFrameRates); ++i) {
    const int fps = QualitySettings::kFrameRates[i];
    // A positive rate is shown as its number, 60 as "60"; zero or less stands for the display
    // choice and gets a translated word.
    d->Options.push_back(fps > 0 ? std::to_string(fps) : Loc::Text("settings.framerate.display"));
    if (fps == current) selected = static_cast<int>(i);
  }
  d->Value = selected;  // shown as is; only a player's change stores a pick
}

void MenuSettings::Close() {
  UIFX::ButtonClick();
  gameObject()->SetActive(false);
}

// Stores the volume, updates the label and passes the value to the music manager. Only the label
// clamps: for 1.2 it reads "100%", while the other two receive 1.2. Without a music manager the
// value is still stored.
void MenuSettings::AdjustMusicVol(float vol) {
  GameSettings::SetMusicVolume(vol);
  if (Label* l = TxtMusicVol.Get()) l->SetText(PercentText(vol));
  if (MusicManager* m = MusicManager::Instance()) m->SetMusicVol(vol);
}

void MenuSettings::AdjustSoundVol(float vol) {
  GameSettings::SetSoundVolume(vol);
  if (Label* l = TxtSoundVol.Get()) l->SetText(PercentText(vol));
  AudioToolkit::SetGlobalVolume(vol);
}

void MenuSettings::ChatToggled(bool isEnabled) { GameSettings::SetChatEnabled(isEnabled); }
void MenuSettings::FullscreenToggled(bool on) { QualitySettings::SetFullscreen(on); }
void MenuSettings::ShadowsToggled(bool on) { QualitySettings::SetShadows(on); }

void MenuSettings::LanguageChosen(int index) {
  const auto& codes = GameSettings::Languages();
  // An index outside the list is ignored and changes nothing.
  if (index < 0 || static_cast<size_t>(index) >= codes.size()) return;
  const std::string& code = codes[static_cast<size_t>(index)];
  // Returns only if the code is both in use and already the stored pick. If the game runs in a
  // language the player never picked, choosing that same language still goes on and stores it.
  if (code == GameSettings::LanguageCode() && GameSettings::PickedLanguage() == code) return;
  // Stored before the switch, so whatever reacts to the language change already finds the new
  // pick. Without a manager the pick is only stored.
  GameSettings::SetPickedLanguage(code);
  if (LocalizationManager* m = LocalizationManager::instance()) m->SwitchLanguage(code);
}

void MenuSettings::FrameRateChosen(int index) {
  if (index < 0 || static_cast<size_t>(index) >= std::size(QualitySettings::kFrameRates)) return;
  // Turns the position back into a rate; this holds because ShowFrameRates lists the options in
  // the order of kFrameRates.
  QualitySettings::SetFrameRate(QualitySettings::kFrameRates[static_cast<size_t>(index)]);
}

void MenuSettings::Reflect(FieldVisitor& v) {
  v.Field("SliderMusicVol", SliderMusicVol);
  v.Field("SliderSoundVol", SliderSoundVol);
  v.Field("ToggleChat", ToggleChat);
  v.Field("ToggleFullscreen", ToggleFullscreen);
  v.Field("ToggleShadows", ToggleShadows);
  v.Field("TxtMusicVol", TxtMusicVol);
  v.Field("TxtSoundVol", TxtSoundVol);
  v.Field("DropdownLanguage", DropdownLanguage);
  v.Field("DropdownFrameRate", DropdownFrameRate);
  v.Method("Show", &MenuSettings::Show);
  v.Method("Close", &MenuSettings::Close);
  // Subscribe does not hook the sliders, so within this class the two volume methods are offered
  // to them only through these entries.
  v.Method("AdjustMusicVol", &MenuSettings::AdjustMusicVol);
  v.Method("AdjustSoundVol", &MenuSettings::AdjustSoundVol);
  v.Method("ChatToggled", &MenuSettings::ChatToggled);
  v.Method("FullscreenToggled", &MenuSettings::FullscreenToggled);
  v.Method("ShadowsToggled", &MenuSettings::ShadowsToggled);
  v.Method("LanguageChosen", &MenuSettings::LanguageChosen);
  v.Method("FrameRateChosen", &MenuSettings::FrameRateChosen);
}

}  // namespace zb::game

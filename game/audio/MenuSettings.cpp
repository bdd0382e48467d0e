#include "game/audio/MenuSettings.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/AudioToolkit.h"
#include "engine/ui/Label.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "game/audio/MusicManager.h"
#include "game/audio/QualitySettings.h"
#include "game/progression/GameSettings.h"
#include "game/ui/LoadingScreen.h"

namespace zb::game {

void MenuSettings::Awake() { Subscribe(); }

void MenuSettings::Subscribe() {
  if (m_subscribed) return;
  m_subscribed = true;
  if (Toggle* t = ToggleChat.Get()) t->OnValueChanged.Handlers.Add(this, [this](bool on) { ChatToggled(on); });
  if (Toggle* t = ToggleFullscreen.Get())
    t->OnValueChanged.Handlers.Add(this, [this](bool on) { FullscreenToggled(on); });
  if (Toggle* t = ToggleShadows.Get()) t->OnValueChanged.Handlers.Add(this, [this](bool on) { ShadowsToggled(on); });
}

void MenuSettings::OnDestroy() {
  if (Toggle* t = ToggleChat.Get()) t->OnValueChanged.Handlers.Clear();
  if (Toggle* t = ToggleFullscreen.Get()) t->OnValueChanged.Handlers.Remove(this);
  if (Toggle* t = ToggleShadows.Get()) t->OnValueChanged.Handlers.Remove(this);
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
  if (Label* l = TxtMusicVol.Get()) l->SetText(PercentText(GameSettings::MusicVolume()));
  if (Label* l = TxtSoundVol.Get()) l->SetText(PercentText(GameSettings::SoundVolume()));
  if (Toggle* t = ToggleChat.Get()) t->SetIsOn(GameSettings::ChatEnabled());
  if (Toggle* t = ToggleFullscreen.Get()) t->SetIsOnWithoutNotify(QualitySettings::Fullscreen());
  if (Toggle* t = ToggleShadows.Get()) t->SetIsOnWithoutNotify(QualitySettings::Shadows());
  gameObject()->SetActive(true);
}

void MenuSettings::Close() {
  UIFX::ButtonClick();
  gameObject()->SetActive(false);
}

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

void MenuSettings::Reflect(FieldVisitor& v) {
  v.Field("SliderMusicVol", SliderMusicVol);
  v.Field("SliderSoundVol", SliderSoundVol);
  v.Field("ToggleChat", ToggleChat);
  v.Field("ToggleFullscreen", ToggleFullscreen);
  v.Field("ToggleShadows", ToggleShadows);
  v.Field("TxtMusicVol", TxtMusicVol);
  v.Field("TxtSoundVol", TxtSoundVol);
  v.Method("Show", &MenuSettings::Show);
  v.Method("Close", &MenuSettings::Close);
  v.Method("AdjustMusicVol", &MenuSettings::AdjustMusicVol);
  v.Method("AdjustSoundVol", &MenuSettings::AdjustSoundVol);
  v.Method("ChatToggled", &MenuSettings::ChatToggled);
  v.Method("FullscreenToggled", &MenuSettings::FullscreenToggled);
  v.Method("ShadowsToggled", &MenuSettings::ShadowsToggled);
}

}  // namespace zb::game

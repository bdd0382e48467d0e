#pragma once
// The settings screen of the start menu: music and sound volumes, the chat
// switch, fullscreen, shadows, the frame rate and the language. Every change is stored at
// once and takes effect at once; nothing is saved on close. The language
// list holds every string table, each named in its own language (from the
// tables); picking one reloads the texts of every screen.

#include "engine/core/Behaviour.h"

#include <string>

namespace zb {
class Dropdown;
class Label;
class Slider;
class Toggle;
}  // namespace zb

namespace zb::game {

class MenuSettings : public Behaviour {
  ZB_COMPONENT(MenuSettings)

 public:
  Ref<Slider> SliderMusicVol;       ///< music volume, 0..1
  Ref<Slider> SliderSoundVol;       ///< sound-effect volume, 0..1
  Ref<Toggle> ToggleChat;           ///< chat on/off
  Ref<Toggle> ToggleFullscreen;     ///< fullscreen window on/off (optional)
  Ref<Toggle> ToggleShadows;        ///< shadows on/off (optional)
  Ref<Label> TxtMusicVol;           ///< the music volume as a percentage (optional)
  Ref<Label> TxtSoundVol;           ///< the sound volume as a percentage (optional)
  Ref<Dropdown> DropdownLanguage;   ///< one option per GameSettings::Languages() entry (optional)
  Ref<Dropdown> DropdownFrameRate;  ///< one option per QualitySettings::kFrameRates entry (optional)

  /// Opens the screen showing the stored values.
  void Show();
  void Close();
  void AdjustMusicVol(float vol);
  void AdjustSoundVol(float vol);
  void ChatToggled(bool isEnabled);
  void FullscreenToggled(bool on);
  void ShadowsToggled(bool on);
  /// Stores the pick (an index into GameSettings::Languages()) and switches
  /// the tables to it.
  void LanguageChosen(int index);
  /// Stores the pick (an index into QualitySettings::kFrameRates) and applies it.
  void FrameRateChosen(int index);

  /// "0%".."100%": a 0..1 volume as whole per cent (values outside clamped).
  static std::string PercentText(float vol);

  void Awake() override;
  void OnDestroy() override;
  void Reflect(FieldVisitor& v) override;

 private:
  void Subscribe();
  /// Fills the frame-rate choices in the current language, the stored one picked.
  void ShowFrameRates();
  bool m_subscribed = false;
};

}  // namespace zb::game

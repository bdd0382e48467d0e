#pragma once
// The one scene loader: fades a full-screen cover in, loads the scene while a
// progress bar runs, fades the cover out. It survives scene changes; a copy
// placed in a later scene removes itself.

#include <string>

#include "engine/core/Behaviour.h"

namespace zb {
class Canvas;
class CanvasGroup;
class Slider;
}  // namespace zb

namespace zb::game {

class LoadingScreen : public Behaviour {
  ZB_COMPONENT(LoadingScreen)

 public:
  Ref<Canvas> LoadingCanvas;   ///< the full-screen cover; drawn only while enabled
  Ref<CanvasGroup> CanvasGrp;  ///< the cover's alpha and input blocking
  Ref<Slider> SliderProgress;  ///< loading progress 0..1

  static constexpr float kFadeRate = 2.0f;      ///< blend per second: a fade lasts 0.5 s
  static constexpr float kProgressRate = 5.0f;  ///< bar units per second at most

  /// The surviving instance, found and set up on first use.
  static LoadingScreen* Instance();
  /// Ignored while a load runs; otherwise time scale 1 and the load routine.
  void LoadScene(const std::string& sceneName);
  bool IsLoading() const { return static_cast<bool>(m_coLoadScene); }

  float CoverAlpha() const;
  float Progress() const;

  void Awake() override;
  void OnDestroy() override;
  void Reflect(FieldVisitor& v) override;

 private:
  void Init();
  Routine LoadRoutine(std::string sceneName);
  Routine Fade(float target);
  void SetAlpha(float a);
  void SetBlocking(bool block);
  void SetCanvasEnabled(bool on);

  RoutineHandle m_coLoadScene;
  RoutineHandle m_coFade;
  bool m_hasInit = false;
  bool m_fadeRunning = false;
};

/// The start-up step: en-US formats, the stored frame rate (30 unless the
/// player chose otherwise), no screen sleep, a resolution cap; then the menu
/// through the loading screen.
class Splash : public Behaviour {
  ZB_COMPONENT(Splash)

 public:
  static constexpr int kMaxWidth = 1080;
  static constexpr int kMaxHeight = 1920;
  /// True when a screen of this size gets the 1080 x 1920 cap.
  static bool NeedsResolutionCap(int width, int height) { return width > kMaxWidth && height > kMaxHeight; }

  void Awake() override;
  void Start() override;
};

/// A small stack of opened menu objects.
class MenuHandler : public Behaviour {
  ZB_COMPONENT(MenuHandler)

 public:
  static MenuHandler* Instance();
  static void PushMenu(GameObject* menu);
  /// Pops and deactivates the top menu; nothing on an empty stack.
  static void PopMenu();
  size_t Depth() const { return m_menus.size(); }

  void Awake() override;
  void OnDestroy() override;

 private:
  std::vector<Ref<GameObject>> m_menus;
};

/// The shared click sound of every button.
class UIFX {
 public:
  static void ButtonClick();
};

}  // namespace zb::game

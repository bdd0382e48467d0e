#pragma once
// The level's heads-up layer: the pause button and the drive prompt.
//
// The drive prompt is requested, not toggled: a vehicle next to the local cat
// calls ToggleDriveCanvas(true) in every frame it wants the prompt (from its
// Update). After all updates, LateUpdate shows CanvasDrive exactly when some
// request came in this frame, then forgets the request, so the prompt goes
// away one frame after the last request.

#include "engine/core/Behaviour.h"

namespace zb::game {

class PauseMenu;

class GameplayMenu : public Behaviour {
  ZB_COMPONENT(GameplayMenu)

 public:
  Ref<PauseMenu> Pause;         ///< the pause screen of this level
  Ref<GameObject> CanvasDrive;  ///< the drive prompt, shown only in frames that asked for it

  /// The pause button: click sound, then the pause screen (which stops game
  /// time when playing alone, PauseMenu.h).
  void ShowPauseMenu();
  /// The pause control (Esc, a pad's Start): opens the pause screen, or closes
  /// it when it is up. Ignored while text is being typed or the game-over
  /// screen is up.
  void TogglePause();
  /// true asks for the prompt in this frame; false does nothing (the prompt
  /// goes only when the requests stop).
  void ToggleDriveCanvas(bool show);
  /// A request is pending for this frame.
  bool DrivePromptRequested() const { return showCanvas; }

  void Awake() override;
  void Update() override;
  void LateUpdate() override;
  void Reflect(FieldVisitor& v) override;

 private:
  bool showCanvas = false;  ///< the prompt is wanted in the current frame
};

}  // namespace zb::game

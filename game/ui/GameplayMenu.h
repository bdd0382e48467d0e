#pragma once
// The level's heads-up layer: the pause button and the drive prompt.
//
// The drive prompt is requested, not toggled: a vehicle next to the local cat
// calls ToggleDriveCanvas(true) in every frame it wants the prompt (from its
// Update). After all updates, LateUpdate shows CanvasDrive exactly when some
// request came in this frame, then forgets the request, so the prompt goes
// away one frame after the last request. The prompt names the jump button
// of the device in use ("Press Space to drive", "Press A to drive", "Tap ▲ to
// drive") and follows it while shown (ControlHints.h).

#include <optional>

#include "engine/core/Behaviour.h"
#include "game/ui/ControlHints.h"

namespace zb::game {

class LocalizedText;
class PauseMenu;

class GameplayMenu : public Behaviour {
  ZB_COMPONENT(GameplayMenu)

 public:
  Ref<PauseMenu> Pause;           ///< the pause screen of this level
  Ref<GameObject> CanvasDrive;    ///< the drive prompt, shown only in frames that asked for it
  Ref<LocalizedText> DriveText;   ///< the prompt's sentence, named for the device (optional)
  Ref<LocalizedText> DriveBadge;  ///< the jump button's symbol for the device (optional)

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
  /// The device the prompt names (none before it was first shown).
  std::optional<HintDevice> DriveDevice() const { return m_driveDevice; }

  void Awake() override;
  void Update() override;
  void LateUpdate() override;
  void Reflect(FieldVisitor& v) override;

 private:
  void NameDriveButton(HintDevice d);

  bool showCanvas = false;  ///< the prompt is wanted in the current frame
  std::optional<HintDevice> m_driveDevice;
};

}  // namespace zb::game

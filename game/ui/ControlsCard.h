#pragma once
// The first-start controls card: on the first level start it lists the
// controls of the device in use (move, jump, meow, drive, pause) and goes
// away on the player's first action (a move of the stick past 0.35, jump,
// meow or pause). Once put away it is stored as seen
// (GameSettings::ControlsCardSeen) and never shows again; leaving the level
// before acting keeps it for the next start.
//
// The lines follow the device: picking up a pad while the card is up turns
// it into the pad's card (ControlHints.h). Each binding sits in a row beside
// its caption; for a right-to-left language the two swap sides within the
// row, so the caption comes first.
//
// In a room the HUD's buttons at the top (chat, players) stay usable: the
// card's panel moves down below whichever of KeepClearOf is shown beside it
// (and draws under the room's widgets).

#include <optional>
#include <vector>

#include "engine/core/Behaviour.h"
#include "game/ui/ControlHints.h"

namespace zb {
class RectTransform;
}

namespace zb::game {

class LocalizedText;

class ControlsCard : public Behaviour {
  ZB_COMPONENT(ControlsCard)

 public:
  /// A stick pushed this far counts as the first move.
  static constexpr float kMoveThreshold = 0.35f;

  /// One text per action, in HintTexts::bindings' order (move, jump, meow,
  /// drive, pause): the device's buttons.
  std::vector<Ref<LocalizedText>> Bindings;
  /// The card's panel, moved down to keep clear of KeepClearOf.
  Ref<RectTransform> Panel;
  /// Controls the panel must not cover while they are shown.
  std::vector<Ref<RectTransform>> KeepClearOf;
  /// Reference units left between those controls and the panel's top.
  float ClearGap = 16.0f;

  /// Puts the card away for good.
  void Dismiss();
  /// The device the lines name now (none before the first frame shown).
  std::optional<HintDevice> ShownDevice() const { return m_shown; }

  void Awake() override;
  void Start() override;
  void OnDestroy() override;
  void Update() override;
  void Reflect(FieldVisitor& v) override;

 private:
  void ShowDevice(HintDevice d);
  /// Puts the panel at its place, or below the shown controls it would cover
  /// (from the last layout).
  void KeepClear();
  /// Puts every row's pieces on the side its language reads from first.
  void MirrorRows();
  struct Piece {
    Ref<RectTransform> rect;
    float leftX;  ///< its x for a left-to-right language (the prefab's)
  };
  std::optional<HintDevice> m_shown;
  std::vector<Piece> m_pieces;
  float m_panelY = 0;  ///< the panel's own anchored y (the prefab's)
  bool m_haveY = false;
};

}  // namespace zb::game

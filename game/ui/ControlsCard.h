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
  /// Puts every row's pieces on the side its language reads from first.
  void MirrorRows();
  struct Piece {
    Ref<RectTransform> rect;
    float leftX;  ///< its x for a left-to-right language (the prefab's)
  };
  std::optional<HintDevice> m_shown;
  std::vector<Piece> m_pieces;
};

}  // namespace zb::game

#pragma once
// Reads the active device once per frame and drives the cat on the same
// object: the left stick moves it, "Action1" jumps, "Action2" meows. Remote
// copies of a cat have this disabled at creation.

#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"

namespace zb::game {

class PetController;

class PetInput : public Behaviour {
  ZB_COMPONENT(PetInput)

 public:
  static constexpr float kDeadZone = 0.05f;  ///< stick deflections shorter than this (combined length) count as none

  /// Off: the cat gets no movement and no actions (the smoothed input still
  /// runs down to zero). The game-over screen writes it.
  bool m_isInputEnabled = true;

  void ToggleInput(bool bEnabled) { m_isInputEnabled = bEnabled; }
  /// "Action1" went down in this frame, whatever m_isInputEnabled says
  /// (vehicles ask this to let the cat in).
  bool IsJump() const;

  /// The stick as a move input (x turn, z drive) with the dead zone applied.
  static Vector3 StickToMovement(float stickX, float stickY);

  void Awake() override;
  void Update() override;

 private:
  PetController* Controller() const;
  Ref<PetController> m_controller;
};

}  // namespace zb::game

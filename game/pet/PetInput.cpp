/*
 * Turns each frame's stick and buttons into calls on the PetController found at Awake. The
 * movement goes out before a jump or meow, so those act after the frame's input step.
 */
#include "game/pet/PetInput.h"

#include "engine/core/GameObject.h"
#include "engine/input/Input.h"
#include "game/pet/PetController.h"

namespace zb::game {

Vector3 PetInput::StickToMovement(float stickX, float stickY) {
  Vector3 movement = Vector3::Forward() * stickY + Vector3::Right() * stickX;
  // A stick at (0.03, 0.03) has length 0.042 and counts as none; (0.04, 0.04), at 0.057, passes
  // unscaled.
  if (movement.Magnitude() < kDeadZone) return Vector3::Zero();
  return movement;
}

bool PetInput::IsJump() const { return Input::GetButtonDown("Action1"); }

void PetInput::Awake() { m_controller = GetComponent<PetController>(); }

PetController* PetInput::Controller() const { return m_controller.Get(); }

void PetInput::Update() {
  const float stickY = Input::GetAxis("LeftStickY");
  const float stickX = Input::GetAxis("LeftStickX");
  bool jump = Input::GetButtonDown("Action1");
  bool meow = Input::GetButtonDown("Action2");

  Vector3 movement = StickToMovement(stickX, stickY);
  if (!m_isInputEnabled) {
    movement = Vector3::Zero();
    jump = meow = false;
  }
  PetController* pc = Controller();
  if (!pc) return;
  pc->SetMoveInput(movement);
  if (jump) pc->LocalJump();
  if (meow) pc->LocalMeow();
}

}  // namespace zb::game

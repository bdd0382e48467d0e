/*
 * Turns the SDL events and state of one pad into the stick axes and buttons that InputDevice
 * keeps. The analog stick and the d-pad are stored apart and merged by UpdateStick after a change
 * to either, so letting go of the d-pad brings back the stick's last value. The event methods also
 * tell the caller whether the event counts as use of the pad, while SyncFromController reads the
 * whole state without reporting any use.
 */
#include "engine/input/GamepadDevice.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace zb {

GamepadDevice::GamepadDevice(_SDL_GameController* controller, int32_t instanceId, std::string name)
    : m_controller(controller), m_instanceId(instanceId), m_name(std::move(name)) {}

GamepadDevice::~GamepadDevice() {
  if (m_controller) SDL_GameControllerClose(m_controller);
}

float GamepadDevice::NormaliseAxis(int16_t value, bool flip) {
  // -32768 would overshoot -1 by one step; clamp so both ends read exactly 1.
  float v = std::max(-1.0f, static_cast<float>(value) / 32767.0f);
  return flip ? -v : v;
}

bool GamepadDevice::OnAxis(int sdlAxis, int16_t value) {
  if (sdlAxis == SDL_CONTROLLER_AXIS_LEFTX) {
    m_stickX = NormaliseAxis(value, false);
    UpdateStick();
  } else if (sdlAxis == SDL_CONTROLLER_AXIS_LEFTY) {
    m_stickY = NormaliseAxis(value, true);
    UpdateStick();
  } else {
    // Other sticks and triggers feed nothing, but a deliberate push still
    // means the player picked this pad up.
    return std::fabs(NormaliseAxis(value, false)) >= kActivityThreshold;
  }
  // The axis has been updated either way; the threshold decides only the answer. Raw values from
  // about 11469 outwards, in either direction, count as use (0.35 * 32767 = 11468.45).
  return std::fabs(NormaliseAxis(value, false)) >= kActivityThreshold;
}

bool GamepadDevice::OnButton(int sdlButton, bool down) {
  switch (sdlButton) {
    case SDL_CONTROLLER_BUTTON_A: SetButton(InputControl::Action1, down); break;
    case SDL_CONTROLLER_BUTTON_B: SetButton(InputControl::Action2, down); break;
    case SDL_CONTROLLER_BUTTON_START: SetButton(InputControl::Pause, down); break;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
      m_dpadUp = down;
      UpdateStick();
      break;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
      m_dpadDown = down;
      UpdateStick();
      break;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
      m_dpadLeft = down;
      UpdateStick();
      break;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
      m_dpadRight = down;
      UpdateStick();
      break;
    default: break;
  }
  // A press of an unmapped button returns true as well, although it sets no control.
  return down;
}

void GamepadDevice::UpdateStick() {
  auto axis = [](bool plus, bool minus, float stick) {
    // Right alone gives 1 - 0 = 1, left alone 0 - 1 = -1 and both 1 - 1 = 0. The stick shows
    // through only when neither is down.
    return plus || minus ? static_cast<float>(plus) - static_cast<float>(minus) : stick;
  };
  SetAxis(InputControl::LeftStickX, axis(m_dpadRight, m_dpadLeft, m_stickX));
  SetAxis(InputControl::LeftStickY, axis(m_dpadUp, m_dpadDown, m_stickY));
}

void GamepadDevice::SyncFromController() {
  if (!m_controller) return;
  // The results of both calls are dropped, so a stick found deflected does not count as use of the
  // pad.
  OnAxis(SDL_CONTROLLER_AXIS_LEFTX, SDL_GameControllerGetAxis(m_controller, SDL_CONTROLLER_AXIS_LEFTX));
  OnAxis(SDL_CONTROLLER_AXIS_LEFTY, SDL_GameControllerGetAxis(m_controller, SDL_CONTROLLER_AXIS_LEFTY));
  auto held = [&](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(m_controller, b) != 0; };
  m_dpadUp = held(SDL_CONTROLLER_BUTTON_DPAD_UP);
  m_dpadDown = held(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  m_dpadLeft = held(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
  m_dpadRight = held(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
  UpdateStick();
  // A button already down when the pad appears is held, not pressed.
  SetButton(InputControl::Action1, SDL_GameControllerGetButton(m_controller, SDL_CONTROLLER_BUTTON_A) != 0, false);
  SetButton(InputControl::Action2, SDL_GameControllerGetButton(m_controller, SDL_CONTROLLER_BUTTON_B) != 0, false);
  SetButton(InputControl::Pause, SDL_GameControllerGetButton(m_controller, SDL_CONTROLLER_BUTTON_START) != 0, false);
}

}  // namespace zb

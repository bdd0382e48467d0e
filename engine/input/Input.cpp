/*
 * Finds the current input system anew on each call and passes the control name to its active
 * device; with no system or no active device, reads give 0 or false.
 */
#include "engine/input/Input.h"

#include "engine/input/InputSystem.h"

namespace zb {

InputDevice* Input::ActiveDevice() {
  InputSystem* s = InputSystem::Current();
  return s ? s->ActiveDevice() : nullptr;
}

float Input::GetAxis(std::string_view control) {
  InputDevice* d = ActiveDevice();
  return d ? d->GetAxis(control) : 0.0f;
}

bool Input::GetButtonDown(std::string_view control) {
  InputDevice* d = ActiveDevice();
  return d && d->GetButtonDown(control);
}

bool Input::GetButton(std::string_view control) {
  InputDevice* d = ActiveDevice();
  return d && d->GetButton(control);
}

}  // namespace zb

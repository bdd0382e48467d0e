#pragma once
// A game controller that SDL treats as plugged in, with the standard
// layout, so the real open/mapping/event path runs in tests.

#include <SDL2/SDL.h>

#include <cstdint>

namespace zb::test {

/// A controller that SDL treats as plugged in, with the standard layout.
class VirtualPad {
 public:
  explicit VirtualPad(const char* name) {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.name = name;
    m_index = SDL_JoystickAttachVirtualEx(&d);
    m_joy = m_index >= 0 ? SDL_JoystickOpen(m_index) : nullptr;
    m_id = m_joy ? SDL_JoystickInstanceID(m_joy) : -1;
  }
  ~VirtualPad() { Unplug(); }
  bool Ok() const { return m_joy != nullptr; }
  int32_t Id() const { return m_id; }
  void Axis(SDL_GameControllerAxis a, int16_t v) { SDL_JoystickSetVirtualAxis(m_joy, a, v); }
  void Button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(m_joy, b, down ? 1 : 0); }
  void Unplug() {
    if (!m_joy) return;
    SDL_JoystickClose(m_joy);
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_JoystickGetDeviceInstanceID(i) == m_id) SDL_JoystickDetachVirtual(i);
    m_joy = nullptr;
  }

 private:
  int m_index = -1;
  SDL_Joystick* m_joy = nullptr;
  int32_t m_id = -1;
};

/// A pad button event as SDL queues it for the pad `which`.
inline SDL_Event PadButton(int32_t which, SDL_GameControllerButton b, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
  e.cbutton.which = which;
  e.cbutton.button = static_cast<Uint8>(b);
  e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
  return e;
}

}  // namespace zb::test

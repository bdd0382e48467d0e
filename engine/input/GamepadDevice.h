#pragma once
// One game controller as SDL maps it: the left stick, the south button
// ("Action1") and the east button ("Action2"). The d-pad works the stick
// too: while one of its buttons is down, that axis reads full deflection
// (opposite buttons cancel), otherwise the stick's own value. Values are
// raw; the game applies its own dead zone.

#include <cstdint>
#include <string>

#include "engine/input/InputDevice.h"

struct _SDL_GameController;  // SDL's handle type, kept out of this header

namespace zb {

class GamepadDevice final : public InputDevice {
 public:
  /// Stick deflection that counts as "using" the pad for the active-device
  /// switch (not a dead zone on the values: worn sticks rest off centre).
  static constexpr float kActivityThreshold = 0.35f;

  /// Takes ownership of an opened controller (null for tests).
  GamepadDevice(_SDL_GameController* controller, int32_t instanceId, std::string name);
  ~GamepadDevice() override;
  GamepadDevice(const GamepadDevice&) = delete;
  GamepadDevice& operator=(const GamepadDevice&) = delete;

  InputDeviceKind Kind() const override { return InputDeviceKind::Gamepad; }
  std::string DisplayName() const override { return m_name; }
  int32_t InstanceId() const { return m_instanceId; }

  /// SDL axis value -32768..32767 (y down positive, as SDL reports it).
  /// Returns true when the motion counts as use of the pad.
  bool OnAxis(int sdlAxis, int16_t value);
  /// Returns true when a button went down: any press makes the pad active.
  bool OnButton(int sdlButton, bool down);
  /// Reads the current state from SDL (after opening, so a stick already
  /// held is not missed).
  void SyncFromController();

  /// SDL's signed 16-bit axis as -1..1, with y flipped so forward is positive.
  static float NormaliseAxis(int16_t value, bool flip);

 private:
  /// Sets both stick axes from the stick and the d-pad.
  void UpdateStick();

  _SDL_GameController* m_controller;
  float m_stickX = 0, m_stickY = 0;  ///< the analog stick, normalised
  bool m_dpadUp = false, m_dpadDown = false, m_dpadLeft = false, m_dpadRight = false;
  int32_t m_instanceId;
  std::string m_name;
};

}  // namespace zb

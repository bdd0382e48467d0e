#pragma once
// The devices, the active device and the frame latch.
//
// The app creates one InputSystem for its world at start-up; it joins the
// world as a service (World::Service<InputSystem>()), hears SDL's events
// through EventPump, and once per frame (FramePhase::Events, after the pump)
// latches every device and picks the active device: the one used last. Game
// code reads the active device's standard controls through Input (Input.h),
// which resolves through the current world.
//
// Headless runs install an InputScript, which then stays the active device.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/input/GamepadDevice.h"
#include "engine/input/InputScript.h"
#include "engine/input/KeyboardDevice.h"
#include "engine/input/TouchDevice.h"

union SDL_Event;

namespace zb {

class World;
class TouchOverlay;

struct InputConfig {
  std::filesystem::path assetsDir;  ///< gamecontrollerdb.txt here is loaded when present
  std::filesystem::path dataDir;    ///< and then the user's own (loaded last, so it wins)
  bool openControllers = true;      ///< start SDL's game controller subsystem and open pads
  bool listenToEventPump = true;    ///< listen to the world's EventPump (tests may feed HandleEvent)
};

class InputSystem {
 public:
  /// Runs in FramePhase::Events at this order; the event pump must run before.
  static constexpr int kLatchHookOrder = 100;

  /// Joins `world` and latches once per frame of it. A world has one input
  /// system: a second one is refused with a logged error and stays out of
  /// the frame (no hook, no events).
  explicit InputSystem(World& world, const InputConfig& config = {});
  ~InputSystem();
  InputSystem(const InputSystem&) = delete;
  InputSystem& operator=(const InputSystem&) = delete;

  /// The current world's input system, or null.
  static InputSystem* Current();

  /// Turns the presses gathered since the previous call into "pressed in this
  /// frame" on every device and fixes the active device for the frame.
  void BeginFrame();
  /// One SDL event (EventPump calls this).
  void HandleEvent(const SDL_Event& e);

  /// The device the game reads this frame; never null.
  InputDevice* ActiveDevice() const { return m_active; }

  /// Makes a script the active device until ClearScript(); real devices are
  /// ignored meanwhile so the run replays exactly.
  void InstallScript(std::unique_ptr<InputScript> script);
  void ClearScript();
  InputScript* Script() const { return m_script.get(); }

  KeyboardDevice& Keyboard() { return m_keyboard; }
  TouchDevice& Touch() { return m_touch; }
  const std::vector<std::unique_ptr<GamepadDevice>>& Gamepads() const { return m_pads; }

  /// A touch screen exists (SDL reports one, or a finger was seen).
  bool HasTouchScreen() const { return m_touchScreen; }
  void SetHasTouchScreen(bool present);
  /// The on-screen controls are shown: a touch screen exists and neither a
  /// pad, the keyboard nor a script is the active device.
  bool TouchOverlayVisible() const;

  /// Adds controller mappings in SDL's text format; returns how many were
  /// added, or -1 (with a log line) when the file cannot be read.
  int LoadControllerMappings(const std::filesystem::path& file);

 private:
  void OpenController(int deviceIndex);
  void CloseController(int32_t instanceId);
  GamepadDevice* FindPad(int32_t instanceId) const;
  void Use(InputDevice* device) { m_lastUsed = device; }
  InputDevice* DefaultDevice();
  void RefreshScreenFromWindow(uint32_t windowId);

  KeyboardDevice m_keyboard;
  TouchDevice m_touch;
  std::vector<std::unique_ptr<GamepadDevice>> m_pads;
  std::unique_ptr<InputScript> m_script;
  InputDevice* m_lastUsed = nullptr;
  InputDevice* m_active = nullptr;
  bool m_touchScreen = false;
  bool m_controllersStarted = false;
  int m_listenerId = 0;
  World* m_world = nullptr;
  int m_hookId = 0;
  std::unique_ptr<TouchOverlay> m_overlay;
};

}  // namespace zb

/*
 * Routes SDL events to the keyboard, touch and pad devices and picks the one the game reads.
 * HandleEvent updates device state as events arrive and notes the device used in m_lastUsed;
 * BeginFrame, run by a world hook, then latches the devices and copies that choice to m_active. An
 * installed script takes the place of both steps' result until it is cleared. m_lastUsed and
 * m_active own nothing: pads live in m_pads, so a pad may only be destroyed after both pointers
 * have let go of it.
 */
#include "engine/input/InputSystem.h"

#include <SDL.h>

#include <algorithm>
#include <system_error>

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/input/TouchOverlay.h"
#include "engine/platform/Display.h"
#include "engine/platform/EventPump.h"

namespace zb {
namespace {
constexpr const char* kMappingsFile = "gamecontrollerdb.txt";
}  // namespace

// =============================================================================
// Set-up
// =============================================================================

InputSystem::InputSystem(World& world, const InputConfig& config) : m_overlay(std::make_unique<TouchOverlay>()) {
  // Set before the early return below, so ActiveDevice() is non-null even for a system the world
  // refused.
  m_active = DefaultDevice();
  if (!world.AddService(this)) {
    Log::Error("A World has one InputSystem; this second one is left out of its frame");
    return;
  }
  // Stored only once the world has accepted the service, so a refused system holds no world
  // pointer, hook or listener to undo.
  m_world = &world;
  m_hookId = world.AddHook(
      FramePhase::Events, [this] { BeginFrame(); }, kLatchHookOrder);

  if (config.openControllers) {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) {
      // Remembered so that the destructor quits the subsystem only if this start succeeded;
      // OpenController also does nothing without it.
      m_controllersStarted = true;
      // SDL's own mappings are built in; a file in assets adds to them and
      // the player's file (data folder) is read last so it overrides both.
      for (const auto& dir : {config.assetsDir, config.dataDir}) {
        // With an empty directory the path would be the bare file name, looked up in the working
        // directory.
        if (dir.empty()) continue;
        std::error_code ec;
        if (std::filesystem::exists(dir / kMappingsFile, ec)) LoadControllerMappings(dir / kMappingsFile);
      }
      // Pads already plugged in also arrive as added events; OpenController
      // ignores the second sighting.
      for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_IsGameController(i)) OpenController(i);
    } else {
      Log::Warning("Game controllers unavailable: {}", SDL_GetError());
    }
  }
  if (Display::HasTouchScreen()) m_touchScreen = true;

  if (config.listenToEventPump) m_listenerId = EventPump::Listen(world, [this](const SDL_Event& e) { HandleEvent(e); });
  // Chosen again because the touch screen check above may have moved the default from the keyboard
  // to touch.
  m_active = DefaultDevice();
}

// The hook and the listener both capture this, so they are removed before any device is torn down.
InputSystem::~InputSystem() {
  // The world may already be gone (tests tear worlds down first).
  if (World::IsLive(m_world)) {
    m_world->RemoveHook(m_hookId);
    m_world->RemoveService(this);
    EventPump::StopListening(*m_world, m_listenerId);
  }
  m_overlay.reset();
  m_pads.clear();  // closes the controllers before the subsystem goes
  if (m_controllersStarted) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

InputSystem* InputSystem::Current() {
  World* world = World::Current();
  return world ? world->Service<InputSystem>() : nullptr;
}

int InputSystem::LoadControllerMappings(const std::filesystem::path& file) {
  int n = SDL_GameControllerAddMappingsFromFile(file.string().c_str());
  if (n < 0)
    Log::Warning("Controller mappings {}: {}", file.string(), SDL_GetError());
  else
    Log::Info("Controller mappings {}: {} added", file.string(), n);
  return n;
}

// =============================================================================
// Frame
// =============================================================================

void InputSystem::BeginFrame() {
  // With a script installed the real devices are not latched and m_lastUsed is not consulted,
  // though HandleEvent still updates both.
  if (m_script) {
    m_script->BeginFrame();
    m_active = m_script.get();
  } else {
    m_keyboard.BeginFrame();
    m_touch.BeginFrame();
    for (auto& p : m_pads) p->BeginFrame();
    // m_lastUsed is null until a device has been used, and again after the last used pad is
    // unplugged.
    m_active = m_lastUsed ? m_lastUsed : DefaultDevice();
  }
  // Runs after the choice above, so the overlay sees this frame's active device.
  m_overlay->Update(this);
}

InputDevice* InputSystem::DefaultDevice() {
  if (m_script) return m_script.get();
  if (m_touchScreen) return &m_touch;
  return &m_keyboard;
}

void InputSystem::InstallScript(std::unique_ptr<InputScript> script) {
  m_script = std::move(script);
  m_active = DefaultDevice();
}

// Events handled during the script still updated m_lastUsed, so control passes to the device used
// most recently, not the one from before the script.
void InputSystem::ClearScript() {
  m_script.reset();
  m_active = m_lastUsed ? m_lastUsed : DefaultDevice();
}

// Once a device has been used, a newly found touch screen does not take over from it; only the
// default changes.
void InputSystem::SetHasTouchScreen(bool present) {
  m_touchScreen = present;
  if (!m_lastUsed) m_active = DefaultDevice();
}

bool InputSystem::TouchOverlayVisible() const { return m_touchScreen && !m_script && m_active == &m_touch; }

// =============================================================================
// Events
// =============================================================================

void InputSystem::HandleEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      if (e.key.repeat) break;  // a held key is one press
      m_keyboard.OnKey(e.key.keysym.scancode, e.type == SDL_KEYDOWN);
      // Any key press counts as use, bound or not. A key-up does not, so letting go of a key after
      // picking up a pad leaves the pad active.
      if (e.type == SDL_KEYDOWN) Use(&m_keyboard);
      break;
    case SDL_MOUSEBUTTONDOWN:
      // Touches also arrive as synthetic mouse clicks; those are the touch device's.
      if (e.button.which != SDL_TOUCH_MOUSEID) Use(&m_keyboard);
      break;
    case SDL_MOUSEWHEEL:
      if (e.wheel.which != SDL_TOUCH_MOUSEID) Use(&m_keyboard);
      break;

    // The added event carries a device index, while the removed, axis and button events carry an
    // instance id, hence the different parameters of OpenController and CloseController.
    case SDL_CONTROLLERDEVICEADDED: OpenController(e.cdevice.which); break;
    case SDL_CONTROLLERDEVICEREMOVED: CloseController(e.cdevice.which); break;
    case SDL_CONTROLLERAXISMOTION:
      // Motion makes the pad the last used device only when OnAxis returns true. Events from a
      // controller that is not in m_pads are dropped.
      if (GamepadDevice* p = FindPad(e.caxis.which); p && p->OnAxis(e.caxis.axis, e.caxis.value)) Use(p);
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      if (GamepadDevice* p = FindPad(e.cbutton.which);
          p && p->OnButton(e.cbutton.button, e.type == SDL_CONTROLLERBUTTONDOWN))
        Use(p);
      break;

    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      if (!m_touchScreen) SetHasTouchScreen(true);
      // Refreshed before the layout is taken because the normalised position is scaled by its
      // screen size: on 2560 by 1440, (0.25, 0.5) becomes (640, 720).
      RefreshScreenFromWindow(e.tfinger.windowID);
      TouchLayout l = m_touch.Layout();
      Vector2 p{e.tfinger.x * l.screen.x, e.tfinger.y * l.screen.y};
      if (e.type == SDL_FINGERDOWN) {
        if (m_touch.FingerDown(e.tfinger.fingerId, p)) Use(&m_touch);
      } else if (e.type == SDL_FINGERMOTION) {
        m_touch.FingerMove(e.tfinger.fingerId, p);
      } else {
        m_touch.FingerUp(e.tfinger.fingerId, p);
      }
      break;
    }

    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        // Key-up events are lost while another window has focus.
        m_keyboard.OnFocusLost();
        m_touch.ReleaseAllFingers();
      } else if (e.window.event == SDL_WINDOWEVENT_SHOWN || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                 e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED) {
        // The on-screen controls are drawn before the first finger lands.
        RefreshScreenFromWindow(e.window.windowID);
      }
      break;
    default: break;
  }
}

void InputSystem::RefreshScreenFromWindow(uint32_t windowId) {
  SDL_Window* w = windowId ? SDL_GetWindowFromID(windowId) : nullptr;
  if (!w) return;
  int wu = 0, hu = 0, wp = 0, hp = 0;
  SDL_GetWindowSize(w, &wu, &hu);
  SDL_GetWindowSizeInPixels(w, &wp, &hp);
  // A window without a size, like an unknown window id above, leaves the previous screen in place.
  if (wu <= 0 || hu <= 0) return;
  float dpi = 0;
  int display = SDL_GetWindowDisplayIndex(w);
  // Zero makes TouchScreen::FromWindow estimate the density from its fallback points per inch
  // times the pixels per point.
  if (display < 0 || SDL_GetDisplayDPI(display, &dpi, nullptr, nullptr) != 0) dpi = 0;
  // The layout is in drawable pixels, like the UI that draws it; finger
  // positions arrive normalised and are scaled to the same space.
  const TouchScreen s = TouchScreen::FromWindow({static_cast<float>(wu), static_cast<float>(hu)},
                                                {static_cast<float>(wp), static_cast<float>(hp)}, dpi);
  m_touch.SetScreen(s.size, s.unitsPerMm);
}

// =============================================================================
// Game controllers
// =============================================================================

void InputSystem::OpenController(int deviceIndex) {
  if (!m_controllersStarted) return;
  SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
  if (id < 0 || FindPad(id)) return;
  SDL_GameController* gc = SDL_GameControllerOpen(deviceIndex);
  if (!gc) {
    Log::Warning("Game controller {} could not be opened: {}", deviceIndex, SDL_GetError());
    return;
  }
  const char* name = SDL_GameControllerName(gc);
  auto pad = std::make_unique<GamepadDevice>(gc, id, name ? name : "Game controller");
  pad->SyncFromController();
  Log::Info("Game controller connected: {}", pad->DisplayName());
  m_pads.push_back(std::move(pad));
}

void InputSystem::CloseController(int32_t instanceId) {
  auto it = std::find_if(m_pads.begin(), m_pads.end(), [&](auto& p) { return p->InstanceId() == instanceId; });
  if (it == m_pads.end()) return;
  Log::Info("Game controller disconnected: {}", (*it)->DisplayName());
  // Both pointers must let go before the erase below destroys the pad. m_active is replaced here
  // and not at the next latch, since ActiveDevice() can be called before then.
  if (m_lastUsed == it->get()) m_lastUsed = nullptr;
  if (m_active == it->get()) m_active = DefaultDevice();
  m_pads.erase(it);
}

GamepadDevice* InputSystem::FindPad(int32_t instanceId) const {
  for (auto& p : m_pads)
    if (p->InstanceId() == instanceId) return p.get();
  return nullptr;
}

}  // namespace zb

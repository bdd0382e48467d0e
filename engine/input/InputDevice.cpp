#include "engine/input/InputDevice.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <string>

#include "engine/core/Log.h"

namespace zb {
namespace {
std::optional<InputControl> Lookup(std::string_view name) {
  if (auto c = InputControlFromName(name)) return c;
  // One line per unknown name: a typo in game code should show once, not every frame.
  static std::mutex mutex;
  static std::set<std::string, std::less<>> warned;
  std::lock_guard lock(mutex);
  if (warned.find(name) == warned.end()) {
    warned.emplace(name);
    Log::Warning("Input control \"{}\" does not exist", name);
  }
  return std::nullopt;
}
}  // namespace

float InputDevice::GetAxis(std::string_view control) const {
  auto c = Lookup(control);
  return c ? Axis(*c) : 0.0f;
}

bool InputDevice::GetButtonDown(std::string_view control) const {
  auto c = Lookup(control);
  return c && WasPressedThisFrame(*c);
}

bool InputDevice::GetButton(std::string_view control) const {
  auto c = Lookup(control);
  return c && IsHeld(*c);
}

void InputDevice::BeginFrame() {
  m_pressed = m_pending;
  m_pending.fill(false);
}

void InputDevice::SetAxis(InputControl c, float value) {
  value = std::clamp(value, -1.0f, 1.0f);
  m_axes[Index(c)] = value;
  m_held[Index(c)] = value != 0.0f;
}

void InputDevice::SetButton(InputControl c, bool down, bool countPress) {
  int i = Index(c);
  if (down && !m_held[i] && countPress) m_pending[i] = true;
  m_held[i] = down;
  m_axes[i] = 0.0f;
}

void InputDevice::ReleaseAll() {
  m_axes.fill(0.0f);
  m_held.fill(false);
}

}  // namespace zb

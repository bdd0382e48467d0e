/*
 * Keeps the live control values that devices write through SetAxis and SetButton, and gathers
 * presses and stick pushes beside them until BeginFrame latches these for readers. Live values
 * change at once; presses and pushes become visible only at the next BeginFrame.
 */
#include "engine/input/InputDevice.h"

#include <algorithm>
#include <cmath>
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
  // Shared by all devices, hence the lock; known names return before reaching it.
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
  m_pushes = m_pendingPushes;
  m_pushCount = m_pendingPushCount;
  m_pendingPushCount = 0;
  m_openPush.fill(0);  // a push still held goes on as the held value
}

void InputDevice::SetAxis(InputControl c, float value) {
  value = std::clamp(value, -1.0f, 1.0f);
  int i = Index(c);
  float old = m_axes[i];
  m_axes[i] = value;
  m_held[i] = value != 0.0f;

  const float level = std::fabs(value);
  const int sign = value > 0 ? 1 : -1;
  const bool wasOut = std::fabs(old) >= kPushLevel;
  const bool isOut = level >= kPushLevel;
  if (isOut && wasOut && (old > 0) == (value > 0)) {
    // Still the same push: keep how far it went.
    if (int open = m_openPush[i]) m_pendingPushes[open - 1].peak = std::max(m_pendingPushes[open - 1].peak, level);
    return;
  }
  // A swing from +0.8 straight to -0.9 lands here: the old entry keeps its peak of 0.8 and a new
  // one starts with sign -1 and peak 0.9.
  m_openPush[i] = 0;
  if (!isOut || m_pendingPushCount == kMaxPushesPerFrame) return;
  m_pendingPushes[m_pendingPushCount++] = {c, sign, level};
  m_openPush[i] = static_cast<int>(m_pendingPushCount);
}

void InputDevice::SetButton(InputControl c, bool down, bool countPress) {
  int i = Index(c);
  if (down && !m_held[i] && countPress) m_pending[i] = true;
  m_held[i] = down;
  m_axes[i] = 0.0f;
}

// Gathered presses and pushes are left alone, so a press made just before the release still shows
// in the next frame.
void InputDevice::ReleaseAll() {
  m_axes.fill(0.0f);
  m_held.fill(false);
  m_openPush.fill(0);
}

}  // namespace zb

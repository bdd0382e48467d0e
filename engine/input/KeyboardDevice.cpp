/*
 * Turns key events into control values by keeping a list of the bound keys that are held. OnKey
 * and OnFocusLost change the list, then Recompute walks the binding table and sets the controls
 * afresh, so none keeps a value from a key no longer in the list.
 */
#include "engine/input/KeyboardDevice.h"

#include <SDL.h>

#include <algorithm>

namespace zb {
namespace {
constexpr KeyBinding kBindings[] = {
    {SDL_SCANCODE_W, InputControl::LeftStickY, +1.0f}, {SDL_SCANCODE_UP, InputControl::LeftStickY, +1.0f},
    {SDL_SCANCODE_S, InputControl::LeftStickY, -1.0f}, {SDL_SCANCODE_DOWN, InputControl::LeftStickY, -1.0f},
    {SDL_SCANCODE_D, InputControl::LeftStickX, +1.0f}, {SDL_SCANCODE_RIGHT, InputControl::LeftStickX, +1.0f},
    {SDL_SCANCODE_A, InputControl::LeftStickX, -1.0f}, {SDL_SCANCODE_LEFT, InputControl::LeftStickX, -1.0f},
    {SDL_SCANCODE_SPACE, InputControl::Action1, 1.0f}, {SDL_SCANCODE_E, InputControl::Action2, 1.0f},
    {SDL_SCANCODE_ESCAPE, InputControl::Pause, 1.0f},
};
}  // namespace

std::span<const KeyBinding> KeyboardDevice::Bindings() { return kBindings; }

bool KeyboardDevice::OnKey(int scancode, bool down) {
  bool bound = std::any_of(std::begin(kBindings), std::end(kBindings),
                           [&](const KeyBinding& b) { return b.scancode == scancode; });
  if (!bound) return false;
  // The list holds a key at most once: a second down adds nothing, and an up for a key not in it,
  // such as one released after focus was lost, removes nothing.
  auto it = std::find(m_heldKeys.begin(), m_heldKeys.end(), scancode);
  if (down && it == m_heldKeys.end()) m_heldKeys.push_back(scancode);
  if (!down && it != m_heldKeys.end()) m_heldKeys.erase(it);
  Recompute();
  return true;
}

void KeyboardDevice::OnFocusLost() {
  m_heldKeys.clear();
  Recompute();
}

void KeyboardDevice::Recompute() {
  // Per axis: the strongest key in each direction, so W + Up stays 1 and
  // W + S cancels to 0.
  float pos[kInputControlCount] = {};
  float neg[kInputControlCount] = {};
  for (const KeyBinding& b : kBindings) {
    if (std::find(m_heldKeys.begin(), m_heldKeys.end(), b.scancode) == m_heldKeys.end()) continue;
    int i = static_cast<int>(b.control);
    if (b.value > 0)
      pos[i] = std::max(pos[i], b.value);
    else
      neg[i] = std::max(neg[i], -b.value);
  }
  // With D and Left held, LeftStickX is 1 - 1 = 0; letting go of D leaves 0 - 1 = -1. Buttons look
  // only at positive contributions.
  for (int i = 0; i < kInputControlCount; ++i) {
    auto c = static_cast<InputControl>(i);
    if (IsAxisControl(c))
      SetAxis(c, pos[i] - neg[i]);
    else
      SetButton(c, pos[i] > 0);
  }
}

}  // namespace zb

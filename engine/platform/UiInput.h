#pragma once
// What the UI hears from the platform, in the UI's own terms: pointer moves
// and presses in drawable pixels with y up (as the UI lays out), wheel steps,
// typed text and the editing keys. The event pump's events are read here, so
// the UI layer never sees the platform library's types.

#include <string>

#include "engine/core/Math.h"

union SDL_Event;

namespace zb {

enum class UiKey { Return, Backspace, Delete, Escape, Left, Right, Home, End, Tab, Up, Down };

struct UiInput {
  enum class Kind { None, PointerMove, PointerDown, PointerUp, Scroll, Text, Key };
  Kind kind = Kind::None;
  Vector2 position;  ///< PointerMove/Down/Up: drawable pixels, y up
  float scroll = 0;  ///< Scroll: wheel steps, positive away from the player
  std::string text;  ///< Text: UTF-8
  UiKey key = UiKey::Return;
};

/// What one platform event means to the UI; Kind::None when nothing (only
/// the primary button presses; keys without an editing meaning are None).
UiInput ReadUiInput(const SDL_Event& e);

/// Turns the platform's text input (input method, on-screen keyboard) on or
/// off when it is not so already; nothing without a video subsystem.
void SetPlatformTextInput(bool on);

}  // namespace zb

/*
 * Translates one SDL event at a time into a UiInput value and keeps no state between calls.
 * ReadUiInput chooses by event type; pointer positions first pass through ToScreen, which asks SDL
 * for the current sizes of the event's window. The text input switch stands apart from this and
 * compares against SDL's own state, not a flag kept here.
 */
#include "engine/platform/UiInput.h"

#include <SDL.h>

namespace zb {
namespace {
// Mouse positions come in window points; layout is in drawable pixels, y up.
Vector2 ToScreen(Uint32 windowId, int x, int y) {
  SDL_Window* win = SDL_GetWindowFromID(windowId);
  // With an unknown window id these stay 1, so the scale is 1 and y comes out as 1 - y.
  int ww = 1, wh = 1, pw = 1, ph = 1;
  if (win) {
    SDL_GetWindowSize(win, &ww, &wh);
    SDL_GL_GetDrawableSize(win, &pw, &ph);
  }
  float sx = ww > 0 ? static_cast<float>(pw) / static_cast<float>(ww) : 1.0f;
  float sy = wh > 0 ? static_cast<float>(ph) / static_cast<float>(wh) : 1.0f;
  // In an 800x600 window with a 1600x1200 drawable, the point (100, 50) becomes (200, 1100).
  return Vector2{static_cast<float>(x) * sx, static_cast<float>(ph) - static_cast<float>(y) * sy};
}

UiInput Pointer(UiInput::Kind kind, Vector2 at) {
  UiInput in;
  in.kind = kind;
  in.position = at;
  return in;
}

UiInput Key(UiKey key) {
  UiInput in;
  in.kind = UiInput::Kind::Key;
  in.key = key;
  return in;
}
}  // namespace

UiInput ReadUiInput(const SDL_Event& e) {
  switch (e.type) {
    case SDL_MOUSEMOTION:
      return Pointer(UiInput::Kind::PointerMove, ToScreen(e.motion.windowID, e.motion.x, e.motion.y));
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (e.button.button != SDL_BUTTON_LEFT) return {};
      return Pointer(e.type == SDL_MOUSEBUTTONDOWN ? UiInput::Kind::PointerDown : UiInput::Kind::PointerUp,
                     ToScreen(e.button.windowID, e.button.x, e.button.y));
    case SDL_MOUSEWHEEL: {
      UiInput in;
      in.kind = UiInput::Kind::Scroll;
      in.scroll = static_cast<float>(e.wheel.y);
      return in;
    }
    case SDL_TEXTINPUT: {
      UiInput in;
      in.kind = UiInput::Kind::Text;
      in.text = e.text.text;
      return in;
    }
    case SDL_KEYDOWN:
      // Key repeats are not filtered, so a held Backspace or arrow gives one input per repeat.
      switch (e.key.keysym.sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return Key(UiKey::Return);
        case SDLK_BACKSPACE: return Key(UiKey::Backspace);
        case SDLK_DELETE: return Key(UiKey::Delete);
        case SDLK_ESCAPE: return Key(UiKey::Escape);
        case SDLK_LEFT: return Key(UiKey::Left);
        case SDLK_RIGHT: return Key(UiKey::Right);
        case SDLK_HOME: return Key(UiKey::Home);
        case SDLK_END: return Key(UiKey::End);
        case SDLK_TAB: return Key(UiKey::Tab);
        case SDLK_UP: return Key(UiKey::Up);
        case SDLK_DOWN: return Key(UiKey::Down);
        default: return {};
      }
    default: return {};
  }
}

void SetPlatformTextInput(bool on) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  // Repeated calls with the same value end here, without starting or stopping text input again.
  if (on == (SDL_IsTextInputActive() == SDL_TRUE)) return;
  if (on)
    SDL_StartTextInput();
  else
    SDL_StopTextInput();
}

}  // namespace zb

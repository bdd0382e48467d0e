/*
 * Reports the screen size and applies resolution and sleep settings, using the main window or
 * SDL's video subsystem when there is one. One shared state holds the fallback size and the last
 * sleep value. SetResolution without an open window changes that fallback, so later size queries
 * return the new numbers.
 */
#include "engine/platform/Display.h"

#include <SDL.h>

#include "engine/core/Log.h"
#include "engine/platform/Window.h"

namespace zb {
namespace {
struct DisplayState {
  int headlessWidth = 1280;
  int headlessHeight = 720;
  int sleepTimeout = Display::kSystemSetting;
};
DisplayState& State() {
  static DisplayState s;
  return s;
}
}  // namespace

int Display::Width() {
  Window* w = Window::Main();
  return w && w->IsOpen() ? w->PixelWidth() : State().headlessWidth;
}

int Display::Height() {
  Window* w = Window::Main();
  return w && w->IsOpen() ? w->PixelHeight() : State().headlessHeight;
}

void Display::SetHeadlessSize(int width, int height) {
  // One bad value rejects the pair: 0 x 720 leaves both dimensions as they were.
  if (width <= 0 || height <= 0) return;
  State().headlessWidth = width;
  State().headlessHeight = height;
}

int Display::NativeWidth() {
  SDL_DisplayMode mode;
  // SDL fills mode only on success, so it is read only after the call returns 0.
  if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDesktopDisplayMode(0, &mode) == 0) return mode.w;
  return State().headlessWidth;
}

int Display::NativeHeight() {
  SDL_DisplayMode mode;
  if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDesktopDisplayMode(0, &mode) == 0) return mode.h;
  return State().headlessHeight;
}

void Display::SetResolution(int width, int height, bool fullscreen) {
  if (width <= 0 || height <= 0) {
    Log::Warning("Display: ignoring resolution {}x{}", width, height);
    return;
  }
  Window* w = Window::Main();
  if (!w || !w->IsOpen()) {
    SetHeadlessSize(width, height);
    return;
  }
  // A fixed-size request: leave desktop fullscreen so the size can apply,
  // then go fullscreen at that mode when asked.
  w->SetFullscreen(false);
  w->SetSize(width, height);
  if (fullscreen) w->SetFullscreen(true);
}

void Display::SetSleepTimeout(int seconds) {
  // Stored before the video check, so SleepTimeout() reports the value even when there is no
  // screen saver to switch.
  State().sleepTimeout = seconds;
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  if (seconds == kNeverSleep)
    SDL_DisableScreenSaver();
  else
    SDL_EnableScreenSaver();
}

int Display::SleepTimeout() { return State().sleepTimeout; }

}  // namespace zb

/*
 * Reports a touch screen only while SDL video is initialised and lists a touch device.
 */
#include <SDL.h>

#include "engine/platform/Display.h"

namespace zb {

bool Display::HasTouchScreen() { return SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetNumTouchDevices() > 0; }

}  // namespace zb

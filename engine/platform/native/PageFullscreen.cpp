// A desktop window goes fullscreen through SDL (Window::SetFullscreen).
#include "engine/platform/PageFullscreen.h"

namespace zb::PageFullscreen {

bool Handled() { return false; }
bool Request(bool) { return false; }
bool Active() { return false; }

}  // namespace zb::PageFullscreen

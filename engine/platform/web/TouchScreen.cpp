// SDL learns of a browser's touch screen only at the first touch; the page
// knows before: a coarse pointer or touch points mean fingers.
#include <emscripten/emscripten.h>

#include "engine/platform/Display.h"

namespace zb {
namespace {
// clang-format off
EM_JS(int, zb_has_touch_screen, (), {
  return ((navigator.maxTouchPoints || 0) > 0 ||
          (window.matchMedia && window.matchMedia('(pointer: coarse)').matches)) ? 1 : 0;
});
// clang-format on
}  // namespace

bool Display::HasTouchScreen() { return zb_has_touch_screen() != 0; }

}  // namespace zb

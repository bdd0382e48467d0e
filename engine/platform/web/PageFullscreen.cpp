// The page goes fullscreen itself, in the frame that follows the player's
// gesture: the browser still counts it as the gesture's (its user activation
// lasts a few seconds). SDL's own path would wait for the next input event,
// so the first click would do nothing. The whole document goes fullscreen;
// the canvas fills it and the game follows the new size as on any resize.
#include <emscripten/emscripten.h>

#include "engine/platform/PageFullscreen.h"

namespace zb::PageFullscreen {
namespace {
// clang-format off
EM_JS(int, zb_fullscreen_active, (), {
  return (document.fullscreenElement || document.webkitFullscreenElement) ? 1 : 0;
});
EM_JS(int, zb_fullscreen_request, (int on), {
  var d = document;
  var active = !!(d.fullscreenElement || d.webkitFullscreenElement);
  if (!!on === active) return 1;
  var quiet = function (p, what) {
    if (p && p.catch) p.catch(function (e) { console.warn(what + ': ' + (e && e.message ? e.message : e)); });
  };
  try {
    if (!on) {
      var exit = d.exitFullscreen || d.webkitExitFullscreen;
      if (exit) quiet(exit.call(d), 'Leaving fullscreen failed');
      return 1;
    }
    if (navigator.userActivation && !navigator.userActivation.isActive) return 0;
    var el = d.documentElement;
    var req = el.requestFullscreen || el.webkitRequestFullscreen;
    if (!req || d.fullscreenEnabled === false) return 0;
    quiet(req.call(el, { navigationUI: 'hide' }), 'The browser refused fullscreen');
    return 1;
  } catch (e) {
    console.warn('Fullscreen request failed: ' + e);
    return 0;
  }
});
// clang-format on
}  // namespace

bool Handled() { return true; }
bool Request(bool on) { return zb_fullscreen_request(on ? 1 : 0) != 0; }
bool Active() { return zb_fullscreen_active() != 0; }

}  // namespace zb::PageFullscreen

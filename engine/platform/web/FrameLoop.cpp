#include "engine/platform/FrameLoop.h"

#include <emscripten/emscripten.h>

#include <utility>

namespace zb {
namespace {
// Lives for the page: the callback cannot own it while it runs.
std::function<bool()>* g_step = nullptr;

void OneFrame() {
  if (g_step && !(*g_step)()) emscripten_cancel_main_loop();
}
}  // namespace

void FrameLoop::Run(std::function<bool()> step) {
  if (g_step) emscripten_cancel_main_loop();
  delete g_step;  // never from inside OneFrame: Run is not called from a frame
  g_step = new std::function<bool()>(std::move(step));
  // 0 fps: requestAnimationFrame; no simulated endless loop, so main()
  // returns and the page keeps the runtime alive.
  emscripten_set_main_loop(OneFrame, 0, 0);
}

bool FrameLoop::PacedByHost() { return true; }

}  // namespace zb

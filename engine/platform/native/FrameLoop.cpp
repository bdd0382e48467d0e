/*
 * Calls the step back to back on the caller's thread, returning once the step answers false.
 */
#include "engine/platform/FrameLoop.h"

namespace zb {

void FrameLoop::Run(std::function<bool()> step) {
  while (step()) {}
}

bool FrameLoop::PacedByHost() { return false; }

}  // namespace zb

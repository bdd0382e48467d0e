#pragma once
// Who drives the frames. A desktop process loops until the game is over; a
// browser page must hand control back after every frame, so there the step
// runs from the page's animation-frame callback and Run returns at once.

#include <functional>

namespace zb {

class FrameLoop {
 public:
  /// Calls `step` once a frame until it returns false. Native: returns after
  /// the last frame. Browser: returns at once; the page calls `step` before
  /// each repaint and stops calling it once it returns false.
  static void Run(std::function<bool()> step);

  /// True where the host paces the frames (the browser's repaints): the
  /// game then must not wait for a frame rate of its own.
  static bool PacedByHost();
};

}  // namespace zb

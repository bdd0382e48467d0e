#pragma once
// Transparent screenshots of what a camera sees, for store art and press
// shots. The two-pass capture renders over opaque black and opaque white and
// recovers each pixel's coverage from the difference; the simple capture
// renders once over transparent black and keeps whatever alpha the renderer
// leaves. Both restore the camera's target and clear mode and the active
// render texture, whether or not the file could be written.

#include <cstdint>
#include <string>

#include "engine/core/Math.h"

namespace zb {
class Camera;
class Picture;
}  // namespace zb

namespace zb::game {

class CaptureScreenshot {
 public:
  CaptureScreenshot() = delete;

  /// Renders `cam` twice into a `width` x `height` RGBA8 texture and writes
  /// the combined PNG to `screengrabfile_path`. Returns whether the file was
  /// written (a failure is logged as one line).
  static bool CaptureTransparentScreenshot(Camera* cam, int width, int height, const std::string& screengrabfile_path);
  /// One render over transparent black, written as it is.
  static bool SimpleCaptureTransparentScreenshot(Camera* cam, int width, int height,
                                                 const std::string& screengrabfile_path);

  /// The two-pass rule for one pixel: alpha = black.r - white.r + 1; the
  /// colour is the black pass divided by alpha, or black where alpha is 0.
  static Color CombinePixel(const Color& overBlack, const Color& overWhite);
  /// Applies CombinePixel to every pixel; all three pictures share one size.
  static void CombineTwoPass(const Picture& overBlack, const Picture& overWhite, Picture& out);

  /// "Screenshots/capture_yyyy-MM-dd_HH-mm-ss-fff.png" for a local instant in ticks.
  static std::string FilePathFor(int64_t localTicks);
  /// The same for the current local time.
  static std::string FilePathNow();

  /// Largest side accepted, in pixels; bigger requests are refused.
  static constexpr int kMaxSide = 16384;
};

}  // namespace zb::game

#pragma once
// Game time. The world advances it once per frame; gameplay reads it here and
// never the wall clock. Inside a fixed step, DeltaTime() is the fixed duration.

#include <cstdint>

namespace zb {

class Time {
 public:
  /// Game-time length of this frame (or of the fixed step inside one), seconds.
  static float DeltaTime();
  /// Frame length in seconds ignoring the time scale.
  static float UnscaledDeltaTime();
  /// Fixed step length, seconds (0.02 by default).
  static float FixedDeltaTime();
  static void SetFixedDeltaTime(float seconds);
  /// Scaled seconds since the world started.
  static double GameTime();
  /// Unscaled seconds since the world started.
  static double UnscaledTime();
  static float TimeScale();
  /// Clamped to [0, 100].
  static void SetTimeScale(float scale);
  /// Frames begun since the world started; the first frame is 1.
  static int64_t FrameCount();
  static bool InFixedStep();
  /// Desired frames per second for the main loop; -1 means "as fast as vsync allows".
  static int TargetFrameRate();
  static void SetTargetFrameRate(int fps);

  /// Called by the world only.
  struct Driver {
    static void Reset();
    static void BeginFrame(float unscaledDt);
    static void BeginFixedStep();
    static void EndFixedStep();
  };
};

}  // namespace zb

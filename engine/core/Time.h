#pragma once
// Game time. Each world keeps its own clock and advances it once per frame;
// gameplay reads the active world's clock here and never the wall clock.
// Inside a fixed step, DeltaTime() is the fixed duration. With no active world
// these read and set one clock kept for loose code (tools, tests). The target
// frame rate is the main loop's, one for the process.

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

  /// One world's game time.
  struct Clock {
    float dt = 0, unscaledDt = 0, fixedDt = 0.02f, scale = 1.0f;
    float frameDtSaved = 0;
    double gameTime = 0, unscaledTime = 0;
    int64_t frame = 0;
    bool inFixed = false;
  };

  /// Called by the world only; they drive the active world's clock.
  struct Driver {
    static void Reset();
    static void BeginFrame(float unscaledDt);
    static void BeginFixedStep();
    static void EndFixedStep();
  };

 private:
  /// The active world's clock, or the loose one.
  static Clock& ActiveClock();
};

}  // namespace zb

#include "engine/core/Time.h"

#include <algorithm>

namespace zb {
namespace {
struct TimeState {
  float dt = 0, unscaledDt = 0, fixedDt = 0.02f, scale = 1.0f;
  float frameDtSaved = 0;
  double gameTime = 0, unscaledTime = 0;
  int64_t frame = 0;
  bool inFixed = false;
  int targetFps = -1;
};
TimeState g_time;
}  // namespace

float Time::DeltaTime() { return g_time.dt; }
float Time::UnscaledDeltaTime() { return g_time.unscaledDt; }
float Time::FixedDeltaTime() { return g_time.fixedDt; }
void Time::SetFixedDeltaTime(float s) { g_time.fixedDt = std::max(0.001f, s); }
double Time::GameTime() { return g_time.gameTime; }
double Time::UnscaledTime() { return g_time.unscaledTime; }
float Time::TimeScale() { return g_time.scale; }
void Time::SetTimeScale(float s) { g_time.scale = std::clamp(s, 0.0f, 100.0f); }
int64_t Time::FrameCount() { return g_time.frame; }
bool Time::InFixedStep() { return g_time.inFixed; }
int Time::TargetFrameRate() { return g_time.targetFps; }
void Time::SetTargetFrameRate(int fps) { g_time.targetFps = fps; }

void Time::Driver::Reset() {
  int fps = g_time.targetFps;
  g_time = TimeState{};
  g_time.targetFps = fps;
}

void Time::Driver::BeginFrame(float unscaledDt) {
  g_time.unscaledDt = std::max(0.0f, unscaledDt);
  g_time.dt = g_time.unscaledDt * g_time.scale;
  g_time.unscaledTime += g_time.unscaledDt;
  g_time.gameTime += g_time.dt;
  ++g_time.frame;
}

void Time::Driver::BeginFixedStep() {
  g_time.frameDtSaved = g_time.dt;
  g_time.dt = g_time.fixedDt;
  g_time.inFixed = true;
}

void Time::Driver::EndFixedStep() {
  g_time.dt = g_time.frameDtSaved;
  g_time.inFixed = false;
}

}  // namespace zb

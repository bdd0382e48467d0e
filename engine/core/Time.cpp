/*
 * Keeps the numbers of game time and hands them to whichever world is active. Getters, setters and
 * the driver all go through ActiveClock, so a world must be made active before its clock is
 * driven.
 */
#include "engine/core/Time.h"

#include <algorithm>

#include "engine/core/World.h"

namespace zb {
namespace {
Time::Clock g_looseClock;  ///< read while no world is active
int g_targetFps = -1;
}  // namespace

Time::Clock& Time::ActiveClock() {
  World* w = World::Current();
  return w ? w->m_clock : g_looseClock;
}

float Time::DeltaTime() { return ActiveClock().dt; }
float Time::UnscaledDeltaTime() { return ActiveClock().unscaledDt; }
float Time::FixedDeltaTime() { return ActiveClock().fixedDt; }
// The lower bound keeps the step positive, so each pass of the world's fixed-step loop uses up
// some time.
void Time::SetFixedDeltaTime(float s) { ActiveClock().fixedDt = std::max(0.001f, s); }
double Time::GameTime() { return ActiveClock().gameTime; }
double Time::UnscaledTime() { return ActiveClock().unscaledTime; }
float Time::TimeScale() { return ActiveClock().scale; }
void Time::SetTimeScale(float s) { ActiveClock().scale = std::clamp(s, 0.0f, 100.0f); }
int64_t Time::FrameCount() { return ActiveClock().frame; }
bool Time::InFixedStep() { return ActiveClock().inFixed; }
int Time::TargetFrameRate() { return g_targetFps; }
void Time::SetTargetFrameRate(int fps) { g_targetFps = fps; }

void Time::Driver::Reset() { ActiveClock() = Clock{}; }

void Time::Driver::BeginFrame(float unscaledDt) {
  Clock& c = ActiveClock();
  // A negative length counts as zero, so time never runs backwards. With 0.1 s at scale 0.5,
  // gameTime gains 0.05 and unscaledTime 0.1.
  c.unscaledDt = std::max(0.0f, unscaledDt);
  c.dt = c.unscaledDt * c.scale;
  c.unscaledTime += c.unscaledDt;
  c.gameTime += c.dt;
  ++c.frame;
}

void Time::Driver::BeginFixedStep() {
  Clock& c = ActiveClock();
  // There is one saved slot, so fixed steps must not nest: a second begin would overwrite the
  // frame's length with the fixed one.
  c.frameDtSaved = c.dt;
  c.dt = c.fixedDt;
  c.inFixed = true;
}

void Time::Driver::EndFixedStep() {
  Clock& c = ActiveClock();
  c.dt = c.frameDtSaved;
  c.inFixed = false;
}

}  // namespace zb

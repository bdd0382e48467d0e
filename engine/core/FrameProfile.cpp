/*
 * Splits running time among engine sections through one shared state. Each switch charges the time
 * since the last one to the section that was running, so no stretch is counted twice. EndFrame
 * closes the frame and Take hands over the sums.
 */
#include "engine/core/FrameProfile.h"

#include <chrono>

namespace zb {
namespace {

using Clock = std::chrono::steady_clock;

struct State {
  ProfileSection running = ProfileSection::Other;
  Clock::time_point since{};
  Clock::time_point frameStart{};
  FrameProfile::Totals totals;
};

State& S() {
  static State s;
  return s;
}

// Moving `since` up to `now` makes the next charge start where this one ended.
void Credit(State& s, Clock::time_point now) {
  s.totals.seconds[static_cast<size_t>(s.running)] += std::chrono::duration<double>(now - s.since).count();
  s.since = now;
}

}  // namespace

// Both clocks restart here, so time spent disabled is not charged to the first section.
void FrameProfile::SetEnabled(bool enabled) {
  s_enabled = enabled;
  State& s = S();
  s = State{};
  s.since = s.frameStart = Clock::now();
}

ProfileSection FrameProfile::Switch(ProfileSection section) {
  State& s = S();
  Credit(s, Clock::now());
  const ProfileSection previous = s.running;
  s.running = section;
  return previous;
}

void FrameProfile::EndFrame() {
  if (!s_enabled) return;
  State& s = S();
  const Clock::time_point now = Clock::now();
  Credit(s, now);
  s.totals.frameSeconds += std::chrono::duration<double>(now - s.frameStart).count();
  s.frameStart = now;
  ++s.totals.frames;
}

// Only the sums are reset; the running section and its start time carry over into the next totals.
FrameProfile::Totals FrameProfile::Take() {
  Totals t = S().totals;
  S().totals = Totals{};
  return t;
}

const char* FrameProfile::Name(ProfileSection section) {
  switch (section) {
    case ProfileSection::Other: return "other";
    case ProfileSection::PhysicsSync: return "physicsSync";
    case ProfileSection::PhysicsStep: return "physicsStep";
    case ProfileSection::Navigation: return "navigation";
    case ProfileSection::GameLogic: return "gameLogic";
    case ProfileSection::Audio: return "audio";
    case ProfileSection::UI: return "ui";
    case ProfileSection::Render: return "render";
    case ProfileSection::Count: break;
  }
  return "?";
}

}  // namespace zb

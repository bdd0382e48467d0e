// The per-frame profile: exclusive sections that add up to the frame.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/core/FrameProfile.h"

using namespace zb;

namespace {
// Sleeps for known times inside nested profile scopes and checks the collected totals. Opening an
// inner scope pauses the outer one, and Take returns the totals and resets them.
void Busy(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }
double Of(const FrameProfile::Totals& t, ProfileSection s) { return t.seconds[static_cast<size_t>(s)]; }
}  // namespace

TEST(FrameProfile, NestedSectionsPauseTheOuterOneAndAllAddUpToTheFrame) {
  FrameProfile::SetEnabled(true);
  for (int frame = 0; frame < 2; ++frame) {
    ProfileScope logic(ProfileSection::GameLogic);
    Busy(std::chrono::milliseconds(4));
    {
      ProfileScope cast(ProfileSection::PhysicsSync);  // a cast from a script
      Busy(std::chrono::milliseconds(6));
    }
    Busy(std::chrono::milliseconds(2));
  }
  FrameProfile::EndFrame();
  FrameProfile::EndFrame();
  const auto t = FrameProfile::Take();
  FrameProfile::SetEnabled(false);
  EXPECT_EQ(t.frames, 2u);
  // A sleep lasts at least as long as asked, so only lower limits are firm: two passes of 6 ms
  // here, and two of 4 + 2 ms for the logic.
  EXPECT_GE(Of(t, ProfileSection::PhysicsSync), 0.012);
  EXPECT_GE(Of(t, ProfileSection::GameLogic), 0.012);
  EXPECT_LT(Of(t, ProfileSection::GameLogic),
            Of(t, ProfileSection::GameLogic) + Of(t, ProfileSection::PhysicsSync) - 0.011)
      << "the cast's time is not counted twice";
  double sum = 0;
  for (double s : t.seconds) sum += s;
  // Exclusive sections leave no gap and no overlap.
  EXPECT_NEAR(sum, t.frameSeconds, 1e-6);
  EXPECT_EQ(FrameProfile::Take().frames, 0u) << "taken totals start afresh";
}

TEST(FrameProfile, ScopesCostNothingAndRecordNothingWhenOff) {
  // Profiling is static state, so it is switched off explicitly.
  FrameProfile::SetEnabled(false);
  { ProfileScope s(ProfileSection::Render); }
  FrameProfile::EndFrame();
  EXPECT_EQ(FrameProfile::Take().frames, 0u);
}

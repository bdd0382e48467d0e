// The stream send timer keeps its average rate at any frame time, spaces
// sends evenly, and after a stall sends once instead of catching up.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "net/SendTimer.h"

namespace zb::net {
namespace {

struct RateCase {
  const char* name;
  double frame;  ///< seconds per frame
};

class SendRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(SendRate, TenASecondOnAverageEvenlySpaced) {
  const double frame = GetParam().frame;
  SendTimer timer;
  int sends = 0;
  double last = -1, widest = 0;
  // Rounded to whole frames: 1/30 s gives 600 frames, 0.07 s gives 286, the last of them at 19.95
  // s.
  const int frames = static_cast<int>(std::lround(20.0 / frame));
  for (int i = 0; i < frames; ++i) {
    const double now = i * frame;
    if (!timer.Due(now, 10)) continue;
    ++sends;
    // The start value of -1 means nothing was sent yet, so the first send opens no gap.
    if (last >= 0) widest = std::max(widest, now - last);
    last = now;
  }
  EXPECT_NEAR(sends, 200, 1) << "20 s at 10 Hz";
  // A send can only fall on a frame. At 70 ms frames the gaps are multiples of 0.07 s, so 0.14 s
  // passes under the limit of 0.17 s and 0.21 s does not.
  EXPECT_LE(widest, 0.1 + frame + 1e-9) << "no gap longer than an interval and a frame";
}

INSTANTIATE_TEST_SUITE_P(FrameTimes, SendRate,
                         ::testing::Values(RateCase{"Fps30", 1.0 / 30}, RateCase{"Fps50", 1.0 / 50},
                                           RateCase{"Fps60", 1.0 / 60}, RateCase{"Fps144", 1.0 / 144},
                                           RateCase{"Frame70ms", 0.07}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SendTimer, AfterAStallItSendsOnceAndCarriesOnFromThere) {
  SendTimer timer;
  EXPECT_TRUE(timer.Due(0.0, 10)) << "the first call sends";
  EXPECT_FALSE(timer.Due(0.05, 10));
  EXPECT_TRUE(timer.Due(0.1, 10));
  // Fourteen intervals have passed since 0.1 s, yet only one send follows. The next is counted
  // from 1.5 s, which makes 1.59 s too early and 1.6 s due.
  EXPECT_TRUE(timer.Due(1.5, 10)) << "after a stall";
  EXPECT_FALSE(timer.Due(1.52, 10)) << "no burst to catch up";
  EXPECT_FALSE(timer.Due(1.59, 10));
  EXPECT_TRUE(timer.Due(1.6, 10));
}

}  // namespace
}  // namespace zb::net

// The two-player meeting through the real menus (password join, chat both
// ways, kick, back and in again) on a bad network: both games run with the
// lossy-UDP module preloaded, which drops a fifth of what arrives, fails a
// fifth of the sends, or cuts everything for 10 s. Every round must pass.
// ZB_SOAK_ROUNDS sets the rounds per kind of loss (default 1; run 10 for a
// real soak).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "MenuMeeting.h"

using namespace zb::e2e;

namespace {

struct Loss {
  const char* name;
  std::vector<std::string> env;  ///< what the module reads
};

void PrintTo(const Loss& loss, std::ostream* os) { *os << loss.name; }

class MenuFlowsOnABadNetwork : public MenuGames, public ::testing::WithParamInterface<Loss> {};

int Rounds() {
  const char* v = std::getenv("ZB_SOAK_ROUNDS");
  const int n = v ? std::atoi(v) : 1;
  return n > 0 ? std::min(n, 50) : 1;
}

}  // namespace

TEST_P(MenuFlowsOnABadNetwork, EveryRoundMeetsChatsKicksAndComesBack) {
  const fs::path base = dir;
  const int rounds = Rounds();
  // Resends and connect retries take their time: more frames and patience
  // than on a clean loopback, still bounded.
  frames = 6000;
  commandTimeout = 40;
  waitSeconds = 120;
  for (int round = 1; round <= rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + " of " + std::to_string(rounds));
    dir = base / ("round" + std::to_string(round));
    fs::create_directories(dir);
    gameEnv = GetParam().env;
    gameEnv.insert(gameEnv.end(), {std::string("LD_PRELOAD=") + ZB_LOSSY_UDP_MODULE,
                                   "ZB_LOSS_SEED=" + std::to_string(round), "ZB_LOSS_REPORT=1",
                                   // The sanitizer runtime wants to come first; the module is not instrumented.
                                   "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"});
    MeetChatKickAndReturn();
    StopServer();
    for (const char* who : {"anna", "ben"}) {
      const std::string log = ReadText(dir / (std::string(who) + ".log"));
      const size_t at = log.find("lossy-udp: ");
      ASSERT_NE(at, std::string::npos) << who << "'s game ran without the lossy network";
      EXPECT_EQ(
          log.find(std::string(GetParam().name) == "SendsFail" ? " 0 sends failed" : "lossy-udp: 0 datagrams", at),
          std::string::npos)
          << who << " lost nothing: " << log.substr(at, 80);
    }
    if (HasFailure()) break;
  }
  dir = base;
}

INSTANTIATE_TEST_SUITE_P(
    Loss, MenuFlowsOnABadNetwork,
    ::testing::Values(Loss{"IncomingDropped", {"ZB_LOSS_RECV=0.2"}}, Loss{"SendsFail", {"ZB_FAIL_SEND=0.2"}},
                      // 10 s of nothing either way, from 6 s after each game's
                      // first datagram: in the menus or the level, mid-flow.
                      Loss{"TenSecondBlackout", {"ZB_BLACKOUT_AT_MS=6000", "ZB_BLACKOUT_MS=10000"}}),
    [](const ::testing::TestParamInfo<Loss>& info) { return std::string(info.param.name); });

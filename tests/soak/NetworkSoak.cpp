// The room service over a bad network: every datagram this process receives
// is dropped at 20 %, or every send fails with EPERM at 20 %, or nothing gets
// through for 10 s (LossyUdp.cpp sits under ENet's socket calls). Each round
// runs the flows of the game's menus through real RoomClients and a real
// server: a locked room, a wrong and a right password, chat both ways, a
// kick, back in again. Every reliable line must arrive, and no connection may
// end except by the kick. Bounded: ten rounds per mode, each with a deadline.

#include "LossyUdp.h"
#include "tests/server/LoopbackHarness.h"

#include <cstdlib>

using namespace zb;
using namespace zb::net;
using zb::test::LoopbackHarness;
using zb::test::TestClient;

namespace {

const std::string kHash = "5F4DCC3B5AA765D61D8327DEB882CF99";
constexpr int kWaitMs = 20000;

/// How many rounds: 10, or ZB_SOAK_ROUNDS for a longer run.
int Rounds() {
  const char* v = std::getenv("ZB_SOAK_ROUNDS");
  return v && std::atoi(v) > 0 ? std::atoi(v) : 10;
}

void Configure(server::ServerConfig& c) {
  // The budgets are the hardening tests' business; here every round comes
  // from this one machine, faster than a person.
  c.Limits.MaxPasswordDelayMs = 0;
  c.Limits.PasswordGuessBurst = 1000;
  c.Limits.RoomPasswordGuessBurst = 1000;
  c.Limits.AddressRoomCreateBurst = 1000;
  c.Limits.RoomCreateBurst = 1000;
}

/// Chat lines as the game sends them: code 0, an array with the line, to all.
Value Line(const std::string& text) { return Value(ObjectArray{Value(text)}); }

std::size_t LinesSeen(const TestClient& c, const std::string& text) {
  std::size_t n = 0;
  for (const auto* e : c.All<EvCustomEvent>()) {
    const auto* arr = e->Content.TryGet<ObjectArray>();
    if (arr && !arr->empty() && (*arr)[0] == Value(text)) ++n;
  }
  return n;
}

std::size_t UnexpectedDisconnects(const TestClient& c) {
  std::size_t n = 0;
  for (const auto* d : c.All<EvDisconnected>())
    n += !(d->Cause == DisconnectCause::DisconnectByServer && d->ServerReason == DisconnectReason::Kicked) &&
         d->Cause != DisconnectCause::DisconnectByClient;
  return n;
}

TestClient& ConnectSlowly(LoopbackHarness& h, const std::string& nick) {
  h.Clients.push_back(std::make_unique<TestClient>());
  TestClient& c = *h.Clients.back();
  EXPECT_TRUE(c.Client.Connect("127.0.0.1", h.Port(), nick));
  EXPECT_TRUE(h.PumpUntil([&] { return c.Client.IsConnected(); }, kWaitMs)) << nick << " did not connect";
  return c;
}

bool JoinWith(LoopbackHarness& h, TestClient& c, const std::string& room, const std::string& hash) {
  const std::size_t joined = c.Count<EvRoomJoined>(), errors = c.Count<EvError>();
  if (!c.Client.JoinRoom(room, hash)) return false;
  h.PumpUntil([&] { return c.Count<EvRoomJoined>() > joined || c.Count<EvError>() > errors; }, kWaitMs);
  return c.Count<EvRoomJoined>() > joined;
}

/// One pass through the menus' flows; false (with failures recorded) when any step did not happen.
void OneRound(int round) {
  SCOPED_TRACE("round " + std::to_string(round));
  LoopbackHarness h(Configure);
  TestClient& anna = ConnectSlowly(h, "Anna");
  TestClient& ben = ConnectSlowly(h, "Ben");
  ASSERT_TRUE(anna.Client.IsConnected() && ben.Client.IsConnected());

  CreateRoomRequest r;
  r.Properties.Set(std::string("name"), Value("Room " + std::to_string(round)));
  r.LobbyProperties = {"name", "pw"};
  r.MaxPlayers = 8;
  r.PasswordHash = kHash;
  ASSERT_TRUE(anna.Client.CreateRoom(r));
  ASSERT_TRUE(h.PumpUntil([&] { return anna.Client.InRoom(); }, kWaitMs));
  const std::string room = anna.Client.Room().Id;

  ASSERT_TRUE(ben.Client.JoinLobby());
  EXPECT_FALSE(JoinWith(h, ben, room, "00000000000000000000000000000000"));
  ASSERT_NE(ben.LastError(), nullptr);
  EXPECT_EQ(ben.LastError()->Code, ErrorCode::WrongPassword);
  ASSERT_TRUE(JoinWith(h, ben, room, kHash));

  // Chat both ways, paced like people (and inside the server's chat budget).
  std::vector<std::string> lines;
  for (int i = 0; i < 5; ++i) {
    for (TestClient* who : {&anna, &ben}) {
      lines.push_back(who->Client.Nickname() + " " + std::to_string(round) + "." + std::to_string(i));
      ASSERT_TRUE(who->Client.RaiseEvent(0, Line(lines.back()), EventReceivers::All, true));
    }
    h.PumpFor(300);
  }
  const bool allArrived = h.PumpUntil(
      [&] {
        for (const auto& l : lines)
          if (LinesSeen(anna, l) != 1 || LinesSeen(ben, l) != 1) return false;
        return true;
      },
      kWaitMs);
  EXPECT_TRUE(allArrived) << "a reliable chat line was lost";

  // Anna kicks Ben; Ben comes back and joins again.
  ASSERT_TRUE(anna.Client.Kick(ben.Client.LocalActor()));
  ASSERT_TRUE(h.PumpUntil([&] { return ben.Count<EvDisconnected>() == 1; }, kWaitMs));
  EXPECT_EQ(ben.Last<EvDisconnected>()->ServerReason, DisconnectReason::Kicked);
  ASSERT_TRUE(ben.Client.Connect("127.0.0.1", h.Port(), "Ben"));
  ASSERT_TRUE(h.PumpUntil([&] { return ben.Client.IsConnected(); }, kWaitMs));
  ASSERT_TRUE(JoinWith(h, ben, room, kHash));
  const std::string back = "Ben is back " + std::to_string(round);
  ASSERT_TRUE(ben.Client.RaiseEvent(0, Line(back), EventReceivers::All, true));
  EXPECT_TRUE(h.PumpUntil([&] { return LinesSeen(anna, back) == 1; }, kWaitMs));

  EXPECT_EQ(UnexpectedDisconnects(anna), 0u);
  EXPECT_EQ(UnexpectedDisconnects(ben), 0u);
}

class NetworkSoak : public ::testing::Test {
 protected:
  void TearDown() override { soak::SetLoss(0, 0); }
};

}  // namespace

TEST_F(NetworkSoak, TwentyPercentOfIncomingDatagramsLost) {
  soak::SetLoss(0.2, 0);
  const uint64_t before = soak::DroppedDatagrams();
  for (int round = 0; round < Rounds() && !HasFatalFailure(); ++round) OneRound(round);
  EXPECT_GT(soak::DroppedDatagrams(), before);
}

TEST_F(NetworkSoak, TwentyPercentOfSendsFailWithEperm) {
  soak::SetLoss(0, 0.2);
  const uint64_t before = soak::FailedSends();
  for (int round = 0; round < Rounds() && !HasFatalFailure(); ++round) OneRound(round);
  EXPECT_GT(soak::FailedSends(), before);
}

TEST_F(NetworkSoak, TenSecondBlackoutIsRiddenOut) {
  LoopbackHarness h(Configure);
  TestClient& anna = ConnectSlowly(h, "Anna");
  TestClient& ben = ConnectSlowly(h, "Ben");
  const std::string room = h.CreateRoom(anna, 8, kHash);
  ASSERT_TRUE(JoinWith(h, ben, room, kHash));

  soak::StartBlackout(10000);
  // Said in the dark: it arrives once the network is back.
  ASSERT_TRUE(ben.Client.RaiseEvent(0, Line("anyone there?"), EventReceivers::All, true));
  h.PumpUntil([] { return !soak::InBlackout(); }, 11000);
  EXPECT_EQ(LinesSeen(anna, "anyone there?"), 0u) << "nothing got through the blackout";
  // Heard from within a couple of seconds, not after a doubled resend wait.
  EXPECT_TRUE(h.PumpUntil([&] { return LinesSeen(anna, "anyone there?") == 1; }, 3000));
  EXPECT_EQ(anna.Count<EvDisconnected>(), 0u);
  EXPECT_EQ(ben.Count<EvDisconnected>(), 0u);
  EXPECT_EQ(h.Srv->PeerCount(), 2u);
  ASSERT_TRUE(anna.Client.RaiseEvent(0, Line("yes"), EventReceivers::All, true));
  EXPECT_TRUE(h.PumpUntil([&] { return LinesSeen(ben, "yes") == 1; }, 3000));
}

// The consent reports, received by a real HTTP server on loopback: fields,
// their order and values; an unreachable endpoint; frames that keep coming
// while a post is under way.
#include "test_ConsentFixture.h"
#include "test_ConsentHttpServer.h"

#include "game/consent/MenuPolicyHelper.h"

using namespace zb;
using namespace zb::game;
using namespace zb::game::testing;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

class ConsentReportTest : public FrontFixture {
 protected:
  void SetUp() override {
    FrontFixture::SetUp();
    runner = world.CreateGameObject("Runner")->AddComponent<RoutineRunner>();
  }
  /// Frames of `dt` with a short real pause (the post runs on real time) until
  /// the routine ends or `maxFrames` pass. Returns the frames run.
  int RunUntilDone(int maxFrames, float dt = 0.02f) {
    int n = 0;
    while (!runner->done && n < maxFrames) {
      world.Frame(dt);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ++n;
    }
    return n;
  }
  void UseEndpoint(const std::string& url) { Store().SetString(MenuPolicyHelper::InternalConsentEndpoint, url); }

  RoutineRunner* runner = nullptr;
};

TEST_F(ConsentReportTest, AgreementReportPostsTheFormInOrder) {
  LoopbackHttpServer server;
  UseEndpoint(server.Url());
  Clock::SetFixed(Clock::TicksFromCivil(2026, 3, 7, 10));
  MenuPolicyHelper::AgreePolicy();
  runner->Run(MenuPolicyHelper::SendConsentAgreementToServer());
  EXPECT_TRUE(log.Contains("Send"));
  // The routine gives up after ~1 s of frame time; wait for the server meanwhile.
  for (int i = 0; i < 500 && server.RequestCount() == 0; ++i) {
    world.Frame(0.001f);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(server.RequestCount(), 1u);
  HttpRequestRecord r = server.Requests()[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/consent/i.php");
  EXPECT_EQ(r.headers["content-type"], "application/x-www-form-urlencoded");
  EXPECT_EQ(ParseForm(r.body), (Fields{{"p", "Zembrolt"}, {"did", ""}, {"cd", "3/7/2026"}, {"a", "1"}}));
  EXPECT_EQ(r.body, "p=Zembrolt&did=&cd=3%2F7%2F2026&a=1");
}

TEST_F(ConsentReportTest, WithdrawalReportCarriesTheWithdrawalDateAndNoAgreementDate) {
  LoopbackHttpServer server;
  UseEndpoint(server.Url());
  Clock::SetFixed(Clock::TicksFromCivil(2026, 11, 2, 10));
  MenuPolicyHelper::AgreePolicy();
  Clock::SetFixed(Clock::TicksFromCivil(2026, 12, 21, 10));
  MenuPolicyHelper::WithdrawConsent();
  runner->Run(MenuPolicyHelper::SendConsentWithdrawToServer());
  RunUntilDone(1000);
  ASSERT_TRUE(runner->done) << "the withdrawal routine ends when the post ends";
  ASSERT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(ParseForm(server.Requests()[0].body),
            (Fields{{"p", "Zembrolt"}, {"did", ""}, {"wd", "12/21/2026"}, {"a", "0"}}));
}

TEST_F(ConsentReportTest, FramesKeepComingWhileTheServerHoldsItsAnswer) {
  LoopbackHttpServer server(/*holdAnswers=*/true);
  UseEndpoint(server.Url());
  MenuPolicyHelper::WithdrawConsent();
  runner->Run(MenuPolicyHelper::SendConsentWithdrawToServer());
  for (int i = 0; i < 500 && server.RequestCount() == 0; ++i) {
    world.Frame(0.02f);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(server.RequestCount(), 1u);
  int64_t framesBefore = Time::FrameCount();
  Frames(20);  // each returns at once although the answer is held
  EXPECT_EQ(Time::FrameCount(), framesBefore + 20);
  EXPECT_FALSE(runner->done) << "no time limit: it waits for the post";
  server.Release();
  RunUntilDone(1000);
  EXPECT_TRUE(runner->done);
}

TEST_F(ConsentReportTest, UnreachableEndpoint) {
  UseEndpoint("http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/consent/i.php");
  // Agreement: ends within about one second of frame time, whatever the post does.
  MenuPolicyHelper::AgreePolicy();
  runner->Run(MenuPolicyHelper::SendConsentAgreementToServer());
  int frames = RunUntilDone(200, 0.1f);
  EXPECT_TRUE(runner->done);
  EXPECT_LE(frames, 11);

  // Withdrawal: ends when the post fails (refused at once on loopback).
  MenuPolicyHelper::WithdrawConsent();
  runner->Run(MenuPolicyHelper::SendConsentWithdrawToServer());
  RunUntilDone(1000);
  EXPECT_TRUE(runner->done);
  EXPECT_EQ(HttpClient::ActiveCount(), 0u);
}

TEST_F(ConsentReportTest, AgreementRoutineGivesUpAfterOneSecondOfFrameTime) {
  LoopbackHttpServer server(/*holdAnswers=*/true);
  UseEndpoint(server.Url());
  world.Frame(0.25f);  // the routine's first step uses the last frame's duration
  runner->Run(MenuPolicyHelper::SendConsentAgreementToServer());
  int frames = RunUntilDone(100, 0.25f);
  EXPECT_TRUE(runner->done);
  // 1 s at 0.25 s per frame; the first step may see no earlier frame's duration.
  EXPECT_GE(frames, 4);
  EXPECT_LE(frames, 5);
  server.Release();
}

TEST_F(ConsentReportTest, OnlyWebLinksArePosted) {
  UseEndpoint("file:///etc/passwd");
  runner->Run(MenuPolicyHelper::SendConsentWithdrawToServer());
  RunUntilDone(10);
  EXPECT_TRUE(runner->done);
  EXPECT_TRUE(log.Contains("not an http(s) link", LogLevel::Error));
}

TEST(HttpClientTest, FormEncoding) {
  EXPECT_EQ(HttpClient::EncodeForm({{"a b", "x&y=z"}, {"e", ""}, {"u", "ü/~"}}), "a+b=x%26y%3Dz&e=&u=%C3%BC%2F~");
  EXPECT_TRUE(HttpClient::IsAllowedUrl("https://x.example/consent/i.php"));
  EXPECT_FALSE(HttpClient::IsAllowedUrl("ftp://x.example/"));
  EXPECT_FALSE(HttpClient::IsAllowedUrl("http://x.example/a b"));
  EXPECT_FALSE(HttpClient::IsAllowedUrl("http://"));
}

}  // namespace

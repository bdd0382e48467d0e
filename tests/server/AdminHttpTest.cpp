// The loopback admin endpoint answers /healthz and /metrics from the poll loop.

#include "tests/server/LoopbackHarness.h"

#include "server/AdminHttp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

using namespace zb;
using zb::test::LoopbackHarness;

namespace {

/// Sends one request and polls both ends until the server closes the socket.
std::string Fetch(server::AdminHttp& admin, LoopbackHarness& h, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(admin.Port());
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(send(fd, request.data(), request.size(), 0), ssize_t(request.size()));
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
  std::string reply;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < deadline) {
    admin.Poll();
    h.PumpOnce();
    char buf[4096];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n > 0)
      reply.append(buf, std::size_t(n));
    else if (n == 0)
      break;
    else if (errno != EAGAIN && errno != EWOULDBLOCK)
      break;
  }
  close(fd);
  return reply;
}

}  // namespace

TEST(AdminHttp, HealthAndMetrics) {
  LoopbackHarness h;
  server::AdminHttp admin;
  ASSERT_TRUE(admin.Start(0, [&](const std::string& path) {
    server::AdminResponse r;
    if (path == "/healthz")
      r.Body = "ok\n";
    else if (path == "/metrics")
      r.Body = h.Srv->MetricsText();
    else
      r = {404, "text/plain", "not found\n"};
    return r;
  })) << admin.Error();
  ASSERT_NE(admin.Port(), 0);

  auto& a = h.Connect("A");
  h.CreateRoom(a);

  const std::string health = Fetch(admin, h, "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(health.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << health;
  EXPECT_NE(health.find("\r\n\r\nok\n"), std::string::npos);

  const std::string metrics = Fetch(admin, h, "GET /metrics HTTP/1.0\r\n\r\n");
  EXPECT_NE(metrics.find("zembrolt_rooms 1\n"), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("zembrolt_players 1\n"), std::string::npos);
  // Benchmarks read the server's CPU time here.
  const std::string cpuKey = "\nprocess_cpu_seconds_total ";
  const size_t cpu = metrics.find(cpuKey);
  ASSERT_NE(cpu, std::string::npos);
  EXPECT_GT(std::strtod(metrics.c_str() + cpu + cpuKey.size(), nullptr), 0.0);
  // The one client is counted under the transport the harness runs on.
  const bool ws = h.Link != net::LinkKind::Enet;
  EXPECT_NE(metrics.find(std::string("zembrolt_connections_by_transport{transport=\"enet\"} ") + (ws ? "0" : "1")),
            std::string::npos);
  EXPECT_NE(metrics.find(std::string("zembrolt_connections_by_transport{transport=\"websocket\"} ") + (ws ? "1" : "0")),
            std::string::npos);
  EXPECT_NE(metrics.find(std::string("zembrolt_websocket_connects_total ") + (ws ? "1" : "0")), std::string::npos);
  EXPECT_NE(metrics.find("zembrolt_messages_in_per_second "), std::string::npos);
  EXPECT_NE(metrics.find("zembrolt_bytes_out_per_second "), std::string::npos);
  EXPECT_NE(metrics.find("zembrolt_drops_total{reason=\"not_owner\"}"), std::string::npos);
  EXPECT_NE(metrics.find("zembrolt_drops_total{reason=\"rate_limited\"} 0"), std::string::npos);

  EXPECT_EQ(Fetch(admin, h, "GET /other HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 404", 0), 0u);
  EXPECT_EQ(Fetch(admin, h, "POST /metrics HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 405", 0), 0u);
  EXPECT_EQ(Fetch(admin, h, "garbage\r\n\r\n").rfind("HTTP/1.0 400", 0), 0u);
}

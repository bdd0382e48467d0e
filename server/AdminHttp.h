#pragma once
// A tiny HTTP/1.0 endpoint for operators, bound to loopback only: GET
// /healthz and GET /metrics. Polled from the server's own loop with
// non-blocking sockets, so a slow or idle client never stalls the relay.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <poll.h>

namespace zb::server {

struct AdminResponse {
  int Status = 200;
  std::string ContentType = "text/plain; charset=utf-8";
  std::string Body;
};

class AdminHttp {
 public:
  using Handler = std::function<AdminResponse(const std::string& path)>;

  AdminHttp() = default;
  ~AdminHttp();
  AdminHttp(const AdminHttp&) = delete;
  AdminHttp& operator=(const AdminHttp&) = delete;

  /// Listens on 127.0.0.1:port (0 picks a free port). False with Error() set on failure.
  bool Start(uint16_t port, Handler handler);
  uint16_t Port() const { return m_port; }
  const std::string& Error() const { return m_error; }
  /// Accepts, reads and answers whatever is ready; never waits.
  void Poll();
  /// The descriptors Poll() would act on, with the events it waits for,
  /// for the server's one wait (replaces `fds`' contents).
  void WaitFds(std::vector<pollfd>& fds) const;
  void Stop();

 private:
  struct Connection {
    int Fd = -1;
    std::string In;
    std::string Out;
    std::size_t Sent = 0;
    uint64_t StartMs = 0;
  };
  void Answer(Connection& c);

  int m_listenFd = -1;
  uint16_t m_port = 0;
  std::string m_error;
  Handler m_handler;
  std::vector<Connection> m_connections;
};

}  // namespace zb::server

#pragma once
// Local play with no set-up: when the configured room server is this machine
// and nothing serves its port yet, the game runs the server in-process.

#include <cstdint>
#include <memory>
#include <string>

namespace zb {
class World;
}
namespace zb::server {
class Server;
}

namespace zb::app {

class EmbeddedServer {
 public:
  explicit EmbeddedServer(World& world);
  ~EmbeddedServer();

  /// Starts the server on host:port when the host is a loopback address and
  /// the port is free (so no other server listens there). True when running.
  bool EnsureFor(const std::string& host, uint16_t port);
  bool Running() const;
  static bool IsLoopback(const std::string& host);

 private:
  // The browser build runs no server and leaves these unused.
  [[maybe_unused]] World& m_world;
  std::unique_ptr<server::Server> m_server;
  [[maybe_unused]] int m_hook = 0;
};

}  // namespace zb::app

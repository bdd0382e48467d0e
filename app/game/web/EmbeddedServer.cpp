// A browser page cannot listen for players: the web game never hosts a room
// server itself and always meets others on a dedicated one.
#include "app/game/EmbeddedServer.h"

#include "engine/core/Log.h"

namespace zb::server {
class Server {};
}  // namespace zb::server

namespace zb::app {

EmbeddedServer::EmbeddedServer(World& world) : m_world(world) {}

EmbeddedServer::~EmbeddedServer() = default;

bool EmbeddedServer::IsLoopback(const std::string& host) { return host == "localhost" || host.rfind("127.", 0) == 0; }

bool EmbeddedServer::EnsureFor(const std::string& host, uint16_t port) {
  if (IsLoopback(host))
    Log::Info("A browser cannot run a room server; {}:{} must be served by zembrolt-server.", host, port);
  return false;
}

bool EmbeddedServer::Running() const { return false; }

}  // namespace zb::app

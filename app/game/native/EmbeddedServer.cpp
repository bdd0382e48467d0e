#include "app/game/EmbeddedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "server/Server.h"

namespace zb::app {

EmbeddedServer::EmbeddedServer(World& world) : m_world(world) {}

EmbeddedServer::~EmbeddedServer() {
  if (m_hook && World::IsLive(&m_world)) m_world.RemoveHook(m_hook);
  if (m_server) m_server->Shutdown();
}

bool EmbeddedServer::IsLoopback(const std::string& host) { return host == "localhost" || host.rfind("127.", 0) == 0; }

namespace {

/// True when a UDP socket can take 127.0.0.1:port exclusively, i.e. no room
/// server (embedded or dedicated) listens there. ENet binds with
/// SO_REUSEADDR, so a second ENet host would share the port silently; a plain
/// bind without it is refused while any socket holds the port.
bool PortIsFree(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return free;
}

}  // namespace

bool EmbeddedServer::Running() const { return m_server && m_server->Running(); }

bool EmbeddedServer::EnsureFor(const std::string& host, uint16_t port) {
  if (Running()) return true;
  if (!IsLoopback(host)) return false;
  if (!PortIsFree(port)) return false;  // someone serves this machine already
  server::ServerConfig cfg;
  cfg.BindAddress = "127.0.0.1";
  cfg.Port = port;
  cfg.ServerName = "zembrolt (embedded)";
  cfg.DrainTimeoutMs = 200;
  auto srv = std::make_unique<server::Server>(cfg);
  // A taken port means another copy of the game or a dedicated server is
  // already there: connect to it instead.
  if (!srv->Start()) return false;
  Log::Info("Started an embedded room server on 127.0.0.1:{}", srv->Port());
  m_server = std::move(srv);
  // Serviced before the client in the same phase.
  m_hook = m_world.AddHook(
      FramePhase::NetworkReceive, [this] { m_server->Service(0); }, -10);
  return true;
}

}  // namespace zb::app

#pragma once
// The room server on an ENet host: one thread, driven by Service(). The game
// embeds it for local play, zembrolt-server runs it for hosting, tests run it
// on an ephemeral loopback port.

#include "net/protocol/Messages.h"
#include "server/ServerConfig.h"
#include "server/ServerMetrics.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <poll.h>

struct _ENetHost;

namespace zb::server {

class ServerCore;
class WebSocketListener;
class RoomDirectory;
struct DirectoryUpdate;

/// Rates over the last full second, for /metrics.
struct ServerRates {
  double MessagesInPerSecond = 0.0;
  double BytesInPerSecond = 0.0;
  double MessagesOutPerSecond = 0.0;
  double BytesOutPerSecond = 0.0;
};

class Server {
 public:
  explicit Server(ServerConfig config);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  /// Binds the host. False (and a logged reason in Error()) when the address
  /// cannot be used or the port is taken.
  bool Start();
  /// The bound UDP port (the real one when the config asked for 0).
  uint16_t Port() const { return m_port; }
  /// The bound WebSocket TCP port; 0 when the listener is off.
  uint16_t WebSocketPort() const;
  const std::string& Error() const { return m_error; }
  bool Running() const { return m_host != nullptr; }

  /// Sleeps until a datagram arrives, one of `extra` is ready, NextWakeMs()
  /// comes or timeoutMs passes (whichever is first; a signal also ends the
  /// wait), then runs one pass: takes in everything that arrived, relays the
  /// stream entries it brought (one coalesced datagram per recipient, at the
  /// default SendTickMs 0), sends lobby changes when due and flushes. The
  /// revents of `extra` are filled in for the caller.
  void Service(uint32_t timeoutMs, std::span<pollfd> extra = {});

  /// The UDP socket the server reads, for an outer loop that waits itself
  /// (then it calls Service(0) when the socket is readable or NextWakeMs()
  /// has come).
  int SocketFd() const;
  /// Monotonic ms (MonotonicMs()) by which Service must run even if nothing
  /// arrives: the tick (room list, housekeeping; streams too when SendTickMs
  /// is set) while peers are connected, the drain deadline. UINT64_MAX when idle.
  uint64_t NextWakeMs() const;

  /// Graceful stop: tells every client the server is shutting down, waits
  /// (servicing) up to DrainTimeoutMs for them to close, then resets the rest.
  void Shutdown();
  /// The same without blocking: keep calling Service() until !Running().
  void BeginShutdown();
  bool ShuttingDown() const { return m_shuttingDown; }

  const ServerMetrics& Metrics() const { return m_metrics; }
  ServerRates Rates() const { return m_rates; }
  std::size_t RoomCount() const;
  std::size_t PlayerCount() const;         ///< actors in rooms
  std::size_t PeerCount() const;           ///< connections, in rooms or not
  std::size_t WebSocketPeerCount() const;  ///< of which over WebSocket
  const ServerCore& Core() const { return *m_core; }
  const ServerConfig& Config() const { return m_config; }
  /// Prometheus text exposition of the gauges, rates and counters.
  std::string MetricsText() const;
  /// The link to the cluster's room directory; null when the server runs alone.
  const RoomDirectory* Directory() const { return m_directory.get(); }

 private:
  class Transport;
  /// Takes in what the socket holds; false when nothing was there.
  bool HandleEvents();
  /// True when datagrams wait on the game socket (a poll that does not sleep).
  bool SocketReadable() const;
  void Pass();
  void UpdateRates(uint64_t nowMs);
  void FinishShutdown();
  /// Joins the cluster of config.Cluster; false (with m_error) when its settings are unusable.
  bool StartDirectory();
  void TakeDirectoryUpdates(uint64_t nowMs);
  void AppendMetricsOfDirectory(std::string& out) const;
  std::size_t ConnectionCount() const;  ///< ENet and WebSocket peers
  net::DisconnectReason Admission() const;

  ServerConfig m_config;
  ServerMetrics m_metrics;
  std::unique_ptr<Transport> m_transport;
  std::unique_ptr<ServerCore> m_core;
  std::unique_ptr<WebSocketListener> m_ws;  ///< after m_core: goes first, while the core still listens
  ::_ENetHost* m_host = nullptr;
  uint16_t m_port = 0;
  std::string m_error;
  uint32_t m_nextPeerId = 1;
  uint64_t m_nextResendCapMs = 0;  ///< next walk over the peers' packets in flight (resend interval cap)
  uint64_t m_serviceErrors = 0;
  uint64_t m_nextServiceErrorLogMs = 0;
  uint64_t m_nextTickMs = 0;  ///< room list, housekeeping and rules (and streams when SendTickMs > 0)
  uint64_t m_rateWindowStartMs = 0;
  ServerMetrics m_rateWindowStart;
  ServerRates m_rates;
  bool m_shuttingDown = false;
  uint64_t m_shutdownDeadlineMs = 0;
  std::unique_ptr<RoomDirectory> m_directory;  ///< its thread only talks to Redis
  std::vector<DirectoryUpdate> m_directoryUpdates;
  std::vector<pollfd> m_waitFds;  ///< the caller's descriptors and the directory's, for the one wait
  uint64_t m_nextLoadReportMs = 0;
};

/// Milliseconds of a monotonic clock.
uint64_t MonotonicMs();

}  // namespace zb::server

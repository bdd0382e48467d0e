/*
 * Drives the room server from the caller's thread: Service sleeps in one wait over the sockets,
 * then Pass does whatever is due. ENet events become calls into ServerCore, and what the core
 * sends comes back through Transport, which picks ENet or the WebSocket listener by peer id. A
 * non-null m_host means the server is running; Start sets it and FinishShutdown clears it.
 * Shutting down is spread over ordinary Service calls, which go on until the connections are gone
 * or the deadline has passed.
 */
#include "server/Server.h"

#include "net/transport/EnetTuning.h"
#include "server/ServerCore.h"
#include "server/WebSocketListener.h"
#include "server/directory/RoomDirectory.h"

#include <enet/enet.h>
#include <poll.h>
#include <spdlog/spdlog.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <unordered_map>

namespace zb::server {

uint64_t MonotonicMs() {
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace {

/// Largest packet ENet takes or sends. Incoming operations are held to
/// Codec.MaxMessageBytes by the core; this leaves room for the server's own
/// larger messages (a full room's state) while staying far below ENet's 32 MB.
constexpr std::size_t kEnetMaxPacketBytes = 256 * 1024;
constexpr std::size_t kSpareSlots = 4;
/// Room-list changes, rule timers and ENet's own housekeeping (pings,
/// resends, time-outs) while peers are connected; also the stream tick's
/// stand-in for the room list when SendTickMs is 0.
constexpr uint64_t kTickMs = 20;

uint64_t TickMsOf(const ServerConfig& c) { return c.SendTickMs > 0 ? c.SendTickMs : kTickMs; }
/// Events taken in one pass before its streams are flushed: bounds the
/// latency a flood adds to the entries that came first.
constexpr int kMaxEventsPerPass = 2048;

// The static makes ENet initialise once per process however many servers start; a failure is
// remembered too, so later calls do not try again.
bool InitEnetOnce() {
  static const bool ok = enet_initialize() == 0;
  return ok;
}

std::string AddressText(const ENetAddress& a) {
  char ip[64] = "?";
  enet_address_get_host_ip(&a, ip, sizeof ip);
  return std::string(ip) + ":" + std::to_string(a.port);
}

}  // namespace

// Sends the core's output to the right transport. Both transports draw their peer ids from
// m_nextPeerId, so an id that is not in Peers can be passed to the WebSocket listener without any
// further check of its kind.
class Server::Transport final : public ServerTransport {
 public:
  std::unordered_map<PeerId, ENetPeer*> Peers;
  WebSocketListener* Ws = nullptr;
  bool Queued = false;  ///< something was handed to ENet since the last flush

  void Send(std::span<const PeerId> to, uint8_t channel, bool reliable, std::span<const uint8_t> bytes) override {
    // Made before the recipients are known to use ENet. If they all turn out to be WebSocket
    // peers, no one references the packet and the check at the end frees it.
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (!packet) return;
    for (PeerId id : to) {
      auto it = Peers.find(id);
      if (it == Peers.end()) {
        if (Ws) Ws->Send(id, reliable, bytes);
        continue;
      }
      Queued = true;
      // A peer that is already closing refuses quietly; a connected
      // one refuses only what breaks its limits, which is worth a line.
      if (enet_peer_send(it->second, channel, packet) != 0 && it->second->state == ENET_PEER_STATE_CONNECTED)
        spdlog::warn("ENet refused a {}-byte packet to peer {}", bytes.size(), id);
    }
    // One packet shared by every recipient; free it if no one took it.
    if (packet->referenceCount == 0) enet_packet_destroy(packet);
  }

  void Disconnect(PeerId peer, net::DisconnectReason reason) override {
    auto it = Peers.find(peer);
    if (it == Peers.end()) {
      if (Ws) Ws->Disconnect(peer, reason);
      return;
    }
    // ENet delivers what is already queued for the peer before it disconnects, and carries the
    // reason as the disconnect data. The entry in Peers stays until HandleEvents takes the
    // disconnect event.
    enet_peer_disconnect_later(it->second, uint32_t(reason));
    Queued = true;
  }
};

Server::Server(ServerConfig config)
    : m_config(std::move(config)),
      m_transport(std::make_unique<Transport>()),
      m_core(std::make_unique<ServerCore>(m_config, *m_transport, m_metrics)) {}

// Connected peers are not told anything here; a polite end needs Shutdown first. Ws is cleared
// before the listener is freed, so Transport does not keep a dangling pointer.
Server::~Server() {
  if (m_directory) m_directory->Stop(true);
  m_transport->Ws = nullptr;
  m_ws.reset();
  if (m_host) enet_host_destroy(m_host);
}

// Counts admitted peers. A latecomer being turned away in a spare ENet slot is not in Peers and so
// does not count.
std::size_t Server::ConnectionCount() const { return m_transport->Peers.size() + (m_ws ? m_ws->PeerCount() : 0); }

// Asked by both transports before they take a peer. Shutdown is tested first, so a server that is
// full and closing gives ServerShutdown as the reason.
net::DisconnectReason Server::Admission() const {
  if (m_shuttingDown) return net::DisconnectReason::ServerShutdown;
  if (ConnectionCount() >= m_config.MaxPeers) return net::DisconnectReason::ServerFull;
  return net::DisconnectReason::None;
}

uint16_t Server::WebSocketPort() const { return m_ws ? m_ws->Port() : 0; }
std::size_t Server::WebSocketPeerCount() const { return m_ws ? m_ws->PeerCount() : 0; }

// Calling it on a running server changes nothing and returns true. Once the host exists, a later
// failure takes down what was already built and sets m_host back to null, so Start can be tried
// again.
bool Server::Start() {
  if (m_host) return true;
  if (!InitEnetOnce()) {
    m_error = "ENet failed to initialise";
    spdlog::error("{}", m_error);
    return false;
  }
  ENetAddress address{};
  if (m_config.BindAddress.empty() || m_config.BindAddress == "0.0.0.0") {
    address.host = ENET_HOST_ANY;
  } else if (enet_address_set_host_ip(&address, m_config.BindAddress.c_str()) != 0) {
    m_error = "bad bind address \"" + m_config.BindAddress + "\" (IPv4 expected)";
    spdlog::error("{}", m_error);
    return false;
  }
  address.port = m_config.Port;
  // A few slots beyond MaxPeers let the server tell a latecomer "full"
  // instead of leaving its connection attempt unanswered.
  const std::size_t slots = std::min<std::size_t>(std::size_t(std::max<uint32_t>(1, m_config.MaxPeers)) + kSpareSlots,
                                                  ENET_PROTOCOL_MAXIMUM_PEER_ID);
  // MaxPeers 100 gives 104 slots. The two zeros leave the bandwidth in both directions unlimited.
  m_host = enet_host_create(&address, slots, net::kChannelCount, 0, 0);
  if (!m_host) {
    m_error = "cannot bind UDP " + m_config.BindAddress + ":" + std::to_string(m_config.Port) +
              " (address in use or not available)";
    spdlog::error("{}", m_error);
    return false;
  }
  // Not below the codec's own limit: with a MaxMessageBytes of 300000, ENet would otherwise refuse
  // at 262144 what the codec still allows.
  m_host->maximumPacketSize = std::max<std::size_t>(kEnetMaxPacketBytes, m_config.Limits.Codec.MaxMessageBytes);
  m_host->maximumWaitingData = m_config.Limits.MaxWaitingDataBytes;
  // Reads back the port the socket really has, which differs from the configured one when that is
  // 0 and the system chose.
  ENetAddress bound{};
  if (enet_socket_get_address(m_host->socket, &bound) == 0)
    m_port = bound.port;
  else
    m_port = m_config.Port;
  if (m_config.WebSocket) {
    // One wait covers both listeners: the WebSocket loop watches ENet's socket.
    m_ws = std::make_unique<WebSocketListener>(
        m_config, *m_core, WebSocketListener::Hooks{[this] { return m_nextPeerId++; }, [this] { return Admission(); }});
    // The listener must be running before it can watch ENet's socket. Without that watch, UDP
    // traffic would not end the one wait that Service leaves to the listener.
    if (!m_ws->Start(m_error) || !m_ws->Watch(int(m_host->socket))) {
      if (m_error.empty()) m_error = "cannot watch the UDP socket from the WebSocket loop";
      spdlog::error("{}", m_error);
      m_ws.reset();
      enet_host_destroy(m_host);
      m_host = nullptr;
      return false;
    }
    m_transport->Ws = m_ws.get();
  }
  // Comes after both listeners because the directory entry announces their ports, which are known
  // only once they are bound.
  if (!m_config.Cluster.Directory.empty() && !StartDirectory()) {
    spdlog::error("{}", m_error);
    m_transport->Ws = nullptr;
    m_ws.reset();
    enet_host_destroy(m_host);
    m_host = nullptr;
    return false;
  }
  const uint64_t now = MonotonicMs();
  m_nextTickMs = now + TickMsOf(m_config);
  m_rateWindowStartMs = now;
  spdlog::info("room server listening on UDP {}:{} (max {} peers)", m_config.BindAddress, m_port, m_config.MaxPeers);
  return true;
}

// Takes waiting ENet events, up to 2048 of them, and passes them to the core. Returns whether the
// first service call brought an event.
bool Server::HandleEvents() {
  ENetEvent ev;
  // A zero time-out never sleeps: the call sends what is due, reads up to 256
  // datagrams and dispatches the first event. The caller has waited. Each
  // service call walks every peer slot twice (4,099 of them on a full
  // server), so the events already read come out through check_events, and
  // the socket is read again only while it holds more.
  int got = enet_host_service(m_host, &ev, 0);
  const bool any = got > 0;
  for (int n = 0; got > 0; ++n) {
    const uint64_t now = MonotonicMs();
    switch (ev.type) {
      case ENET_EVENT_TYPE_CONNECT: {
        // The refused peer's data stays null, which reads back as id 0, so its later events are
        // ignored and the core never hears of it. It holds its slot until the disconnect is done.
        if (Admission() != net::DisconnectReason::None) {
          ev.peer->data = nullptr;
          enet_peer_disconnect(ev.peer, uint32_t(m_shuttingDown ? net::DisconnectReason::ServerShutdown
                                                                : net::DisconnectReason::ServerFull));
          spdlog::info("refused {}: {}", AddressText(ev.peer->address),
                       m_shuttingDown ? "shutting down" : "server full");
          break;
        }
        const PeerId id = m_nextPeerId++;
        // The id itself is stored in the pointer field, so there is nothing to allocate or free
        // per peer.
        ev.peer->data = reinterpret_cast<void*>(uintptr_t(id));
        net::ApplyPeerTimeout(ev.peer, m_config.PeerTimeoutMs);
        net::KeepUnreliableTraffic(ev.peer);
        // Entered before OnConnect, so that whatever the core sends from inside that call already
        // finds the peer.
        m_transport->Peers[id] = ev.peer;
        m_core->OnConnect(id, AddressText(ev.peer->address), now);
        break;
      }
      case ENET_EVENT_TYPE_RECEIVE: {
        const PeerId id = PeerId(reinterpret_cast<uintptr_t>(ev.peer->data));
        if (id != 0)
          m_core->OnReceive(id, ev.channelID, std::span<const uint8_t>(ev.packet->data, ev.packet->dataLength), now);
        // A received packet belongs to the receiver. It is freed after OnReceive, so the span
        // given to the core is good only during that call.
        enet_packet_destroy(ev.packet);
        break;
      }
      case ENET_EVENT_TYPE_DISCONNECT: {
        const PeerId id = PeerId(reinterpret_cast<uintptr_t>(ev.peer->data));
        // The core is told while the entry still exists. If the entry went first, anything the
        // core sent to this id during the call would be passed to the WebSocket listener instead.
        if (id != 0) {
          // A client that closes says so; anything else is a dropped connection.
          m_core->OnDisconnect(id, ev.data == uint32_t(net::DisconnectReason::ClientLeft));
          m_transport->Peers.erase(id);
        }
        ev.peer->data = nullptr;
        break;
      }
      case ENET_EVENT_TYPE_NONE: break;
    }
    // What is left stays queued in ENet for the next pass. Setting got to 0 keeps this early stop
    // from being taken for a socket error below.
    if (n + 1 >= kMaxEventsPerPass) {
      got = 0;
      break;
    }
    got = enet_host_check_events(m_host, &ev);
    if (got == 0 && SocketReadable()) got = enet_host_service(m_host, &ev, 0);
  }
  if (got < 0) {
    // A send the OS refused (EPERM from a packet filter, a full buffer):
    // ENet resends what it could not send. One line per ten seconds.
    ++m_serviceErrors;
    const uint64_t now = MonotonicMs();
    // Errors between two reports are only counted. The first is logged at once, and the next line
    // after that gives the number gathered over ten seconds or more.
    if (now >= m_nextServiceErrorLogMs) {
      spdlog::warn("ENet service error on the server socket ({} since the last report)", m_serviceErrors);
      m_serviceErrors = 0;
      m_nextServiceErrorLogMs = now + 10000;
    }
  }
  return any;
}

int Server::SocketFd() const { return m_host ? int(m_host->socket) : -1; }

// Needs a live m_host. Socket errors count as readable too, so that the service call that follows
// can pick them up.
bool Server::SocketReadable() const {
  pollfd fd{int(m_host->socket), POLLIN, 0};
  return poll(&fd, 1, 0) > 0;
}

// The time at which Service must be awake even if nothing arrives; UINT64_MAX means nothing is
// due. Ticks count only while someone is connected, so an empty server sleeps until housekeeping.
// With a tick due at 1020 and housekeeping at 5000, the result is 1020 with peers and 5000
// without.
uint64_t Server::NextWakeMs() const {
  if (!m_host) return UINT64_MAX;
  uint64_t wake = UINT64_MAX;
  if (ConnectionCount() != 0) wake = m_nextTickMs;
  if (m_shuttingDown) wake = std::min(wake, m_shutdownDeadlineMs);
  return std::min(wake, m_core->NextHousekeepMs());
}

bool Server::StartDirectory() {
  const ClusterConfig& c = m_config.Cluster;
  RoomDirectory::Settings s;
  std::string error;
  if (!ParseDirectoryUrl(c.Directory, s.Address, error)) {
    m_error = error;
    return false;
  }
  if (c.Secret.empty()) {
    m_error = "a cluster node needs the cluster's secret (--cluster-secret-file) to sign join tickets";
    return false;
  }
  s.KeyPrefix = c.KeyPrefix;
  s.Password = c.DirectoryPassword;
  // The entry must outlive at least two renewals, so that one late renewal does not make the node
  // vanish. With RenewMs 5000, a NodeTtlMs of 6000 is raised to 10000.
  s.NodeTtlMs = std::max<uint32_t>(c.NodeTtlMs, 2 * c.RenewMs);
  s.RenewMs = c.RenewMs;
  s.Self.Host = c.PublicHost;
  if (s.Self.Host.empty()) s.Self.Host = m_config.BindAddress == "0.0.0.0" ? "127.0.0.1" : m_config.BindAddress;
  // m_port is the port really bound, so this holds even when the configured port was 0.
  s.Self.Port = c.PublicPort != 0 ? c.PublicPort : m_port;
  s.Self.WebSocketPort = WebSocketPort();
  s.Self.Capacity = c.Capacity;
  m_directory = std::make_unique<RoomDirectory>(s);
  if (!m_directory->Start(error)) {
    m_error = error;
    m_directory.reset();
    return false;
  }
  // The hooks hold a plain pointer, so m_directory must not be reset while the core can still call
  // them. FinishShutdown stops the directory but keeps the object.
  RoomDirectory* directory = m_directory.get();
  m_core->EnableCluster([directory](const net::RoomInfo& info) { directory->PutRoom(info); },
                        [directory](const std::string& id) { directory->ClaimRoomId(id); });
  return true;
}

// News from other nodes is collected by the directory and applied to the core here, so that the
// core's state changes on the thread that calls Service. The node's own load goes the other way,
// at most four times a second.
void Server::TakeDirectoryUpdates(uint64_t nowMs) {
  if (!m_directory) return;
  m_directoryUpdates.clear();
  m_directory->TakeUpdates(m_directoryUpdates);
  for (const auto& u : m_directoryUpdates) m_core->ApplyDirectory(u);
  if (nowMs >= m_nextLoadReportMs) {
    m_directory->SetLoad(uint32_t(m_core->PlayersInRooms()), uint32_t(m_core->RoomCount()));
    m_nextLoadReportMs = nowMs + 250;
  }
}

void Server::Service(uint32_t timeoutMs, std::span<pollfd> callerFds) {
  if (!m_host) return;
  const uint64_t now = MonotonicMs();
  // Sleeps until the caller's time-out or the next due work, whichever is earlier. At now 1000, a
  // time-out of 100 and a tick due at 1015 give a wait of 15 ms; work already overdue gives 0.
  const uint64_t wake = std::min(now + timeoutMs, NextWakeMs());
  // The cap keeps the value within an int, since a uint32_t time-out can exceed it.
  const int waitMs = wake > now ? int(std::min<uint64_t>(wake - now, 60000)) : 0;
  // The directory's descriptor joins the caller's in the one wait, so news
  // from other nodes wakes the loop like a datagram does.
  std::span<pollfd> extra = callerFds;
  if (m_directory) {
    m_waitFds.assign(callerFds.begin(), callerFds.end());
    // Added at the end, so the caller's descriptors keep their positions and their results can be
    // copied back by index.
    m_waitFds.push_back(pollfd{m_directory->WakeFd(), POLLIN, 0});
    extra = m_waitFds;
  }
  // When the wait used the copy in m_waitFds, the results must still reach the caller's array. A
  // destructor does that on both ways out of this function. It copies To.size() entries, which
  // leaves out the directory's own, and does nothing when both spans are the same array.
  struct CopyBack {
    std::span<pollfd> From, To;
    ~CopyBack() {
      if (From.data() != To.data())
        for (std::size_t i = 0; i < To.size(); ++i) To[i].revents = From[i].revents;
    }
  } copyBack{extra, callerFds};
  if (m_ws) {
    // libwebsockets does the one wait: it watches ENet's socket and the
    // caller's descriptors beside its own, and handles WebSocket traffic
    // as it comes.
    m_ws->Service(uint32_t(waitMs), extra);
    Pass();
    return;
  }
  // One wait on the game socket and the caller's descriptors: the server
  // sleeps until there is work instead of waking on a timer.
  constexpr std::size_t kInline = 16;
  pollfd inlineFds[kInline];
  std::vector<pollfd> heapFds;
  pollfd* fds = inlineFds;
  // Up to 15 extra descriptors fit on the stack beside the game socket; a longer list goes to the
  // heap.
  if (extra.size() + 1 > kInline) {
    heapFds.resize(extra.size() + 1);
    fds = heapFds.data();
  }
  fds[0] = pollfd{int(m_host->socket), POLLIN, 0};
  for (std::size_t i = 0; i < extra.size(); ++i) fds[i + 1] = pollfd{extra[i].fd, extra[i].events, 0};
  const int ready = poll(fds, nfds_t(extra.size() + 1), waitMs);
  // After a time-out or a failed poll the results are set to 0, so the caller does not act on
  // events from an earlier wait. The game socket's own result is not looked at: Pass services ENet
  // either way, because resends and time-outs can be due without traffic.
  for (std::size_t i = 0; i < extra.size(); ++i) extra[i].revents = ready > 0 ? fds[i + 1].revents : 0;
  Pass();
}

// One round of work after a wait, and the order matters. Incoming events and directory news come
// first, so that housekeeping, streams and the tick see the newest state. The flush comes after
// them, so that it carries what they queued.
void Server::Pass() {
  HandleEvents();
  // Taken again after the events, because handling many of them can take noticeable time.
  const uint64_t now = MonotonicMs();
  TakeDirectoryUpdates(now);
  m_core->Housekeep(now);
  // Streams go out at the end of the pass that brought them, unless a
  // send tick was asked for; then the tick (below) carries them.
  if (m_config.SendTickMs == 0) m_core->FlushStreams(now);
  if (now >= m_nextTickMs) {
    m_core->Tick(now);
    // A tick that is a little late keeps its rhythm: due at 1000 with a period of 20 and run at
    // 1005, the next is due at 1020. After a long stall the missed ticks are not made up in a
    // burst: run at 1100, the next is due at 1101.
    m_nextTickMs = std::max(m_nextTickMs + TickMsOf(m_config), now + 1);
  }
  // ENet's flush visits every peer, so it runs only when something waits.
  if (m_transport->Queued) {
    m_transport->Queued = false;
    enet_host_flush(m_host);
  }
  // This visits every ENet peer as well, so it is held to ten times a second at most.
  if (now >= m_nextResendCapMs) {
    for (const auto& [id, peer] : m_transport->Peers) net::CapResendInterval(peer);
    m_nextResendCapMs = now + 100;
  }
  UpdateRates(now);
  // Last in the pass, because FinishShutdown destroys the host that the steps above use.
  if (m_shuttingDown && (ConnectionCount() == 0 || now >= m_shutdownDeadlineMs)) FinishShutdown();
}

void Server::UpdateRates(uint64_t nowMs) {
  // Rates cover the time that really passed, which is at least one second: 500 messages in 1250 ms
  // give 400 per second. Until a window is full, the previous rates stay in place.
  const uint64_t elapsed = nowMs - m_rateWindowStartMs;
  if (elapsed < 1000) return;
  const double s = double(elapsed) / 1000.0;
  m_rates.MessagesInPerSecond = double(m_metrics.MessagesIn - m_rateWindowStart.MessagesIn) / s;
  m_rates.BytesInPerSecond = double(m_metrics.BytesIn - m_rateWindowStart.BytesIn) / s;
  m_rates.MessagesOutPerSecond = double(m_metrics.MessagesOut - m_rateWindowStart.MessagesOut) / s;
  m_rates.BytesOutPerSecond = double(m_metrics.BytesOut - m_rateWindowStart.BytesOut) / s;
  m_rateWindowStart = m_metrics;
  m_rateWindowStartMs = nowMs;
}

// Starts the shutdown and returns; later Service calls finish it. A second call does nothing, so
// it cannot push the deadline back.
void Server::BeginShutdown() {
  if (!m_host || m_shuttingDown) return;
  spdlog::info("shutting down: closing {} connections", ConnectionCount());
  m_shuttingDown = true;
  m_shutdownDeadlineMs = MonotonicMs() + m_config.DrainTimeoutMs;
  for (const auto& [id, peer] : m_transport->Peers)
    enet_peer_disconnect_later(peer, uint32_t(net::DisconnectReason::ServerShutdown));
  if (m_ws) m_ws->DisconnectAll(net::DisconnectReason::ServerShutdown);
  // Sends the disconnects now instead of at the next pass. The flush covers everything queued so
  // far, so Queued can be cleared.
  enet_host_flush(m_host);
  m_transport->Queued = false;
}

// Blocks until the server has stopped. Each round waits at most 10 ms, and FinishShutdown ends the
// loop by setting m_host to null. The round limit bounds the waiting at about 1000 s.
void Server::Shutdown() {
  BeginShutdown();
  for (int i = 0; m_host && i < 100000; ++i) Service(10);
}

void Server::FinishShutdown() {
  if (ConnectionCount() != 0) spdlog::info("{} connections did not close in time; dropping them", ConnectionCount());
  if (m_ws) {
    m_ws->DropAll();
    m_transport->Ws = nullptr;
    m_ws.reset();
  }
  // The core is told of each peer that did not close in time, so that it can let go of that peer's
  // state. Transport's Send and Disconnect do not add or remove entries in Peers, so the core may
  // call them during this walk. The host must still exist for that and is destroyed afterwards.
  for (const auto& [id, peer] : m_transport->Peers) {
    m_core->OnDisconnect(id);
    peer->data = nullptr;
  }
  m_transport->Peers.clear();
  enet_host_destroy(m_host);
  m_host = nullptr;
  // Cleared so that a later Start admits peers again.
  m_shuttingDown = false;
  if (m_directory) m_directory->Stop(true);  // a clean leave: the others drop its rooms at once
  spdlog::info("room server stopped");
}

std::size_t Server::RoomCount() const { return m_core->RoomCount(); }
std::size_t Server::PlayerCount() const { return m_core->PlayersInRooms(); }
std::size_t Server::PeerCount() const { return m_core->PeerCount(); }

// Builds the metrics page in the Prometheus text format, where a name's HELP and TYPE lines come
// before its samples. Totals come from m_metrics, and the per-second values are those UpdateRates
// last stored.
std::string Server::MetricsText() const {
  std::string out;
  char line[256];
  auto gauge = [&](const char* name, const char* help, double v) {
    // 17 significant digits keep a double exact, and %g still prints a whole number such as 12
    // without a fraction.
    std::snprintf(line, sizeof line, "# HELP %s %s\n# TYPE %s gauge\n%s %.17g\n", name, help, name, name, v);
    out += line;
  };
  auto counterSeconds = [&](const char* name, const char* help, double v) {
    // Six decimals match the microseconds that getrusage reports.
    std::snprintf(line, sizeof line, "# HELP %s %s\n# TYPE %s counter\n%s %.6f\n", name, help, name, name, v);
    out += line;
  };
  // Takes an integer because a double can no longer hold every whole number above 2^53.
  auto counter = [&](const char* name, const char* help, uint64_t v) {
    std::snprintf(line, sizeof line, "# HELP %s %s\n# TYPE %s counter\n%s %llu\n", name, help, name, name,
                  (unsigned long long)v);
    out += line;
  };
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  // Seconds and microseconds are added up separately: 1 s 250000 us of user time and 0 s 500000 us
  // of system time give 1 + 0.75 = 1.75.
  counterSeconds(
      "process_cpu_seconds_total", "CPU time of the server process (user and system), seconds.",
      double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6);
  gauge("zembrolt_rooms", "Open rooms.", double(RoomCount()));
  gauge("zembrolt_players", "Actors in rooms.", double(PlayerCount()));
  gauge("zembrolt_connections", "Connected peers, in rooms or not.", double(PeerCount()));
  // Two samples share one name and differ by label, so the header is written once by hand instead
  // of through gauge.
  out +=
      "# HELP zembrolt_connections_by_transport Connected peers by transport.\n"
      "# TYPE zembrolt_connections_by_transport gauge\n";
  std::snprintf(line, sizeof line,
                "zembrolt_connections_by_transport{transport=\"enet\"} %zu\n"
                "zembrolt_connections_by_transport{transport=\"websocket\"} %zu\n",
                m_transport->Peers.size(), WebSocketPeerCount());
  out += line;
  gauge("zembrolt_messages_in_per_second", "Packets received per second over the last second.",
        m_rates.MessagesInPerSecond);
  gauge("zembrolt_bytes_in_per_second", "Bytes received per second over the last second.", m_rates.BytesInPerSecond);
  gauge("zembrolt_messages_out_per_second", "Packets queued to peers per second over the last second.",
        m_rates.MessagesOutPerSecond);
  gauge("zembrolt_bytes_out_per_second", "Bytes queued to peers per second over the last second.",
        m_rates.BytesOutPerSecond);
  counter("zembrolt_messages_in_total", "Packets received.", m_metrics.MessagesIn);
  counter("zembrolt_bytes_in_total", "Bytes received.", m_metrics.BytesIn);
  counter("zembrolt_messages_out_total", "Packets queued to peers.", m_metrics.MessagesOut);
  counter("zembrolt_bytes_out_total", "Bytes queued to peers.", m_metrics.BytesOut);
  counter("zembrolt_connects_total", "Connections accepted.", m_metrics.Connects);
  counter("zembrolt_disconnects_total", "Connections closed.", m_metrics.Disconnects);
  counter("zembrolt_abuse_disconnects_total", "Peers disconnected for breaking limits.", m_metrics.AbuseDisconnects);
  counter("zembrolt_kicks_total", "Players kicked by a master client.", m_metrics.Kicks);
  counter("zembrolt_rooms_created_total", "Rooms created.", m_metrics.RoomsCreated);
  counter("zembrolt_rejoins_total", "Dropped players who took their place back.", m_metrics.Rejoins);
  counter("zembrolt_inactive_expired_total", "Dropped players whose place was given up after the room's PlayerTtl.",
          m_metrics.InactiveExpired);
  // Without a listener the default stats are used, so the same metric names appear whether
  // WebSocket is on or off.
  const WebSocketStats ws = m_ws ? m_ws->Stats() : WebSocketStats{};
  counter("zembrolt_websocket_connects_total", "WebSocket peers accepted.", ws.Connects);
  counter("zembrolt_websocket_refused_origins_total", "WebSocket upgrades refused for their page origin.",
          ws.RefusedOrigins);
  counter("zembrolt_websocket_stream_entries_superseded_total",
          "Stream entries replaced by a newer one while a WebSocket peer was behind.", ws.StreamEntriesSuperseded);
  counter("zembrolt_websocket_send_queue_overflows_total",
          "WebSocket peers closed because too much waited to be sent to them.", ws.SendQueueOverflows);
  counter("zembrolt_http_requests_total", "Static files answered on the WebSocket port.", ws.HttpRequests);
  counter("zembrolt_websocket_keepalives_total", "Empty messages sent to WebSocket peers that had nothing else.",
          ws.KeepAlives);
  out += "# HELP zembrolt_drops_total Messages dropped or refused, by reason.\n# TYPE zembrolt_drops_total counter\n";
  // Walks the enum by value, so a new reason placed before Count appears here without further
  // changes, as long as Drops and DropReasonName cover it.
  for (std::size_t i = 0; i < std::size_t(DropReason::Count); ++i) {
    std::snprintf(line, sizeof line, "zembrolt_drops_total{reason=\"%s\"} %llu\n", DropReasonName(DropReason(i)),
                  (unsigned long long)m_metrics.Drops[i]);
    out += line;
  }
  AppendMetricsOfDirectory(out);
  return out;
}

// Adds nothing on a server without a directory, so these names appear only on cluster nodes.
void Server::AppendMetricsOfDirectory(std::string& out) const {
  if (!m_directory) return;
  char line[256];
  const DirectoryCounters dc = m_directory->Counters();
  const ServerCore::ClusterCounts& cc = m_core->ClusterStats();
  std::snprintf(line, sizeof line,
                "# HELP zembrolt_directory_connected 1 while this node is registered in the room directory.\n"
                "# TYPE zembrolt_directory_connected gauge\nzembrolt_directory_connected %d\n",
                m_directory->Connected() ? 1 : 0);
  out += line;
  // Nodes() holds the other nodes, hence the 1 added for this one: three others give 4.
  std::snprintf(line, sizeof line,
                "# HELP zembrolt_directory_nodes Live nodes this node sees, itself included.\n"
                "# TYPE zembrolt_directory_nodes gauge\nzembrolt_directory_nodes %zu\n",
                m_core->Nodes().size() + 1);
  out += line;
  out +=
      "# HELP zembrolt_directory_rooms Rooms in the directory by node.\n"
      "# TYPE zembrolt_directory_rooms gauge\n";
  // This node's own rooms come from the core's count; the loop below adds one sample for each
  // other node.
  std::snprintf(line, sizeof line, "zembrolt_directory_rooms{node=\"%s\"} %zu\n", m_directory->NodeId().c_str(),
                m_core->RoomCount());
  out += line;
  for (const auto& [node, rooms] : m_core->RemoteRoomsByNode()) {
    // Node ids come from other nodes: only the characters an id is made of.
    std::string id;
    // A quote or line break in an id would end the label or the line too early. An id of n7"x is
    // written as n7x.
    for (char ch : node)
      if (std::isalnum(static_cast<unsigned char>(ch))) id.push_back(ch);
    std::snprintf(line, sizeof line, "zembrolt_directory_rooms{node=\"%s\"} %zu\n", id.substr(0, 64).c_str(), rooms);
    out += line;
  }
  auto counter = [&](const char* name, const char* help, uint64_t v) {
    std::snprintf(line, sizeof line, "# HELP %s %s\n# TYPE %s counter\n%s %llu\n", name, help, name, name,
                  (unsigned long long)v);
    out += line;
  };
  // The sum of the two counters that follow: 3 joins and 2 creates sent on give 5.
  counter("zembrolt_redirects_total", "Joins and creates sent on to another node.",
          cc.JoinRedirects + cc.CreateRedirects);
  counter("zembrolt_join_redirects_total", "Joins sent to the node that holds the room.", cc.JoinRedirects);
  counter("zembrolt_create_redirects_total", "Creates sent to a less loaded node.", cc.CreateRedirects);
  counter("zembrolt_tickets_refused_total", "Join tickets refused: forged, expired or used before.", cc.TicketsRefused);
  counter("zembrolt_directory_errors_total", "Failed connections to and commands on the room directory.", dc.Errors);
  counter("zembrolt_directory_registrations_total", "Times this node (re)registered in the room directory.",
          dc.Registrations);
}

}  // namespace zb::server

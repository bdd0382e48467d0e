/*
 * Implements ClientLink over ENet with one host that holds a single outgoing peer, and parses and
 * formats server addresses for the link kinds. Open creates host and peer and returns before the
 * handshake is done; Service then does the network work and turns ENet events into LinkEvents. A
 * disconnect event, a long run of socket errors or Abort destroys the host, after which Service
 * and Flush do nothing and Send returns false.
 */
#include "net/transport/ClientLink.h"
#include "net/transport/EnetTuning.h"

#include <enet/enet.h>

#include <chrono>
#include <cstdio>

namespace zb::net {

namespace {

// The function-local static runs enet_initialize once per process, on first use, and later calls
// reuse the stored result, so a failure is permanent.
bool InitEnetOnce() {
  static const bool ok = enet_initialize() == 0;
  return ok;
}

/// Same bound as the server's ENet host: far below ENet's 32 MB default.
constexpr std::size_t kEnetMaxPacketBytes = 256 * 1024;

class EnetLink final : public ClientLink {
 public:
  explicit EnetLink(const LinkSettings& s) : m_settings(s) {}
  ~EnetLink() override { Abort(DisconnectReason::None); }

  bool Open(const std::string& host, uint16_t port) override {
    ENetAddress address{};
    if (!InitEnetOnce() || enet_address_set_host(&address, host.c_str()) != 0) return false;
    address.port = port;
    m_host = enet_host_create(nullptr, 1, kChannelCount, 0, 0);
    if (!m_host) return false;
    m_host->maximumPacketSize = kEnetMaxPacketBytes;
    m_peer = enet_host_connect(m_host, &address, kChannelCount, 0);
    if (!m_peer) {
      Destroy();
      return false;
    }
    ApplyPeerTimeout(m_peer, m_settings.TimeoutMs);
    // Puts the connect request on the wire now instead of at the first Service.
    enet_host_flush(m_host);
    return true;
  }

  void Service(uint32_t timeoutMs, std::vector<LinkEvent>& out) override {
    if (!m_host) return;
    // Has to run before enet_host_service, which is where overdue packets are resent and their
    // intervals doubled.
    if (m_peer) CapResendInterval(m_peer);
    ENetEvent ev;
    int got = enet_host_service(m_host, &ev, timeoutMs);
    while (got > 0) {
      switch (ev.type) {
        case ENET_EVENT_TYPE_CONNECT: out.push_back(LinkEvent::Open()); break;
        case ENET_EVENT_TYPE_RECEIVE: {
          out.push_back(LinkEvent::Message(
              ev.channelID, std::vector<uint8_t>(ev.packet->data, ev.packet->data + ev.packet->dataLength)));
          // The bytes were copied into the event above, and a received packet belongs to the
          // receiver, so it must be freed here.
          enet_packet_destroy(ev.packet);
          break;
        }
        case ENET_EVENT_TYPE_DISCONNECT: {
          out.push_back(LinkEvent::Close(static_cast<DisconnectReason>(ev.data), false));
          m_peer = nullptr;  // ENet has reset it
          Destroy();
          // The host is gone, so the loop and the flush below must not run.
          return;
        }
        case ENET_EVENT_TYPE_NONE: break;
      }
      got = enet_host_check_events(m_host, &ev);
    }
    if (got < 0) {
      // The OS refused a send (a packet filter's EPERM, a full buffer, a
      // network switching over): ENet keeps what it could not send and
      // tries again. Only a socket that keeps failing for the whole
      // time-out ends the link.
      const uint64_t now = NowMs();
      if (m_errorSinceMs == 0) m_errorSinceMs = now;
      // With TimeoutMs at 15000 and a first failure at 1000, failures up to 16000 are tolerated
      // and one at 16001 closes the link. One service without an error in between restarts the
      // count.
      if (now - m_errorSinceMs > m_settings.TimeoutMs) {
        out.push_back(LinkEvent::Close(DisconnectReason::None, true));
        Abort(DisconnectReason::None);
        return;
      }
    } else {
      m_errorSinceMs = 0;
    }
    enet_host_flush(m_host);
  }

  bool Send(uint8_t channel, bool reliable, std::span<const uint8_t> bytes) override {
    if (!m_peer) return false;
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (!packet) return false;
    // ENet takes over the packet only when the send succeeds; after a failure it is still ours to
    // free.
    if (enet_peer_send(m_peer, channel, packet) != 0) {
      enet_packet_destroy(packet);
      return false;
    }
    return true;
  }

  void Flush() override {
    if (m_host) enet_host_flush(m_host);
  }

  bool IsOpen() const override { return m_peer && m_peer->state == ENET_PEER_STATE_CONNECTED; }

  // The peer stays until the acknowledgement arrives as a disconnect event, so Service must keep
  // being called.
  void Close(DisconnectReason reason) override {
    if (!IsOpen()) return;
    enet_peer_disconnect(m_peer, uint32_t(reason));
    enet_host_flush(m_host);
  }

  void Abort(DisconnectReason reason) override {
    if (m_peer) {
      // The immediate disconnect sends the reason once, without waiting for an acknowledgement; a
      // reset sends nothing, which fits a None reason or an unfinished handshake.
      if (reason != DisconnectReason::None && m_peer->state == ENET_PEER_STATE_CONNECTED)
        enet_peer_disconnect_now(m_peer, uint32_t(reason));
      else if (m_peer->state != ENET_PEER_STATE_DISCONNECTED)
        enet_peer_reset(m_peer);
    }
    Destroy();
  }

 private:
  void Destroy() {
    if (m_host) enet_host_destroy(m_host);
    m_host = nullptr;
    m_peer = nullptr;
  }

  static uint64_t NowMs() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }

  LinkSettings m_settings;
  uint64_t m_errorSinceMs = 0;  ///< first of a run of failed services, 0 when none
  ENetHost* m_host = nullptr;
  ENetPeer* m_peer = nullptr;
};

}  // namespace

std::unique_ptr<ClientLink> MakeEnetLink(const LinkSettings& settings) { return std::make_unique<EnetLink>(settings); }

const char* LinkKindName(LinkKind kind) {
  switch (kind) {
    case LinkKind::Enet: return "enet";
    case LinkKind::WebSocket: return "ws";
    case LinkKind::SecureWebSocket: return "wss";
  }
  return "?";
}

bool ParseServerEndpoint(const std::string& text, uint16_t defaultPort, uint16_t defaultWsPort, ServerEndpoint& out) {
  ServerEndpoint e;
  std::string rest = text;
  if (rest.rfind("ws://", 0) == 0)
    e.Kind = LinkKind::WebSocket, rest.erase(0, 5);
  else if (rest.rfind("wss://", 0) == 0)
    e.Kind = LinkKind::SecureWebSocket, rest.erase(0, 6);
  else if (rest.find("://") != std::string::npos)
    return false;
  if (e.Kind != LinkKind::Enet && !rest.empty() && rest.back() == '/') rest.pop_back();
  if (rest.empty() || rest.find_first_of("/?# ") != std::string::npos) return false;
  const auto colon = rest.rfind(':');
  int port = e.Kind == LinkKind::Enet ? defaultPort : defaultWsPort;
  if (colon != std::string::npos) {
    const std::string digits = rest.substr(colon + 1);
    // Five digits at most keep std::stoi from overflowing; a value such as 70000 is refused by the
    // range check below.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
      return false;
    port = std::stoi(digits);
    rest.erase(colon);
  }
  if (rest.empty() || port <= 0 || port > 65535) return false;
  e.Host = rest;
  e.Port = uint16_t(port);
  out = e;
  return true;
}

std::string FormatServerEndpoint(const ServerEndpoint& e) {
  const std::string hostPort = e.Host + ":" + std::to_string(e.Port);
  switch (e.Kind) {
    case LinkKind::WebSocket: return "ws://" + hostPort;
    case LinkKind::SecureWebSocket: return "wss://" + hostPort;
    case LinkKind::Enet: break;
  }
  return hostPort;
}

}  // namespace zb::net

#pragma once
// The connection under a RoomClient: ENet over UDP, or a WebSocket (binary
// messages over TCP, for browsers and networks that block UDP). A link only
// moves whole protocol messages and reports how it ended; the session rules
// (hello, welcome, causes) stay in RoomClient.

#include "net/protocol/Messages.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zb::net {

enum class LinkKind : uint8_t {
  Enet,             ///< UDP, the default
  WebSocket,        ///< ws://
  SecureWebSocket,  ///< wss://
};
const char* LinkKindName(LinkKind kind);  ///< "enet", "ws", "wss"

/// What happened on a link during one Service() call.
struct LinkEvent {
  enum class Type : uint8_t {
    Opened,    ///< the transport handshake is done: the hello may go
    Received,  ///< one whole message
    Closed,    ///< the link is gone; nothing more follows
  };
  Type What = Type::Received;
  uint8_t Channel = kReliableChannel;
  std::vector<uint8_t> Data;
  /// Closed: the reason the server gave, None when it gave none (lost, or
  /// acknowledged our own close).
  DisconnectReason Reason = DisconnectReason::None;
  /// Closed: the socket failed or the attempt was refused, rather than the
  /// peer going quiet or closing.
  bool Error = false;

  static LinkEvent Open() { return LinkEvent{Type::Opened}; }
  static LinkEvent Message(uint8_t channel, std::vector<uint8_t> data) {
    LinkEvent e;
    e.Channel = channel;
    e.Data = std::move(data);
    return e;
  }
  static LinkEvent Close(DisconnectReason reason, bool error) {
    LinkEvent e{Type::Closed};
    e.Reason = reason;
    e.Error = error;
    return e;
  }

 private:
  explicit LinkEvent(Type t) : What(t) {}

 public:
  LinkEvent() = default;
};

struct LinkSettings {
  uint32_t TimeoutMs = 15000;  ///< an open link that hears nothing back for this long is lost
};

class ClientLink {
 public:
  virtual ~ClientLink() = default;
  /// Starts opening (returns at once). False when it cannot even start.
  virtual bool Open(const std::string& host, uint16_t port) = 0;
  /// Sends, receives; timeoutMs > 0 waits that long for traffic. Events are appended.
  virtual void Service(uint32_t timeoutMs, std::vector<LinkEvent>& out) = 0;
  /// Queues one message. Stream batches (unreliable) may be merged with
  /// newer ones while the link is behind.
  virtual bool Send(uint8_t channel, bool reliable, std::span<const uint8_t> bytes) = 0;
  virtual void Flush() = 0;
  /// True once Opened was reported and until the link closes.
  virtual bool IsOpen() const = 0;
  /// Graceful close: sends what is queued, then a Closed event follows
  /// once the server acknowledged (or the caller gives up with Abort()).
  virtual void Close(DisconnectReason reason) = 0;
  /// Drops the link now, with a last word to the server if it is open. No event follows.
  virtual void Abort(DisconnectReason reason) = 0;
  /// Stream entries replaced by a newer one before they could be sent.
  virtual uint64_t SupersededStreamEntries() const { return 0; }
};

std::unique_ptr<ClientLink> MakeEnetLink(const LinkSettings& settings);
/// WebSocket link (ws, or wss when secure); null where this build has none.
std::unique_ptr<ClientLink> MakeWebSocketLink(const LinkSettings& settings, bool secure);

/// "ws://host:port", "wss://host:port" or "host:port" (ENet). The port
/// defaults to defaultPort for ENet and to defaultWsPort for WebSocket URLs.
/// False for anything else (paths, empty host, bad port).
struct ServerEndpoint {
  LinkKind Kind = LinkKind::Enet;
  std::string Host;
  uint16_t Port = 0;
};
bool ParseServerEndpoint(const std::string& text, uint16_t defaultPort, uint16_t defaultWsPort, ServerEndpoint& out);
std::string FormatServerEndpoint(const ServerEndpoint& endpoint);  ///< inverse of ParseServerEndpoint

}  // namespace zb::net

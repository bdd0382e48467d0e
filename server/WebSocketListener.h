#pragma once
// WebSocket peers for the room server, beside the ENet host and on the same
// thread. Each binary message is one protocol message, exactly as an ENet
// packet would carry it; the server's reason for closing travels as the close
// code 4000 + DisconnectReason. The same TCP port can serve the web build's
// static files over HTTP (ServerConfig::WebRoot).
//
// A WebSocket peer reaches the ServerCore like an ENet peer does (OnConnect,
// OnReceive, OnDisconnect; Send and Disconnect through the server's
// transport), so every rule and limit applies to it unchanged.
//
// Sending: a WebSocket is one ordered stream, so a stream relay waiting behind
// a slow link would delay every newer one. Reliable messages queue in order
// and are never dropped; stream relays wait in a StreamCoalescer that keeps
// only the newest entry per view until the socket can take more.

#include "net/protocol/Messages.h"
#include "server/Room.h"
#include "server/ServerConfig.h"

#include <poll.h>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace zb::server {

class ServerCore;

struct WebSocketStats {
  uint64_t Connects = 0;                 ///< WebSocket peers accepted
  uint64_t RefusedOrigins = 0;           ///< upgrades refused for their page origin
  uint64_t StreamEntriesSuperseded = 0;  ///< stream entries replaced by a newer one before they were sent
  uint64_t SendQueueOverflows = 0;       ///< peers closed because their reliable queue outgrew the cap
  uint64_t HttpRequests = 0;             ///< static file requests answered
  uint64_t KeepAlives = 0;               ///< empty messages sent to peers that had nothing else for a while
};

class WebSocketListener {
 public:
  struct Hooks {
    std::function<PeerId()> NewPeerId;
    /// The reason to turn a new connection away (server full, shutting
    /// down), or DisconnectReason::None to accept it.
    std::function<net::DisconnectReason()> Admission;
  };

  WebSocketListener(const ServerConfig& config, ServerCore& core, Hooks hooks);
  ~WebSocketListener();
  WebSocketListener(const WebSocketListener&) = delete;
  WebSocketListener& operator=(const WebSocketListener&) = delete;

  /// Binds the TCP listener. False with a reason in `error`.
  bool Start(std::string& error);
  uint16_t Port() const { return m_port; }
  /// Adds a descriptor (the ENet socket) to the wait in Service(), so one
  /// wait covers every socket of the server.
  bool Watch(int fd);
  /// Waits up to timeoutMs for traffic on any socket, handling WebSocket
  /// and HTTP traffic as it comes. Returns early when a watched descriptor
  /// becomes readable or one of `extra` is ready (their revents are filled
  /// in: POLLIN, POLLOUT); 0 does not wait.
  void Service(uint32_t timeoutMs, std::span<pollfd> extra = {});

  bool Has(PeerId peer) const;
  std::size_t PeerCount() const;
  void Send(PeerId peer, bool reliable, std::span<const uint8_t> bytes);
  /// Sends what is queued, then closes with the reason.
  void Disconnect(PeerId peer, net::DisconnectReason reason);
  void DisconnectAll(net::DisconnectReason reason);
  /// Tells the core every remaining peer is gone (end of a drain).
  void DropAll();
  WebSocketStats Stats() const;

  struct Impl;  ///< libwebsockets state and callbacks (WebSocketListener.cpp)

 private:
  std::unique_ptr<Impl> m;
  uint16_t m_port = 0;
};

/// True when a page from `origin` may open a WebSocket to a server reached
/// as `host` (the request's Host header). An empty allow-list admits pages
/// from the same host and port only; "*" admits every origin. A request
/// without an Origin header does not come from a web page and is admitted.
bool OriginAllowed(const std::string& origin, const std::string& host, std::span<const std::string> allowList);

/// MIME type of a static file by its extension.
const char* MimeTypeFor(const std::string& path);

/// The file under `root` for a request path, or empty when the path is
/// malformed or leaves the root (.., symbolic links out, NUL, backslashes).
/// A directory maps to its index.html.
std::string ResolveStaticPath(const std::string& root, const std::string& requestPath);

}  // namespace zb::server

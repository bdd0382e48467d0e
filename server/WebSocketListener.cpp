/*
 * Runs the room server's WebSocket side, and optionally a static web root, on one libwebsockets
 * context that Service drives. Events arrive in Callback, which finds the peer through the id in
 * its session and passes connects, messages and disconnects on to ServerCore. In the other
 * direction Send puts packets in the peer's queue and asks for a writable event, and each such
 * event writes at most one message. An orderly close takes the same path, so queued messages go
 * out before the close frame. Start has to succeed before Service does any network work.
 */
#include "server/WebSocketListener.h"

#include "net/protocol/WebSocketFraming.h"
#include "server/Server.h"
#include "server/ServerCore.h"

#include <libwebsockets.h>
#include <spdlog/spdlog.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <unordered_map>
#include <vector>

namespace zb::server {

namespace {

// Per-connection memory provided by libwebsockets. Id 0 means no peer is attached: not yet
// established, or already let go by OnClosed or DropAll.
struct Session {
  PeerId Id = 0;
};

void LogFromLws(int level, const char* line) {
  // libwebsockets ends its lines with a newline and spdlog adds its own, so the trailing one is
  // cut off.
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (level & LLL_ERR)
    spdlog::error("websocket: {}", text);
  else
    spdlog::warn("websocket: {}", text);
}

// Gives an empty string for a header that is absent, longer than 4096 bytes or not copyable;
// callers see no difference between these.
std::string Header(lws* wsi, lws_token_indexes token) {
  const int n = lws_hdr_total_length(wsi, token);
  if (n <= 0 || n > 4096) return {};
  // One byte more than the length, because lws_hdr_copy also writes a terminating NUL; the resize
  // below removes it again.
  std::string s(std::size_t(n) + 1, '\0');
  if (lws_hdr_copy(wsi, s.data(), n + 1, token) < 0) return {};
  s.resize(std::strlen(s.c_str()));
  return s;
}

// Gives "ip:port", or "?" when the socket is gone or not IPv4. Start turns IPv6 off, so an IPv4
// address structure is enough.
std::string PeerAddress(lws* wsi) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  const int fd = lws_get_socket_fd(wsi);
  if (fd < 0 || getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET) return "?";
  char ip[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
  return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
}

std::string Lower(std::string s) {
  // The cast matters: std::tolower is undefined for negative values, which a plain char above 0x7F
  // can be.
  for (char& c : s) c = char(std::tolower(uint8_t(c)));
  return s;
}

/// "host[:port]" with the scheme's default port made explicit.
std::string Authority(std::string hostPort, bool secure) {
  hostPort = Lower(std::move(hostPort));
  const bool bracketed = !hostPort.empty() && hostPort.front() == '[';
  const auto close = hostPort.find(']');
  const auto colon = hostPort.rfind(':');
  // Colons inside brackets belong to an IPv6 address, so only one behind the closing bracket
  // starts a port: with secure set, "[::1]" becomes "[::1]:443", while "[::1]:8080" stays as it
  // is.
  const bool hasPort = colon != std::string::npos && (!bracketed || (close != std::string::npos && colon > close));
  if (!hasPort) hostPort += secure ? ":443" : ":80";
  return hostPort;
}

bool AcceptsEncoding(const std::string& acceptEncoding, const char* coding) {
  // Tokens separated by commas, each maybe with ";q=..."; q=0 means no.
  std::size_t at = 0;
  const std::string list = Lower(acceptEncoding);
  while (at <= list.size()) {
    std::size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(at, end - at);
    at = end + 1;
    const auto semi = item.find(';');
    std::string name = item.substr(0, semi);
    // For a blank item both searches give npos: the first erase empties the name, and npos + 1
    // wraps to 0, so the second one has nothing left to remove.
    name.erase(0, name.find_first_not_of(" \t"));
    name.erase(name.find_last_not_of(" \t") + 1);
    if (name != coding) continue;
    if (semi == std::string::npos) return true;
    // The first entry that names the coding decides. "gzip;q=0" parses to 0.0 and is a no,
    // "gzip;q=0.5" is a yes, and parameters without a q count as a yes.
    const auto q = item.find("q=", semi);
    return q == std::string::npos || std::strtod(item.c_str() + q + 2, nullptr) > 0.0;
  }
  return false;
}

}  // namespace

struct WebSocketListener::Impl {
  struct Peer {
    explicit Peer(std::size_t keepBytes) : Incoming(keepBytes) {}
    PeerId Id = 0;
    lws* Wsi = nullptr;
    std::string Address;
    /// Reliable messages in order, stream entries newest-only. A peer that
    /// reads slower than the game sends until 8 MiB wait is closed as if
    /// it had timed out.
    net::OutgoingQueue Out{net::MsgType::StreamRelay};
    /// The message being received; one byte beyond the limit is kept so
    /// the core sees (and strikes) an oversized one.
    net::MessageAssembler Incoming;
    uint64_t LastSentMs = 0;
    bool KeepAliveDue = false;  ///< nothing went out for a while: an empty message goes next
    bool Refused = false;       ///< turned away at the door: the core never saw it
    // Set once by Close. From then on nothing more is queued and received messages are discarded,
    // but the queue still drains.
    bool Closing = false;
    bool ClientLeft = false;  ///< its close frame said the client left (not a dropped connection)
    net::DisconnectReason CloseReason = net::DisconnectReason::None;
  };

  const ServerConfig& Config;
  ServerCore& Core;
  Hooks Hook;
  lws_context* Context = nullptr;
  lws_vhost* Vhost = nullptr;
  // Retry, Wake and Protocols are handed to libwebsockets by address, so they are members here and
  // not locals of Start or Service.
  lws_retry_bo_t Retry{};
  lws_sorted_usec_list_t Wake{};
  // The third entry stays zeroed and ends the list.
  lws_protocols Protocols[3]{};
  std::unordered_map<PeerId, Peer> Peers;
  /// The caller's descriptors, watched through duplicates; the inode tells
  /// a reused descriptor number from the one watched before.
  struct Extra {
    // The caller's number, used only as a key; the duplicate belongs to libwebsockets.
    int Fd = -1;
    ino_t Inode = 0;
    lws* Wsi = nullptr;
    // Poll bits collected by WatchCallback until Service reports and clears them.
    short Ready = 0;
    bool Seen = false;
  };
  std::vector<Extra> Extras;
  std::vector<uint8_t> Scratch;
  WebSocketStats Stats;
  uint64_t Superseded = 0;  ///< by peers already gone
  // Set before the context is destroyed: the close callbacks that run during that must not call
  // into the core any more.
  bool Destroying = false;
  uint64_t NextKeepAliveCheckMs = 0;

  Impl(const ServerConfig& c, ServerCore& core, Hooks h) : Config(c), Core(core), Hook(std::move(h)) {}

  // Start stores the Impl as the context's user pointer, so callbacks that have no session can
  // reach it as well.
  static Impl& Of(lws* wsi) { return *static_cast<Impl*>(lws_context_user(lws_get_context(wsi))); }

  Peer* Find(PeerId id) {
    auto it = Peers.find(id);
    return it == Peers.end() ? nullptr : &it->second;
  }

  // Begins an orderly close; OnWritable finishes it once the queue is empty. Repeated calls do
  // nothing, so the first reason stands. The time limit is in whole seconds and at least one: a
  // DrainTimeoutMs of 2500 gives 2, one of 500 gives 1.
  void Close(Peer& p, net::DisconnectReason reason) {
    if (p.Closing) return;
    p.Closing = true;
    p.CloseReason = reason;
    // A peer that never takes the rest of its queue still goes.
    lws_set_timeout(p.Wsi, PENDING_TIMEOUT_CLOSE_SEND, int(std::max<uint32_t>(1, Config.DrainTimeoutMs / 1000)));
    lws_callback_on_writable(p.Wsi);
  }

  void Queue(Peer& p, bool reliable, std::span<const uint8_t> bytes) {
    if (p.Closing) return;
    if (!p.Out.Queue(reliable, bytes)) {
      ++Stats.SendQueueOverflows;
      spdlog::warn("closing websocket peer {} ({}): {} bytes waiting to be sent", p.Id, p.Address, p.Out.QueuedBytes());
      // The backlog goes first, because OnWritable would otherwise try to send all of it before it
      // gets to the close.
      p.Out.Clear();
      Close(p, net::DisconnectReason::None);  // what an ENet peer that stopped acknowledging gets
      return;
    }
    // Nothing is written here: libwebsockets wants writes to happen in the writable callback, one
    // per event.
    lws_callback_on_writable(p.Wsi);
  }

  // lws_write puts the frame header into the LWS_PRE bytes in front of the payload, so the payload
  // is copied behind that much free room. A short write or an error gives -1; an error is negative
  // and so is caught for an empty message too.
  int Write(lws* wsi, std::span<const uint8_t> bytes) {
    Scratch.resize(LWS_PRE + bytes.size());
    if (!bytes.empty()) std::memcpy(Scratch.data() + LWS_PRE, bytes.data(), bytes.size());
    const int n = lws_write(wsi, Scratch.data() + LWS_PRE, bytes.size(), LWS_WRITE_BINARY);
    return n < int(bytes.size()) ? -1 : 0;
  }

  // Sends one message per event. If Close is called with two messages waiting, the first two
  // events send them and the third sets the close reason. Returning -1 makes libwebsockets close
  // the connection.
  int OnWritable(lws* wsi, Peer& p) {
    const std::vector<uint8_t> message = p.Out.Next();
    // An empty message goes out only as a keep-alive, and not while closing, where it would put
    // off the close by another event.
    if (!message.empty() || (p.KeepAliveDue && !p.Closing)) {
      if (Write(wsi, message) != 0) return -1;
      if (message.empty()) ++Stats.KeepAlives;
      p.KeepAliveDue = false;
      p.LastSentMs = MonotonicMs();
    } else if (p.Closing) {
      const char* why = net::DisconnectReasonName(p.CloseReason);
      // This only stores the code and text; libwebsockets sends the close frame after the -1
      // below.
      lws_close_reason(wsi, lws_close_status(net::CloseCodeFor(p.CloseReason)),
                       reinterpret_cast<unsigned char*>(const_cast<char*>(why)), std::strlen(why));
      return -1;
    }
    // Closing asks for another event even with an empty queue, since the close branch is reached
    // only from here.
    if (p.Out.Pending() || p.Closing) lws_callback_on_writable(wsi);
    return 0;
  }

  /// Peers that were sent nothing for kKeepAliveMs get an empty message,
  /// the only sign of life a page can see (browsers hide pings).
  void KeepAlive() {
    const uint64_t now = MonotonicMs();
    if (now < NextKeepAliveCheckMs) return;
    // Four scans per interval: if Service is called often enough, a silent peer is marked after
    // between 1 and about 1.25 times kKeepAliveMs.
    NextKeepAliveCheckMs = now + net::kKeepAliveMs / 4;
    for (auto& [id, p] : Peers)
      if (!p.Closing && !p.Refused && !p.KeepAliveDue && now - p.LastSentMs >= net::kKeepAliveMs) {
        p.KeepAliveDue = true;
        lws_callback_on_writable(p.Wsi);
      }
  }

  // A refused peer still gets an entry, so that its close code and reason travel through the usual
  // queue and writable path.
  int OnEstablished(lws* wsi, Session& s) {
    // Asked before the newcomer is in Peers, so PeerCount does not include it yet.
    const net::DisconnectReason refusal = Hook.Admission ? Hook.Admission() : net::DisconnectReason::None;
    s.Id = Hook.NewPeerId();
    Peer& p = Peers.try_emplace(s.Id, Config.Limits.Codec.MaxMessageBytes + 1).first->second;
    p.Id = s.Id;
    p.Wsi = wsi;
    p.Address = PeerAddress(wsi);
    p.LastSentMs = MonotonicMs();
    if (refusal != net::DisconnectReason::None) {
      p.Refused = true;
      spdlog::info("refused websocket {}: {}", p.Address,
                   refusal == net::DisconnectReason::ServerShutdown ? "shutting down" : "server full");
      Close(p, refusal);
      return 0;
    }
    ++Stats.Connects;
    // Comes last, so that a Send or Disconnect made from inside this call finds a complete entry.
    Core.OnConnect(p.Id, p.Address, MonotonicMs());
    return 0;
  }

  void OnReceive(lws* wsi, Peer& p, const uint8_t* data, std::size_t len) {
    // One frame can arrive over several callbacks and one message over several frames, so the
    // message ends only when the final fragment has no payload left.
    const bool last = lws_is_final_fragment(wsi) && lws_remaining_packet_payload(wsi) == 0;
    if (!p.Incoming.Add({data, len}, lws_is_first_fragment(wsi) != 0, last)) return;
    // Taken out of the assembler even when the check below then discards it.
    const std::vector<uint8_t> message = p.Incoming.Take();
    if (p.Refused || p.Closing) return;
    Core.OnReceive(p.Id, net::ChannelOfClientMessage(message), message, MonotonicMs());
  }

  // The single place where a connection that ends by itself leaves Peers. Id 0 means that DropAll
  // has already settled this one.
  void OnClosed(Session& s) {
    if (s.Id == 0) return;
    auto it = Peers.find(s.Id);
    s.Id = 0;
    if (it == Peers.end()) return;
    // Stats adds up live peers only, so this peer's count moves to the running total before the
    // entry goes.
    Superseded += it->second.Out.Superseded();
    const bool known = !it->second.Refused;
    const bool clientLeft = it->second.ClientLeft;
    const PeerId id = it->first;
    // Erased before the core is told: inside OnDisconnect the id is already unknown to Has and
    // Send. What is needed afterwards was copied out above.
    Peers.erase(it);
    if (known && !Destroying) Core.OnDisconnect(id, clientLeft);
  }

  int ServeFile(lws* wsi, const char* uri);
};

namespace {

// The result goes straight back to libwebsockets: -1 closes the connection, 0 keeps it open for
// the next request.
int RespondStatus(lws* wsi, unsigned int status) {
  if (lws_return_http_status(wsi, status, nullptr)) return -1;
  return lws_http_transaction_completed(wsi) ? -1 : 0;
}

// Appends at *p and moves it forward; nonzero if the header does not fit before end. The name
// carries its colon, as libwebsockets expects.
int AddHeader(lws* wsi, const char* name, const std::string& value, unsigned char** p, unsigned char* end) {
  return lws_add_http_header_by_name(wsi, reinterpret_cast<const unsigned char*>(name),
                                     reinterpret_cast<const unsigned char*>(value.data()), int(value.size()), p, end);
}

int Callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, std::size_t len) {
  auto& self = WebSocketListener::Impl::Of(wsi);
  auto* session = static_cast<Session*>(user);
  switch (reason) {
    // Runs before the upgrade is answered, while the request headers can still be read. A nonzero
    // result refuses the upgrade, so no session and no peer come into being.
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION: {
      const std::string origin = Header(wsi, WSI_TOKEN_ORIGIN);
      const std::string host = Header(wsi, WSI_TOKEN_HOST);
      if (OriginAllowed(origin, host, self.Config.WebSocketAllowedOrigins)) return 0;
      ++self.Stats.RefusedOrigins;
      spdlog::info("refused websocket {}: page origin \"{}\" is not allowed", PeerAddress(wsi), origin);
      return 1;
    }
    case LWS_CALLBACK_ESTABLISHED: return session ? self.OnEstablished(wsi, *session) : -1;
    case LWS_CALLBACK_RECEIVE:
      if (session)
        if (auto* p = self.Find(session->Id)) self.OnReceive(wsi, *p, static_cast<const uint8_t*>(in), len);
      return 0;
    case LWS_CALLBACK_SERVER_WRITEABLE:
      if (session)
        if (auto* p = self.Find(session->Id)) return self.OnWritable(wsi, *p);
      return 0;
    case LWS_CALLBACK_WS_PEER_INITIATED_CLOSE:
      // The payload starts with the close code, big-endian.
      if (session && len >= 2)
        if (auto* p = self.Find(session->Id)) {
          // Code 1000 arrives as the bytes 03 e8: 768 + 232. The flag waits in the peer until
          // OnClosed passes it to the core.
          const auto* b = static_cast<const uint8_t*>(in);
          p->ClientLeft = ((b[0] << 8) | b[1]) == net::CloseCodeFor(net::DisconnectReason::ClientLeft);
        }
      return 0;
    case LWS_CALLBACK_CLOSED:
      if (session) self.OnClosed(*session);
      return 0;
    case LWS_CALLBACK_HTTP: return self.ServeFile(wsi, static_cast<const char*>(in));
    default: break;
  }
  // The default handler deals with the remaining events, among them the end of a file transfer
  // that ServeFile started.
  return lws_callback_http_dummy(wsi, reason, user, in, len);
}

/// Watched descriptors are not read here: readiness ends the wait and is
/// reported to the caller (the ENet socket has no entry and is read after).
int WatchCallback(lws* wsi, lws_callback_reasons reason, void*, void*, std::size_t) {
  auto& self = WebSocketListener::Impl::Of(wsi);
  for (auto& e : self.Extras) {
    if (e.Wsi != wsi) continue;
    if (reason == LWS_CALLBACK_RAW_RX_FILE)
      e.Ready |= POLLIN;
    else if (reason == LWS_CALLBACK_RAW_WRITEABLE_FILE)
      e.Ready |= POLLOUT;
    else if (reason == LWS_CALLBACK_RAW_CLOSE_FILE) {
      // The handle is dead after this event. With Wsi cleared, the next Service call drops the
      // entry and adopts the descriptor afresh if the caller still passes it.
      e.Ready |= POLLHUP;
      e.Wsi = nullptr;
    }
  }
  return 0;
}

// Has nothing to do: the timer running out is what ends the wait in lws_service.
void WakeUp(lws_sorted_usec_list_t*) {}

}  // namespace

int WebSocketListener::Impl::ServeFile(lws* wsi, const char* uri) {
  if (Config.WebRoot.empty() || !uri) return RespondStatus(wsi, HTTP_STATUS_NOT_FOUND);
  if (lws_hdr_total_length(wsi, WSI_TOKEN_GET_URI) <= 0 && lws_hdr_total_length(wsi, WSI_TOKEN_HEAD_URI) <= 0)
    return RespondStatus(wsi, HTTP_STATUS_METHOD_NOT_ALLOWED);
  const std::string path = ResolveStaticPath(Config.WebRoot, uri);
  if (path.empty()) return RespondStatus(wsi, HTTP_STATUS_NOT_FOUND);
  // Counted once the path has resolved, so a request for a missing file inside the root is
  // included.
  ++Stats.HttpRequests;

  // Pre-compressed siblings (name.br, name.gz) when the browser takes them.
  const std::string accept = Header(wsi, WSI_TOKEN_HTTP_ACCEPT_ENCODING);
  std::string file = path, encoding;
  struct stat st {};
  // Brotli is tried first whatever q-values the browser gave; a q-value matters only when it is 0.
  for (const char* coding : {"br", "gzip"}) {
    const std::string candidate = path + (std::strcmp(coding, "br") == 0 ? ".br" : ".gz");
    if (AcceptsEncoding(accept, coding) && stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      file = candidate;
      encoding = coding;
      break;
    }
  }
  // When a sibling was found, st already describes it and the plain file need not exist. Otherwise
  // st is filled here.
  if (encoding.empty() && (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)))
    return RespondStatus(wsi, HTTP_STATUS_NOT_FOUND);

  // The build's file names carry no content hash: browsers keep a copy but
  // ask again each time, and an unchanged file costs a 304.
  char etag[64];
  // Size and modification time in hex plus the coding: a 4096-byte .gz file with time 256 gives
  // "1000-100-gzip". The suffix keeps the compressed and plain forms apart.
  std::snprintf(etag, sizeof etag, "\"%llx-%llx%s\"", (unsigned long long)st.st_size, (unsigned long long)st.st_mtime,
                encoding.empty() ? "" : ("-" + encoding).c_str());
  unsigned char buf[LWS_PRE + 1024];
  // libwebsockets needs LWS_PRE free bytes in front of what it writes, so the headers start behind
  // them.
  unsigned char* start = buf + LWS_PRE;
  unsigned char* p = start;
  unsigned char* end = buf + sizeof buf;
  if (Header(wsi, WSI_TOKEN_HTTP_IF_NONE_MATCH) == etag) {
    if (lws_add_http_common_headers(wsi, HTTP_STATUS_NOT_MODIFIED, nullptr, 0, &p, end) ||
        AddHeader(wsi, "etag:", etag, &p, end) || AddHeader(wsi, "cache-control:", "no-cache", &p, end) ||
        lws_finalize_write_http_header(wsi, start, &p, end))
      return -1;
    return lws_http_transaction_completed(wsi) ? -1 : 0;
  }
  p = start;
  // Vary tells caches that the body depends on Accept-Encoding, so a compressed copy is not handed
  // to a browser that cannot read it.
  if (AddHeader(wsi, "cache-control:", "no-cache", &p, end) || AddHeader(wsi, "etag:", etag, &p, end) ||
      AddHeader(wsi, "vary:", "Accept-Encoding", &p, end) ||
      AddHeader(wsi, "x-content-type-options:", "nosniff", &p, end) ||
      (!encoding.empty() && AddHeader(wsi, "content-encoding:", encoding, &p, end)))
    return -1;
  // The type comes from path, not file: "app.js.br" must still be announced as JavaScript, with
  // the compression named in content-encoding.
  const int n =
      lws_serve_http_file(wsi, file.c_str(), MimeTypeFor(path), reinterpret_cast<const char*>(start), int(p - start));
  // Zero means that the transfer is still under way and finishes in later events; only a positive
  // result ends the transaction here.
  if (n < 0 || (n > 0 && lws_http_transaction_completed(wsi))) return -1;
  return 0;
}

WebSocketListener::WebSocketListener(const ServerConfig& config, ServerCore& core, Hooks hooks)
    : m(std::make_unique<Impl>(config, core, std::move(hooks))) {}

WebSocketListener::~WebSocketListener() {
  // Destroying the context runs close callbacks that reach back into the Impl, so it happens here,
  // while all members still exist.
  if (m->Context) {
    m->Destroying = true;
    lws_sul_cancel(&m->Wake);
    lws_context_destroy(m->Context);
  }
}

// Checks the configuration, then creates the context and on it the listening vhost. A failure
// fills error and leaves Context null, so Start can be called again; a call while running just
// returns true.
bool WebSocketListener::Start(std::string& error) {
  if (m->Context) return true;
  // The log level and handler are global to the process, so they are set once, however many
  // listeners there are.
  static const bool logInit = [] {
    lws_set_log_level(LLL_ERR | LLL_WARN, LogFromLws);
    return true;
  }();
  (void)logInit;
  const ServerConfig& c = m->Config;
  // Either file switches TLS on, so that setting just one is reported instead of quietly serving
  // without encryption.
  const bool tls = !c.WebSocketCertFile.empty() || !c.WebSocketKeyFile.empty();
  if (tls && (c.WebSocketCertFile.empty() || c.WebSocketKeyFile.empty())) {
    error = "TLS needs both a certificate and a key file";
    return false;
  }
  if (!c.WebRoot.empty() && !std::filesystem::is_directory(c.WebRoot)) {
    error = "web root \"" + c.WebRoot + "\" is not a directory";
    return false;
  }

  // The first protocol also receives plain HTTP requests, which is why Callback handles both
  // kinds.
  m->Protocols[0].name = "zembrolt";
  m->Protocols[0].callback = Callback;
  m->Protocols[0].per_session_data_size = sizeof(Session);
  m->Protocols[0].rx_buffer_size = 0;
  m->Protocols[1].name = "zembrolt-watch";
  m->Protocols[1].callback = WatchCallback;

  // A PeerTimeoutMs of 5000 gives a ping after 2 silent seconds and a hangup after 5. The minimum
  // of 2 keeps the ping, at 1, ahead of the hangup.
  const uint32_t timeoutS = std::max<uint32_t>(2, c.PeerTimeoutMs / 1000);
  m->Retry.secs_since_valid_ping = uint16_t(std::max<uint32_t>(1, timeoutS / 2));
  m->Retry.secs_since_valid_hangup = uint16_t(timeoutS);

  lws_context_creation_info ci{};
  ci.options = LWS_SERVER_OPTION_EXPLICIT_VHOSTS | LWS_SERVER_OPTION_DISABLE_IPV6 |
               (tls ? LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT : 0);
  // The context itself listens nowhere; the vhost below carries the port, certificate and
  // protocols.
  ci.port = CONTEXT_PORT_NO_LISTEN;
  ci.gid = -1;
  ci.uid = -1;
  ci.user = m.get();
  ci.server_string = "zembrolt-server";
  m->Context = lws_create_context(&ci);
  if (!m->Context) {
    error = "cannot start the WebSocket listener";
    return false;
  }

  lws_context_creation_info vi{};
  vi.options = LWS_SERVER_OPTION_DISABLE_IPV6 | (tls ? LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT : 0);
  vi.port = c.WebSocketPort;
  const bool any = c.BindAddress.empty() || c.BindAddress == "0.0.0.0";
  vi.iface = any ? nullptr : c.BindAddress.c_str();
  vi.protocols = m->Protocols;
  vi.vhost_name = "zembrolt";
  vi.retry_and_idle_policy = &m->Retry;
  // Offering only HTTP/1.1 keeps browsers from negotiating HTTP/2 over TLS.
  vi.alpn = "http/1.1";
  vi.keepalive_timeout = 5;
  if (tls) {
    vi.ssl_cert_filepath = c.WebSocketCertFile.c_str();
    vi.ssl_private_key_filepath = c.WebSocketKeyFile.c_str();
  }
  m->Vhost = lws_create_vhost(m->Context, &vi);
  // Asked back from libwebsockets, because with a configured port of 0 the system picks one.
  const int port = m->Vhost ? lws_get_vhost_listen_port(m->Vhost) : -1;
  if (!m->Vhost || port <= 0) {
    error = "cannot listen for WebSockets on TCP " + c.BindAddress + ":" + std::to_string(c.WebSocketPort) +
            (tls ? " (address in use, not available, or unreadable certificate/key)"
                 : " (address in use or not available)");
    // This frees the vhost too. Both pointers are cleared so that the destructor does not destroy
    // the context a second time.
    lws_context_destroy(m->Context);
    m->Context = nullptr;
    m->Vhost = nullptr;
    return false;
  }
  m_port = uint16_t(port);
  spdlog::info("room server listening for {} on TCP {}:{}{}", tls ? "wss" : "ws", c.BindAddress, m_port,
               c.WebRoot.empty() ? "" : " (serving " + c.WebRoot + ")");
  return true;
}

// Adds a descriptor that only ends the wait. It gets no entry in Extras, so Service never reports
// its readiness; the owner has to drain it, or later waits end at once.
bool WebSocketListener::Watch(int fd) {
  if (!m->Vhost) return false;
  // A duplicate: libwebsockets closes what it adopts, the owner keeps its own.
  lws_sock_file_fd_type d;
  d.filefd = dup(fd);
  if (d.filefd < 0) return false;
  return lws_adopt_descriptor_vhost(m->Vhost, LWS_ADOPT_RAW_FILE_DESC, d, "zembrolt-watch", nullptr) != nullptr;
}

// One round: matches the watched set to extra, waits, marks peers due a keep-alive and fills in
// revents as poll would.
void WebSocketListener::Service(uint32_t timeoutMs, std::span<pollfd> extra) {
  for (pollfd& f : extra) f.revents = 0;
  if (!m->Context) return;
  // Bring the watched set in line with the caller's descriptors.
  for (auto& e : m->Extras) e.Seen = false;
  for (const pollfd& f : extra) {
    struct stat st {};
    if (f.fd < 0 || fstat(f.fd, &st) != 0) continue;
    // If descriptor 7 was closed and its number reused, the inode differs: a new entry is made,
    // and the old one stays unseen and is removed below.
    auto it = std::find_if(m->Extras.begin(), m->Extras.end(),
                           [&](const Impl::Extra& e) { return e.Fd == f.fd && e.Inode == st.st_ino && e.Wsi; });
    if (it == m->Extras.end()) {
      lws_sock_file_fd_type d;
      d.filefd = dup(f.fd);
      if (d.filefd < 0) continue;
      m->Extras.push_back({f.fd, st.st_ino, nullptr, 0, false});
      lws* wsi = lws_adopt_descriptor_vhost(m->Vhost, LWS_ADOPT_RAW_FILE_DESC, d, "zembrolt-watch", nullptr);
      if (!wsi) {
        m->Extras.pop_back();
        continue;
      }
      m->Extras.back().Wsi = wsi;
      // push_back can move the vector's storage, so the iterator is taken again.
      it = m->Extras.end() - 1;
    }
    it->Seen = true;
    // A writable request holds for one event, so it is renewed on every call; reading is watched
    // all the time.
    if (f.events & POLLOUT) lws_callback_on_writable(it->Wsi);
  }
  for (auto& e : m->Extras)
    if (!e.Seen && e.Wsi) {
      lws* wsi = e.Wsi;
      // Cleared before the kill, which runs WatchCallback at once: the close event then matches no
      // entry.
      e.Wsi = nullptr;
      lws_set_timeout(wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_SYNC);
    }
  m->Extras.erase(std::remove_if(m->Extras.begin(), m->Extras.end(), [](const Impl::Extra& e) { return !e.Wsi; }),
                  m->Extras.end());

  // Something already waiting (a descriptor readable since the last call)
  // ends the wait at once, as a poll would.
  if (timeoutMs == 0) {
    // A negative timeout handles what is pending and returns without waiting.
    lws_service(m->Context, -1);
  } else {
    // lws_service(ctx, 0) sleeps until a socket event or its next timer.
    lws_sul_schedule(m->Context, 0, &m->Wake, WakeUp, lws_usec_t(timeoutMs) * LWS_US_PER_MS);
    lws_service(m->Context, 0);
    // A socket event may have ended the wait early; a timer left behind would cut a later wait
    // short.
    lws_sul_cancel(&m->Wake);
  }
  m->KeepAlive();
  for (pollfd& f : extra)
    for (auto& e : m->Extras)
      if (e.Fd == f.fd) {
        // POLLHUP is reported even if the caller did not ask for it, as poll does.
        f.revents = short(e.Ready & (f.events | POLLHUP));
        e.Ready = 0;
      }
}

// Also true for peers that are refused or closing, until their connection has ended.
bool WebSocketListener::Has(PeerId peer) const { return m->Peers.count(peer) != 0; }
std::size_t WebSocketListener::PeerCount() const { return m->Peers.size(); }

// An id without an entry is ignored, so a peer that has just gone needs no check by the caller.
void WebSocketListener::Send(PeerId peer, bool reliable, std::span<const uint8_t> bytes) {
  if (auto* p = m->Find(peer)) m->Queue(*p, reliable, bytes);
}

void WebSocketListener::Disconnect(PeerId peer, net::DisconnectReason reason) {
  if (auto* p = m->Find(peer)) m->Close(*p, reason);
}

void WebSocketListener::DisconnectAll(net::DisconnectReason reason) {
  // Close only sets state and requests events; entries leave later through OnClosed, so walking
  // the live map works.
  for (auto& [id, p] : m->Peers) m->Close(p, reason);
}

// Unlike DisconnectAll, this forgets every peer at once: queues are not drained and no reason is
// sent.
void WebSocketListener::DropAll() {
  std::vector<PeerId> gone;
  for (auto& [id, p] : m->Peers) {
    m->Superseded += p.Out.Superseded();
    if (!p.Refused) gone.push_back(id);
    // With the id cleared, the close event that follows finds no peer and does not report the
    // disconnect twice.
    if (auto* s = static_cast<Session*>(lws_wsi_user(p.Wsi))) s->Id = 0;
    lws_set_timeout(p.Wsi, PENDING_TIMEOUT_CLOSE_SEND, LWS_TO_KILL_ASYNC);
  }
  m->Peers.clear();
  // The core hears of it only when the map is empty, so calls it makes back into the listener
  // cannot disturb the loop above.
  for (PeerId id : gone) m->Core.OnDisconnect(id);
}

WebSocketStats WebSocketListener::Stats() const {
  WebSocketStats s = m->Stats;
  s.StreamEntriesSuperseded = m->Superseded;
  for (const auto& [id, p] : m->Peers) s.StreamEntriesSuperseded += p.Out.Superseded();
  return s;
}

// --- Helpers ---------------------------------------------------------------------------

bool OriginAllowed(const std::string& origin, const std::string& host, std::span<const std::string> allowList) {
  // Browsers name the page's origin in a WebSocket handshake; a client that sends none is
  // accepted.
  if (origin.empty()) return true;
  for (const std::string& allowed : allowList) {
    if (allowed == "*") return true;
    if (Lower(allowed) == Lower(origin)) return true;
  }
  // A configured list is the whole rule; the comparison with the Host header below applies only
  // when the list is empty.
  if (!allowList.empty() || host.empty()) return false;
  const std::string o = Lower(origin);
  bool secure;
  std::string rest;
  if (o.rfind("http://", 0) == 0)
    secure = false, rest = o.substr(7);
  else if (o.rfind("https://", 0) == 0)
    secure = true, rest = o.substr(8);
  else
    return false;  // "null" (a file or sandboxed page) and other schemes
  if (rest.empty() || rest.find('/') != std::string::npos) return false;
  // The Host header names the port the browser used; an origin without a
  // port means the scheme's default, which the Host header then omits too.
  return Authority(rest, secure) == Authority(host, secure);
}

const char* MimeTypeFor(const std::string& path) {
  // Extensions here must be lower case, because the path's own is lowered before the comparison.
  static const struct {
    const char* Ext;
    const char* Type;
  } kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".json", "application/json"},
      {".css", "text/css; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".xml", "application/xml"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".wav", "audio/wav"},
      {".ogg", "audio/ogg"},
      {".mp3", "audio/mpeg"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".map", "application/json"},
      {".data", "application/octet-stream"},
  };
  const auto dot = path.rfind('.');
  const auto slash = path.rfind('/');
  // A dot in front of the last slash belongs to a directory name and starts no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "application/octet-stream";
  const std::string ext = Lower(path.substr(dot));
  for (const auto& t : kTypes)
    if (ext == t.Ext) return t.Type;
  return "application/octet-stream";
}

// Gives the absolute path below root, or an empty string for a request to refuse. The file itself
// may be missing, so callers still have to check it.
std::string ResolveStaticPath(const std::string& root, const std::string& requestPath) {
  namespace fs = std::filesystem;
  if (root.empty()) return {};
  std::string rel = requestPath.substr(0, requestPath.find_first_of("?#"));
  // A NUL would end the path early in C calls such as stat.
  if (rel.find('\0') != std::string::npos || rel.find('\\') != std::string::npos) return {};
  // Every segment must be a plain name: no "..", no ".", no empty middle ones.
  std::size_t at = 0;
  while (at < rel.size()) {
    std::size_t end = rel.find('/', at);
    if (end == std::string::npos) end = rel.size();
    const std::string seg = rel.substr(at, end - at);
    if (seg == ".." || seg == ".") return {};
    at = end + 1;
  }
  while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
  std::error_code ec;
  const fs::path base = fs::canonical(root, ec);
  if (ec) return {};
  // An absolute right-hand side would replace base altogether, which is why the leading slashes
  // are removed first.
  fs::path target = base / rel;
  if (fs::is_directory(target, ec)) target /= "index.html";
  // A symbolic link may not lead out of the root. A missing file may still
  // have pre-compressed siblings, so its parent is what must resolve.
  const fs::path parent = fs::weakly_canonical(target.parent_path(), ec);
  if (ec) return {};
  fs::path resolved = parent / target.filename();
  // The last component can be a link too, so an existing target is resolved in full before the
  // comparison.
  if (fs::exists(resolved, ec)) {
    resolved = fs::canonical(resolved, ec);
    if (ec) return {};
  }
  const std::string b = base.string(), r = resolved.string();
  // The separator check stops siblings with the same prefix: for the root "/srv/www",
  // "/srv/www2/x" matches eight characters but has '2' where the slash must be.
  if (r.size() <= b.size() || r.compare(0, b.size(), b) != 0 || r[b.size()] != '/') return {};
  return r;
}

}  // namespace zb::server

// WebSocket link of the native builds, over libwebsockets. One context per
// link, serviced on the caller's thread like the ENet host.
#include "net/protocol/WebSocketFraming.h"
#include "net/transport/ClientLink.h"

#include <libwebsockets.h>

#include <algorithm>
#include <cstring>

namespace zb::net {

namespace {

void QuietLws(int, const char*) {}

// Callback runs inside libwebsockets' service calls and records what happened in flags and in
// m_pending. Service hands those events to the caller, so an event seen during Flush waits until
// the next Service. Outgoing messages wait in m_out until the writeable callback takes them.
class WebSocketLink final : public ClientLink {
 public:
  WebSocketLink(const LinkSettings& s, bool secure) : m_settings(s), m_secure(secure) {}
  ~WebSocketLink() override { Abort(DisconnectReason::None); }

  bool Open(const std::string& host, uint16_t port) override {
    // The log level is global to the process, so a function-local static sets it once, at the
    // first Open.
    static const bool quiet = [] {
      lws_set_log_level(0, QuietLws);
      return true;
    }();
    (void)quiet;
    m_protocols[0].name = "zembrolt";
    m_protocols[0].callback = &WebSocketLink::Callback;
    // Whole seconds, with floors that keep the ping ahead of the hang-up: 10000 ms gives a ping
    // after 5 s without valid traffic and a hang-up at 10 s, while 500 ms rounds down to 0 and
    // becomes 1 s and 2 s.
    const uint32_t timeoutS = std::max<uint32_t>(2, m_settings.TimeoutMs / 1000);
    m_retry.secs_since_valid_ping = uint16_t(std::max<uint32_t>(1, timeoutS / 2));
    m_retry.secs_since_valid_hangup = uint16_t(timeoutS);

    lws_context_creation_info ci{};
    ci.port = CONTEXT_PORT_NO_LISTEN;
    ci.protocols = m_protocols;
    ci.gid = -1;
    ci.uid = -1;
    ci.user = this;
    ci.options = m_secure ? LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT : 0;
    m_context = lws_create_context(&ci);
    if (!m_context) return false;

    m_hostHeader = host + ":" + std::to_string(port);
    m_address = host;
    lws_client_connect_info i{};
    i.context = m_context;
    i.address = m_address.c_str();
    i.port = port;
    i.path = "/";
    i.host = m_hostHeader.c_str();
    i.local_protocol_name = "zembrolt";
    i.ssl_connection = m_secure ? LCCSCF_USE_SSL : 0;
    i.retry_and_idle_policy = &m_retry;
    i.pwsi = &m_wsi;
    // A connect that fails at once may already have run Callback and queued a Closed event; it is
    // dropped, since the false result tells the caller the same.
    if (!lws_client_connect_via_info(&i)) {
      m_pending.clear();
      Destroy();
      return false;
    }
    return true;
  }

  void Service(uint32_t timeoutMs, std::vector<LinkEvent>& out) override {
    if (!m_context) return;
    // libwebsockets chooses its own sleep, so a timer with an empty handler is what ends the wait
    // after timeoutMs. It is cancelled afterwards because traffic may have ended the wait earlier.
    if (timeoutMs > 0) {
      lws_sul_schedule(
          m_context, 0, &m_wake, [](lws_sorted_usec_list_t*) {}, lws_usec_t(timeoutMs) * LWS_US_PER_MS);
      lws_service(m_context, 0);
      lws_sul_cancel(&m_wake);
    }
    // One round reads one buffer's worth: keep going while messages come
    // (a room's state, a burst of relays), so a frame takes in all that
    // arrived instead of falling behind the server.
    for (int round = 0; round < 64; ++round) {
      const std::size_t before = m_pending.size();
      lws_service(m_context, -1);
      if (m_pending.size() == before) break;
    }
    // Looked up before the events are moved out. The context is destroyed here and not in
    // Callback, which runs inside that same context.
    const bool closed = std::any_of(m_pending.begin(), m_pending.end(),
                                    [](const LinkEvent& e) { return e.What == LinkEvent::Type::Closed; });
    for (auto& e : m_pending) out.push_back(std::move(e));
    m_pending.clear();
    if (closed) Destroy();
  }

  bool Send(uint8_t, bool reliable, std::span<const uint8_t> bytes) override {
    if (!m_open || m_closing) return false;
    if (!m_out.Queue(reliable, bytes)) return false;
    lws_callback_on_writable(m_wsi);
    return true;
  }

  void Flush() override {
    if (m_context && m_open && m_out.Pending()) {
      lws_callback_on_writable(m_wsi);
      lws_service(m_context, -1);
    }
  }

  bool IsOpen() const override { return m_open; }

  // Marks the link as closing and asks for a writeable callback, which first empties m_out and
  // then starts the close; Send refuses new messages from here on.
  void Close(DisconnectReason reason) override {
    if (!m_open || m_closing) return;
    m_closing = true;
    m_closeReason = reason;
    lws_callback_on_writable(m_wsi);
  }

  void Abort(DisconnectReason) override {
    // Closing the socket is the last word: the server sees the
    // connection end at once.
    Destroy();
  }

  uint64_t SupersededStreamEntries() const override { return m_out.Superseded(); }

 private:
  static int Callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, std::size_t len) {
    auto* self = static_cast<WebSocketLink*>(lws_context_user(lws_get_context(wsi)));
    // lws_context_destroy calls back for the connection it tears down; m_destroying keeps those
    // calls from queueing events.
    if (!self || self->m_destroying) return lws_callback_http_dummy(wsi, reason, user, in, len);
    switch (reason) {
      case LWS_CALLBACK_CLIENT_ESTABLISHED:
        self->m_open = true;
        self->m_pending.push_back(LinkEvent::Open());
        return 0;
      case LWS_CALLBACK_CLIENT_RECEIVE: {
        // One message can come in several calls. A 10000-byte frame read as 4096, 4096 and 1808
        // bytes is a final fragment all three times, but only the third leaves no payload
        // remaining.
        const bool last = lws_is_final_fragment(wsi) && lws_remaining_packet_payload(wsi) == 0;
        if (!self->m_in.Add({static_cast<const uint8_t*>(in), len}, lws_is_first_fragment(wsi) != 0, last)) return 0;
        std::vector<uint8_t> message = self->m_in.Take();
        if (IsKeepAlive(message)) return 0;
        const uint8_t channel = ChannelOfServerMessage(message);
        self->m_pending.push_back(LinkEvent::Message(channel, std::move(message)));
        return 0;
      }
      case LWS_CALLBACK_CLIENT_WRITEABLE: {
        std::vector<uint8_t> message = self->m_out.Next();
        if (!message.empty()) {
          // lws_write builds the frame header in the LWS_PRE bytes in front of the payload, so
          // that room must exist.
          self->m_scratch.resize(LWS_PRE + message.size());
          std::memcpy(self->m_scratch.data() + LWS_PRE, message.data(), message.size());
          if (lws_write(wsi, self->m_scratch.data() + LWS_PRE, message.size(), LWS_WRITE_BINARY) < int(message.size()))
            return -1;
        } else if (self->m_closing) {
          const char* why = DisconnectReasonName(self->m_closeReason);
          lws_close_reason(wsi, lws_close_status(CloseCodeFor(self->m_closeReason)),
                           reinterpret_cast<unsigned char*>(const_cast<char*>(why)), std::strlen(why));
          return -1;
        }
        // One write per writeable callback: ask for another while messages wait. While closing,
        // ask even with an empty queue, so that the branch above gets its turn to end the
        // connection.
        if (self->m_out.Pending() || self->m_closing) lws_callback_on_writable(wsi);
        return 0;
      }
      case LWS_CALLBACK_WS_PEER_INITIATED_CLOSE:
        if (len >= 2) {
          const auto* b = static_cast<const uint8_t*>(in);
          // Network byte order: 0x03 0xE8 becomes 3 * 256 + 232 = 1000.
          self->m_peerCloseCode = (int(b[0]) << 8) | b[1];
        }
        return 0;
      case LWS_CALLBACK_CLIENT_CONNECTION_ERROR: {
        self->m_pending.push_back(LinkEvent::Close(DisconnectReason::None, true));
        self->m_open = false;
        self->m_wsi = nullptr;
        return 0;
      }
      case LWS_CALLBACK_CLIENT_CLOSED: {
        const CloseMeaning m = InterpretCloseCode(self->m_peerCloseCode);
        // A close this side asked for is not reported as an error, whatever code came back.
        self->m_pending.push_back(LinkEvent::Close(m.Reason, m.Error && !self->m_closing));
        self->m_open = false;
        self->m_wsi = nullptr;
        return 0;
      }
      default: break;
    }
    return lws_callback_http_dummy(wsi, reason, user, in, len);
  }

  void Destroy() {
    if (m_context) {
      m_destroying = true;
      // m_wake is linked into the context's timer list, so it is taken out before the context
      // goes.
      lws_sul_cancel(&m_wake);
      lws_context_destroy(m_context);
    }
    m_context = nullptr;
    m_wsi = nullptr;
    m_open = false;
    m_destroying = false;
  }

  LinkSettings m_settings;
  bool m_secure;
  // The second entry stays zeroed: it ends the list for libwebsockets.
  lws_protocols m_protocols[2]{};
  lws_retry_bo_t m_retry{};
  lws_sorted_usec_list_t m_wake{};
  lws_context* m_context = nullptr;
  lws* m_wsi = nullptr;
  std::string m_address, m_hostHeader;
  bool m_open = false;
  bool m_closing = false;
  bool m_destroying = false;
  DisconnectReason m_closeReason = DisconnectReason::None;
  int m_peerCloseCode = 0;
  MessageAssembler m_in{kMaxIncomingMessageBytes};
  std::vector<uint8_t> m_scratch;
  OutgoingQueue m_out;
  std::vector<LinkEvent> m_pending;
};

}  // namespace

std::unique_ptr<ClientLink> MakeWebSocketLink(const LinkSettings& settings, bool secure) {
  return std::make_unique<WebSocketLink>(settings, secure);
}

}  // namespace zb::net

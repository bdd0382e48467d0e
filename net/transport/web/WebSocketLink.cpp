// WebSocket link of the browser build, over the page's own WebSocket
// (emscripten/websocket.h). The browser calls back between frames; what
// arrives waits here until the next Service(). The browser answers the
// server's pings by itself but never tells the page about them, so a server
// that goes quiet is noticed by the server's keep-alive messages stopping.
#include "net/protocol/WebSocketFraming.h"
#include "net/transport/ClientLink.h"

#include <emscripten/websocket.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace zb::net {

namespace {

uint64_t NowMs() {
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

/// Bytes the browser may hold unsent before stream entries wait here
/// (where a newer one replaces them) instead of behind each other there.
constexpr unsigned long long kMaxBrowserBuffered = 64 * 1024;

class BrowserWebSocketLink final : public ClientLink {
 public:
  BrowserWebSocketLink(const LinkSettings& s, bool secure) : m_settings(s), m_secure(secure) {}
  ~BrowserWebSocketLink() override { Drop(); }

  bool Open(const std::string& host, uint16_t port) override {
    if (m_socket > 0 || host.empty() || !emscripten_websocket_is_supported()) return false;
    const bool literalV6 = host.find(':') != std::string::npos && host.front() != '[';
    const std::string url = std::string(m_secure ? "wss://" : "ws://") + (literalV6 ? "[" + host + "]" : host) + ":" +
                            std::to_string(port) + "/";
    EmscriptenWebSocketCreateAttributes attr;
    emscripten_websocket_init_create_attributes(&attr);
    attr.url = url.c_str();
    attr.protocols = nullptr;
    attr.createOnMainThread = EM_TRUE;
    const EMSCRIPTEN_WEBSOCKET_T socket = emscripten_websocket_new(&attr);
    if (socket <= 0) return false;
    m_socket = socket;
    emscripten_websocket_set_onopen_callback(m_socket, this, &BrowserWebSocketLink::OnOpen);
    emscripten_websocket_set_onmessage_callback(m_socket, this, &BrowserWebSocketLink::OnMessage);
    emscripten_websocket_set_onclose_callback(m_socket, this, &BrowserWebSocketLink::OnClose);
    return true;
  }

  void Service(uint32_t, std::vector<LinkEvent>& out) override {
    // A page never blocks: the browser delivers between frames.
    if (m_open && !m_closing && NowMs() - m_lastHeardMs > m_settings.TimeoutMs) {
      // Neither messages nor keep-alives: the server or the way to it is gone.
      m_pending.push_back(LinkEvent::Close(DisconnectReason::None, false));
      Drop();
    }
    Pump();
    for (auto& e : m_pending) out.push_back(std::move(e));
    m_pending.clear();
  }

  bool Send(uint8_t, bool reliable, std::span<const uint8_t> bytes) override {
    if (!m_open || m_closing) return false;
    return m_out.Queue(reliable, bytes);
  }

  void Flush() override { Pump(); }

  bool IsOpen() const override { return m_open; }

  void Close(DisconnectReason reason) override {
    if (!m_open || m_closing) return;
    m_closing = true;
    // Everything queued goes first: the browser sends its buffer before
    // the close frame.
    Pump();
    const char* why = DisconnectReasonName(reason);
    emscripten_websocket_close(m_socket, static_cast<unsigned short>(CloseCodeFor(reason)), why);
  }

  void Abort(DisconnectReason reason) override {
    if (m_socket > 0 && m_open && !m_closing)
      emscripten_websocket_close(m_socket, static_cast<unsigned short>(CloseCodeFor(reason)),
                                 DisconnectReasonName(reason));
    Drop();
  }

  uint64_t SupersededStreamEntries() const override { return m_out.Superseded(); }

 private:
  static EM_BOOL OnOpen(int, const EmscriptenWebSocketOpenEvent*, void* user) {
    auto* self = static_cast<BrowserWebSocketLink*>(user);
    self->m_open = true;
    self->m_lastHeardMs = NowMs();
    self->m_pending.push_back(LinkEvent::Open());
    return EM_TRUE;
  }

  static EM_BOOL OnMessage(int, const EmscriptenWebSocketMessageEvent* e, void* user) {
    auto* self = static_cast<BrowserWebSocketLink*>(user);
    self->m_lastHeardMs = NowMs();
    // Text is not ours to read, and an empty message is the server's keep-alive.
    if (e->isText || IsKeepAlive({e->data, e->numBytes}) || self->m_closing) return EM_TRUE;
    // The browser hands over whole messages; keep one byte beyond the bound
    // so the decoder still refuses an oversized one.
    const std::size_t n = std::min<std::size_t>(e->numBytes, kMaxIncomingMessageBytes);
    std::vector<uint8_t> message(e->data, e->data + n);
    const uint8_t channel = ChannelOfServerMessage(message);
    self->m_pending.push_back(LinkEvent::Message(channel, std::move(message)));
    return EM_TRUE;
  }

  static EM_BOOL OnClose(int, const EmscriptenWebSocketCloseEvent* e, void* user) {
    auto* self = static_cast<BrowserWebSocketLink*>(user);
    const bool wasOpen = self->m_open;
    const CloseMeaning m = InterpretCloseCode(e->code);
    // Never opened: refused or unreachable (the error event before it says
    // no more). Opened and cut off without a close frame (1006): lost, as a
    // link that went quiet.
    const bool error = !wasOpen || (m.Error && !self->m_closing);
    self->m_pending.push_back(LinkEvent::Close(self->m_closing ? DisconnectReason::None : m.Reason, error));
    self->Drop();
    return EM_TRUE;
  }

  /// Hands queued messages to the browser while it is not holding much.
  void Pump() {
    if (m_socket <= 0 || !m_open) return;
    while (m_out.Pending()) {
      unsigned long long buffered = 0;
      emscripten_websocket_get_buffered_amount(m_socket, &buffered);
      if (buffered > kMaxBrowserBuffered && !m_closing) break;
      std::vector<uint8_t> message = m_out.Next();
      if (message.empty()) break;
      if (emscripten_websocket_send_binary(m_socket, message.data(), uint32_t(message.size())) !=
          EMSCRIPTEN_RESULT_SUCCESS)
        break;
    }
  }

  void Drop() {
    if (m_socket > 0) {
      // Unhooks the callbacks; a socket still open is closed first.
      unsigned short state = 3;
      emscripten_websocket_get_ready_state(m_socket, &state);
      if (state < 2) emscripten_websocket_close(m_socket, 1000, nullptr);
      emscripten_websocket_delete(m_socket);
    }
    m_socket = 0;
    m_open = false;
    m_out.Clear();
  }

  LinkSettings m_settings;
  bool m_secure;
  EMSCRIPTEN_WEBSOCKET_T m_socket = 0;
  bool m_open = false;
  bool m_closing = false;
  uint64_t m_lastHeardMs = 0;
  OutgoingQueue m_out;
  std::vector<LinkEvent> m_pending;
};

}  // namespace

std::unique_ptr<ClientLink> MakeWebSocketLink(const LinkSettings& settings, bool secure) {
  return std::make_unique<BrowserWebSocketLink>(settings, secure);
}

}  // namespace zb::net

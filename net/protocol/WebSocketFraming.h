#pragma once
// How protocol messages travel over a WebSocket, shared by the server's
// listener and the clients' links: one protocol message per binary message;
// the reason for closing as close code 4000 + DisconnectReason; one outgoing
// queue per connection in which reliable messages wait in order and stream
// messages wait newest-only (StreamCoalescer).

#include "net/protocol/Messages.h"
#include "net/protocol/StreamCoalescer.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace zb::net {

/// Largest message a client takes from the server (the server's own room
/// state can be large), plus one byte so an oversized one fails to decode.
inline constexpr std::size_t kMaxIncomingMessageBytes = 256 * 1024 + 1;
/// The server sends an empty binary message to a peer it had nothing else
/// for during this long. Browsers answer pings without telling the page, so
/// this is how a page's link tells a quiet room from a server that is gone.
inline constexpr uint32_t kKeepAliveMs = 2000;
/// An empty message carries no protocol message: it only says "still here".
inline bool IsKeepAlive(std::span<const uint8_t> message) { return message.empty(); }
/// Close codes 4000-4999 belong to the application.
inline constexpr int kCloseCodeBase = 4000;

int CloseCodeFor(DisconnectReason reason);

struct CloseMeaning {
  DisconnectReason Reason = DisconnectReason::None;
  bool Error = false;  ///< a close code that is neither ours nor a plain close
};
/// code 0: the connection ended without a close frame (lost).
CloseMeaning InterpretCloseCode(int code);

/// The ENet channel a server message would have used (what the client
/// counts its bytes by): stream relays on the stream channel, the rest reliable.
uint8_t ChannelOfServerMessage(std::span<const uint8_t> message);
/// The same for a client message, as the server sees it.
uint8_t ChannelOfClientMessage(std::span<const uint8_t> message);

/// Puts a message back together from the fragments a WebSocket library
/// hands over. Keeps at most `keepBytes`: a longer message arrives cut to that
/// length, so the decoder still sees (and refuses) it as too large without
/// the receiver holding all of it.
class MessageAssembler {
 public:
  explicit MessageAssembler(std::size_t keepBytes) : m_keep(keepBytes) {}
  /// One fragment; true when it ended a message (then Take() it).
  bool Add(std::span<const uint8_t> fragment, bool first, bool last);
  std::vector<uint8_t> Take();

 private:
  std::size_t m_keep;
  std::vector<uint8_t> m_message;
};

class OutgoingQueue {
 public:
  /// streamType: the stream message this side sends (StreamRelay from the
  /// server, StreamBatch from a client); maxQueuedBytes bounds the reliable backlog.
  explicit OutgoingQueue(MsgType streamType = MsgType::StreamBatch, std::size_t maxQueuedBytes = 8u << 20,
                         std::size_t maxStreamMessageBytes = 16u << 10);
  /// False when the reliable backlog would pass its bound (nothing queued).
  bool Queue(bool reliable, std::span<const uint8_t> bytes);
  /// The next message to write: reliable ones first, then one of the
  /// pending stream entries. Empty when nothing waits.
  std::vector<uint8_t> Next();
  bool Pending() const { return !m_reliable.empty() || !m_streams.Empty(); }
  std::size_t QueuedBytes() const { return m_queuedBytes; }
  uint64_t Superseded() const { return m_streams.Superseded(); }
  void Clear();

 private:
  std::size_t m_maxQueuedBytes;
  std::size_t m_maxStreamMessageBytes;
  std::deque<std::vector<uint8_t>> m_reliable;
  std::size_t m_queuedBytes = 0;
  StreamCoalescer m_streams;
};

}  // namespace zb::net

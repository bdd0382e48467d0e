/*
 * Maps disconnect reasons to WebSocket close codes and back, joins received fragments into whole
 * messages and decides the order of outgoing ones. OutgoingQueue offers unreliable bytes to the
 * StreamCoalescer first and puts whatever that does not merge into a byte-bounded FIFO, which Next
 * empties before it asks for stream data.
 */
#include "net/protocol/WebSocketFraming.h"

#include <algorithm>

namespace zb::net {

int CloseCodeFor(DisconnectReason reason) { return kCloseCodeBase + int(reason); }

CloseMeaning InterpretCloseCode(int code) {
  CloseMeaning m;
  if (code == 0 || code == 1000 || code == 1001 || code == 1006) return m;  // ended without a reason: lost
  // Replaced is the upper bound of the accepted range, so a reason numbered above it would come
  // back as an error instead.
  if (code >= kCloseCodeBase && code <= kCloseCodeBase + int(DisconnectReason::Replaced)) {
    m.Reason = DisconnectReason(code - kCloseCodeBase);
    return m;
  }
  m.Error = true;
  return m;
}

uint8_t ChannelOfServerMessage(std::span<const uint8_t> message) {
  return !message.empty() && message[0] == uint8_t(MsgType::StreamRelay) ? kStreamChannel : kReliableChannel;
}

uint8_t ChannelOfClientMessage(std::span<const uint8_t> message) {
  return !message.empty() && message[0] == uint8_t(MsgType::StreamBatch) ? kStreamChannel : kReliableChannel;
}

bool MessageAssembler::Add(std::span<const uint8_t> fragment, bool first, bool last) {
  if (first) m_message.clear();
  // With m_keep at 10 and 8 bytes held, a 5-byte fragment adds 2, and later ones add nothing until
  // a first fragment clears the buffer.
  if (m_message.size() < m_keep)
    m_message.insert(m_message.end(), fragment.begin(),
                     fragment.begin() + std::ptrdiff_t(std::min(fragment.size(), m_keep - m_message.size())));
  return last;
}

std::vector<uint8_t> MessageAssembler::Take() {
  std::vector<uint8_t> out;
  out.swap(m_message);
  return out;
}

OutgoingQueue::OutgoingQueue(MsgType streamType, std::size_t maxQueuedBytes, std::size_t maxStreamMessageBytes)
    : m_maxQueuedBytes(maxQueuedBytes), m_maxStreamMessageBytes(maxStreamMessageBytes), m_streams(streamType) {}

bool OutgoingQueue::Queue(bool reliable, std::span<const uint8_t> bytes) {
  if (!reliable && m_streams.Merge(bytes)) return true;
  // Anything else (a reliable message, an unreliable event) keeps its place in line.
  if (m_queuedBytes + bytes.size() > m_maxQueuedBytes) return false;
  m_reliable.emplace_back(bytes.begin(), bytes.end());
  // m_queuedBytes stays the sum of the sizes in m_reliable: Next subtracts what it pops and Clear
  // zeroes it.
  m_queuedBytes += bytes.size();
  return true;
}

std::vector<uint8_t> OutgoingQueue::Next() {
  if (!m_reliable.empty()) {
    std::vector<uint8_t> front = std::move(m_reliable.front());
    m_reliable.pop_front();
    m_queuedBytes -= front.size();
    return front;
  }
  return m_streams.TakeMessage(m_maxStreamMessageBytes);
}

void OutgoingQueue::Clear() {
  m_reliable.clear();
  m_queuedBytes = 0;
  m_streams.Clear();
}

}  // namespace zb::net

#pragma once
// Newest-only queue of state-stream entries for a link that has a single
// reliable, ordered stream (WebSocket). Over ENet a late stream datagram is
// simply lost; over one ordered stream it would delay every newer one, so
// while a link is behind only the newest entry per view is kept and the older
// one is counted as superseded.
//
// Both directions use it: the server merges its StreamRelay messages (entries
// stamped with the sender), the client its StreamBatch messages.

#include "net/protocol/Messages.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace zb::net {

class StreamCoalescer {
 public:
  /// type: MsgType::StreamRelay (entries carry a sender) or MsgType::StreamBatch.
  explicit StreamCoalescer(MsgType type);

  /// Takes the entries of one whole message of the coalescer's type. False
  /// (and nothing taken) when the bytes are not such a message.
  bool Merge(std::span<const uint8_t> message);
  bool Empty() const { return m_entries.empty(); }
  std::size_t Size() const { return m_entries.size(); }
  /// Entries replaced by a newer one for the same view before being sent.
  uint64_t Superseded() const { return m_superseded; }
  /// One message of the oldest pending entries, in the order their views
  /// first became pending, at most maxBytes long (but at least one entry).
  /// Empty when nothing is pending.
  std::vector<uint8_t> TakeMessage(std::size_t maxBytes);
  void Clear();

 private:
  struct Entry {
    uint64_t Key;
    std::vector<uint8_t> Bytes;  ///< [sender][view][values] or [view][values], as on the wire
  };
  MsgType m_type;
  bool m_stamped;
  std::vector<Entry> m_entries;                       ///< pending, oldest view first
  std::unordered_map<uint64_t, std::size_t> m_index;  ///< key -> position in m_entries
  uint64_t m_superseded = 0;
};

}  // namespace zb::net

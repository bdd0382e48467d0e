/*
 * Keeps pending stream entries as raw wire bytes and packs them into new messages without decoding
 * their values. Merge walks a whole batch first, then files each entry under its key; TakeMessage
 * removes entries from the front. m_index holds each key's position in m_entries, so the two must
 * change together.
 */
#include "net/protocol/StreamCoalescer.h"

#include "net/protocol/Codec.h"

#include <limits>

namespace zb::net {

namespace {

/// Generous bounds: the bytes come from our own encoder on this machine or
/// were already checked by the server; only the shape is walked here.
CodecLimits WalkLimits() {
  CodecLimits l;
  l.MaxMessageBytes = std::numeric_limits<uint32_t>::max();
  l.MaxTotalElements = std::numeric_limits<uint32_t>::max();
  l.MaxElements = 1u << 20;
  l.MaxStringBytes = 1u << 20;
  l.MaxByteArrayBytes = 1u << 24;
  l.MaxDepth = 64;
  return l;
}

}  // namespace

StreamCoalescer::StreamCoalescer(MsgType type) : m_type(type), m_stamped(type == MsgType::StreamRelay) {}

bool StreamCoalescer::Merge(std::span<const uint8_t> message) {
  if (message.empty() || message[0] != uint8_t(m_type)) return false;
  static const CodecLimits limits = WalkLimits();
  ByteReader r(message.subspan(1), limits);
  uint32_t count = 0;
  if (!r.Count(count, m_stamped ? 9 : 5)) return false;
  struct Span {
    uint64_t Key;
    std::size_t From, To;
  };
  // Only offsets are gathered in this pass, so a malformed later entry returns false with the
  // queue still untouched.
  std::vector<Span> found;
  found.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const std::size_t from = r.Position();
    int32_t sender = 0, view = 0;
    if (m_stamped && !r.I32(sender)) return false;
    if (!r.I32(view)) return false;
    uint32_t n = 0;
    bool ok = r.Enter() && r.Count(n, 1);
    for (uint32_t k = 0; ok && k < n; ++k) ok = SkipValue(r);
    r.Leave();
    if (!ok) return false;
    // Sender fills the high half and view the low half: sender 2, view 2001 gives 2 * 2^32 + 2001.
    // The uint32_t casts keep a negative view from sign-extending over the sender.
    found.push_back({(uint64_t(uint32_t(sender)) << 32) | uint32_t(view), from, r.Position()});
  }
  if (!r.Ok() || !r.AtEnd()) return false;
  for (const Span& s : found) {
    auto bytes = r.Slice(s.From, s.To);
    auto [it, inserted] = m_index.try_emplace(s.Key, m_entries.size());
    if (inserted) {
      m_entries.push_back({s.Key, std::vector<uint8_t>(bytes.begin(), bytes.end())});
    } else {
      // The newer bytes take over the old place in the queue, so a view that updates often does
      // not lose its turn.
      m_entries[it->second].Bytes.assign(bytes.begin(), bytes.end());
      ++m_superseded;
    }
  }
  return true;
}

std::vector<uint8_t> StreamCoalescer::TakeMessage(std::size_t maxBytes) {
  std::vector<uint8_t> out;
  if (m_entries.empty()) return out;
  // Starts at 6 for the type byte plus at most 5 bytes of count. With maxBytes 100 and entries of
  // 40, 50 and 30 bytes, the sum runs 46, 96, 126, so two are taken.
  std::size_t n = 0, bytes = 6;
  while (n < m_entries.size() && (n == 0 || bytes + m_entries[n].Bytes.size() <= maxBytes)) {
    bytes += m_entries[n].Bytes.size();
    ++n;
  }
  out.reserve(bytes);
  ByteWriter w(out);
  w.U8(uint8_t(m_type));
  w.VarU32(uint32_t(n));
  for (std::size_t i = 0; i < n; ++i) w.Raw(m_entries[i].Bytes.data(), m_entries[i].Bytes.size());
  m_entries.erase(m_entries.begin(), m_entries.begin() + std::ptrdiff_t(n));
  // Removing the front shifts the remaining positions, so the index is rebuilt.
  m_index.clear();
  for (std::size_t i = 0; i < m_entries.size(); ++i) m_index[m_entries[i].Key] = i;
  return out;
}

void StreamCoalescer::Clear() {
  m_entries.clear();
  m_index.clear();
}

}  // namespace zb::net

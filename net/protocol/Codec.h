#pragma once
// Byte-level reader/writer and the tagged value codec (wire format in
// docs/protocol.md). Decoding never trusts the input: every length is checked
// against the bytes left and against CodecLimits before anything is
// allocated, so any byte string yields a value or a DecodeError.

#include "net/protocol/Value.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zb::net {

/// Bounds applied while decoding (and checked by Validate before sending).
struct CodecLimits {
  uint32_t MaxDepth = 8;               ///< nesting levels of containers inside one value (1 = flat array)
  uint32_t MaxElements = 1024;         ///< entries in one array, table or message list
  uint32_t MaxTotalElements = 8192;    ///< values in one message, all levels together
  uint32_t MaxStringBytes = 2048;      ///< bytes in one UTF-8 string
  uint32_t MaxByteArrayBytes = 16384;  ///< bytes in one byte array
  uint32_t MaxMessageBytes = 65536;    ///< bytes in one encoded message
};

enum class DecodeError : uint8_t {
  None = 0,
  Truncated,
  BadTag,
  TooDeep,
  TooManyElements,
  StringTooLong,
  BadUtf8,
  BadKey,
  DuplicateKey,
  BadVarint,
  BadEnum,
  TrailingBytes,
  MessageTooLarge,
  UnknownMessage,
  Empty,
};
const char* DecodeErrorName(DecodeError error);

/// True when the bytes are well-formed UTF-8 (no overlong forms, no
/// surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

class ByteWriter {
 public:
  explicit ByteWriter(std::vector<uint8_t>& out) : m_out(out) {}

  void U8(uint8_t v) { m_out.push_back(v); }
  void U16(uint16_t v) {
    uint8_t* p = Grow(2);
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
  }
  void U32(uint32_t v) {
    uint8_t* p = Grow(4);
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
  }
  /// Unsigned LEB128, at most 5 bytes.
  void VarU32(uint32_t v) {
    while (v >= 0x80) {
      m_out.push_back(uint8_t(v | 0x80));
      v >>= 7;
    }
    m_out.push_back(uint8_t(v));
  }
  void Raw(const void* data, std::size_t size) {
    if (size > 0) std::memcpy(Grow(size), data, size);
  }
  void Str(std::string_view s) {
    VarU32(static_cast<uint32_t>(s.size()));
    Raw(s.data(), s.size());
  }
  std::size_t Size() const { return m_out.size(); }
  std::vector<uint8_t>& Buffer() { return m_out; }

 private:
  uint8_t* Grow(std::size_t n) {
    const std::size_t at = m_out.size();
    m_out.resize(at + n);
    return m_out.data() + at;
  }
  std::vector<uint8_t>& m_out;
};

/// Per-message decoding state: the limits, the running element total and the
/// first error. Every Read* returns false once an error is recorded.
class ByteReader {
 public:
  ByteReader(std::span<const uint8_t> data, const CodecLimits& limits) : m_data(data), m_limits(limits) {}

  bool Ok() const { return m_error == DecodeError::None; }
  DecodeError Error() const { return m_error; }
  bool Fail(DecodeError e) {
    if (m_error == DecodeError::None) m_error = e;
    return false;
  }
  std::size_t Remaining() const { return m_data.size() - m_pos; }
  std::size_t Position() const { return m_pos; }
  bool AtEnd() const { return m_pos == m_data.size(); }
  std::span<const uint8_t> Slice(std::size_t from, std::size_t to) const { return m_data.subspan(from, to - from); }
  const CodecLimits& Limits() const { return m_limits; }

  bool U8(uint8_t& v) {
    if (!Need(1)) return false;
    v = m_data[m_pos++];
    return true;
  }
  bool U16(uint16_t& v) {
    if (!Need(2)) return false;
    v = uint16_t(m_data[m_pos] | (m_data[m_pos + 1] << 8));
    m_pos += 2;
    return true;
  }
  bool U32(uint32_t& v) {
    if (!Need(4)) return false;
    v = uint32_t(m_data[m_pos]) | (uint32_t(m_data[m_pos + 1]) << 8) | (uint32_t(m_data[m_pos + 2]) << 16) |
        (uint32_t(m_data[m_pos + 3]) << 24);
    m_pos += 4;
    return true;
  }
  bool I32(int32_t& v) {
    uint32_t u;
    if (!U32(u)) return false;
    v = static_cast<int32_t>(u);
    return true;
  }
  bool F32(float& v) {
    uint32_t u;
    if (!U32(u)) return false;
    std::memcpy(&v, &u, 4);
    return true;
  }
  bool Bool(bool& v) {
    uint8_t b;
    if (!U8(b)) return false;
    if (b > 1) return Fail(DecodeError::BadEnum);
    v = b != 0;
    return true;
  }
  bool VarU32(uint32_t& v);
  /// A count of list entries, checked against MaxElements, the running total
  /// and the bytes left (each entry takes at least minBytesEach).
  bool Count(uint32_t& n, std::size_t minBytesEach = 1);
  bool Str(std::string& s);
  bool SkipStr();
  /// Depth bookkeeping for nested containers.
  bool Enter() {
    if (++m_depth > m_limits.MaxDepth) return Fail(DecodeError::TooDeep);
    return true;
  }
  void Leave() { --m_depth; }
  bool Need(std::size_t n) {
    if (!Ok()) return false;
    if (m_data.size() - m_pos < n) return Fail(DecodeError::Truncated);
    return true;
  }
  const uint8_t* Take(std::size_t n) {
    if (!Need(n)) return nullptr;
    const uint8_t* p = m_data.data() + m_pos;
    m_pos += n;
    return p;
  }

 private:
  std::span<const uint8_t> m_data;
  const CodecLimits& m_limits;
  std::size_t m_pos = 0;
  uint32_t m_depth = 0;
  uint32_t m_total = 0;
  DecodeError m_error = DecodeError::None;
};

// --- Tagged values -----------------------------------------------------------

void WriteValue(ByteWriter& w, const Value& v);
/// Table body without its tag (used for message fields typed as tables).
void WriteHashtable(ByteWriter& w, const Hashtable& t);
void WriteObjectArray(ByteWriter& w, const ObjectArray& a);

bool ReadValue(ByteReader& r, Value& out);
bool ReadHashtable(ByteReader& r, Hashtable& out);
bool ReadObjectArray(ByteReader& r, ObjectArray& out);
/// Walks one tagged value with the same checks as ReadValue but allocates
/// nothing; the server uses it to validate stream payloads it relays verbatim.
bool SkipValue(ByteReader& r);

/// Checks a value against the limits before it is sent, so a client learns of
/// an oversized property or argument locally instead of being refused.
DecodeError Validate(const Value& v, const CodecLimits& limits);
DecodeError Validate(const Hashtable& t, const CodecLimits& limits);

/// Whole-buffer helpers: one value, nothing after it.
std::vector<uint8_t> EncodeValue(const Value& v);
DecodeError DecodeValue(std::span<const uint8_t> data, Value& out, const CodecLimits& limits = {});

}  // namespace zb::net

/*
 * Turns tagged values into bytes and back, and holds the checks that keep both directions in
 * agreement. Writing goes from WriteValue to WriteBody, which calls back into WriteValue for
 * nested tables and object arrays; ReadValue and ReadBody mirror that path. One ByteReader travels
 * through a whole decode with the position, nesting depth, element total and first error, so a
 * failure deep inside ends everything above it. SkipValue applies the reading rules to bytes whose
 * value is not wanted, and Validator applies them to a value in memory, so a changed rule has to
 * change in all three. The writers check no limits; that is Validate's part, before encoding.
 */
#include "net/protocol/Codec.h"

#include <type_traits>

namespace zb::net {

// Returns string literals, so the caller owns nothing and may keep the pointer.
const char* DecodeErrorName(DecodeError error) {
  switch (error) {
    case DecodeError::None: return "none";
    case DecodeError::Truncated: return "truncated";
    case DecodeError::BadTag: return "bad tag";
    case DecodeError::TooDeep: return "nested too deep";
    case DecodeError::TooManyElements: return "too many elements";
    case DecodeError::StringTooLong: return "string too long";
    case DecodeError::BadUtf8: return "invalid UTF-8";
    case DecodeError::BadKey: return "bad table key";
    case DecodeError::DuplicateKey: return "duplicate table key";
    case DecodeError::BadVarint: return "bad varint";
    case DecodeError::BadEnum: return "value out of range";
    case DecodeError::TrailingBytes: return "trailing bytes";
    case DecodeError::MessageTooLarge: return "message too large";
    case DecodeError::UnknownMessage: return "unknown message type";
    case DecodeError::Empty: return "empty message";
  }
  // Reached only by a number that matches no enumerator, such as one cast from a raw byte.
  return "?";
}

// Decodes each sequence to its code point and then checks that the point was allowed in that
// length. Empty text is valid.
bool IsValidUtf8(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Fast path over ASCII runs, eight bytes at a time.
    while (i + 8 <= n) {
      // Copied with memcpy because s + i need not be aligned for a uint64_t. The mask has the top
      // bit of every byte set, so the test works in either byte order.
      uint64_t chunk;
      std::memcpy(&chunk, s + i, 8);
      if (chunk & 0x8080808080808080ull) break;
      i += 8;
    }
    // The fast path may have consumed the text exactly, and s[i] would then read past the end.
    if (i >= n) break;
    // Fewer than eight bytes are left, or one of the next eight is not ASCII. ASCII bytes ahead of
    // it are stepped over singly.
    const uint8_t c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    // The lead byte's high bits give the length and its low bits start the code point. For E2 82
    // AC the length is 3 and cp runs 0x02, 0x82, 0x20AC.
    std::size_t len;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      // A continuation byte (10xxxxxx) with no lead before it, or a lead of F8 and above, ends up
      // here.
      return false;
    }
    // Has to come before the loop below, which reads s[i + 1] up to s[i + len - 1]. n - i cannot
    // wrap because i < n here.
    if (n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const uint8_t cc = s[i + k];
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // A point that fits a shorter form is overlong: C0 80 decodes to 0 in two bytes and is
    // refused, so a character has a single spelling.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;
    // F4 90 80 80 gives 0x110000, just past the last code point; ED A0 80 gives 0xD800, the first
    // surrogate.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// --- Reader ------------------------------------------------------------------

bool ByteReader::VarU32(uint32_t& v) {
  // Seven bits per byte, lowest first: AC 02 gives 0x2C + (2 << 7) = 300. `v` is written only on
  // success.
  uint32_t result = 0;
  for (int i = 0; i < 5; ++i) {
    uint8_t b;
    if (!U8(b)) return false;
    // The fifth byte supplies bits 28 to 31, so only its low four bits may be set. The mask covers
    // the continuation bit too, so a sixth byte is never asked for.
    if (i == 4 && (b & 0xF0)) return Fail(DecodeError::BadVarint);  // more than 32 bits
    result |= uint32_t(b & 0x7F) << (7 * i);
    if (!(b & 0x80)) {
      // Reject non-minimal forms so every value has exactly one encoding.
      if (i > 0 && b == 0) return Fail(DecodeError::BadVarint);
      v = result;
      return true;
    }
  }
  return Fail(DecodeError::BadVarint);
}

// Runs before any reserve, so a forged count cannot claim memory: 1000 entries of 4 bytes with 100
// bytes left fails as Truncated.
bool ByteReader::Count(uint32_t& n, std::size_t minBytesEach) {
  if (!VarU32(n)) return false;
  if (n > m_limits.MaxElements) return Fail(DecodeError::TooManyElements);
  // Widened to 64 bits, as is the product below, so that neither can wrap around and pass the
  // comparison.
  if (uint64_t(m_total) + n > m_limits.MaxTotalElements) return Fail(DecodeError::TooManyElements);
  if (uint64_t(n) * minBytesEach > Remaining()) return Fail(DecodeError::Truncated);
  // The total is never lowered when a container ends, so it bounds the lists of one reader
  // together, side by side as well as nested.
  m_total += n;
  return true;
}

bool ByteReader::Str(std::string& s) {
  uint32_t len;
  if (!VarU32(len)) return false;
  // The length is checked against the limit first, so an overlong string reports StringTooLong
  // even when its bytes are missing as well.
  if (len > m_limits.MaxStringBytes) return Fail(DecodeError::StringTooLong);
  const uint8_t* p = Take(len);
  if (!p) return false;
  std::string_view view(reinterpret_cast<const char*>(p), len);
  if (!IsValidUtf8(view)) return Fail(DecodeError::BadUtf8);
  // Assigned only once the text has passed, so `s` keeps its old content on failure.
  s.assign(view);
  return true;
}

// Must accept and refuse exactly what Str does; only the copy is left out.
bool ByteReader::SkipStr() {
  uint32_t len;
  if (!VarU32(len)) return false;
  if (len > m_limits.MaxStringBytes) return Fail(DecodeError::StringTooLong);
  const uint8_t* p = Take(len);
  if (!p) return false;
  if (!IsValidUtf8(std::string_view(reinterpret_cast<const char*>(p), len))) return Fail(DecodeError::BadUtf8);
  return true;
}

// --- Writing -----------------------------------------------------------------

namespace {

// Keys carry a tag like values do, but only Int and String exist, and ReadKey refuses any other.
void WriteKey(ByteWriter& w, const HashKey& key) {
  if (const auto* i = std::get_if<int32_t>(&key)) {
    w.U8(uint8_t(ValueType::Int));
    w.I32(*i);
  } else {
    w.U8(uint8_t(ValueType::String));
    w.Str(std::get<std::string>(key));
  }
}

// Writes what follows the tag. The branch taken here and the tag from v.Type() must name the same
// type, since ReadBody picks its layout from the tag alone.
void WriteBody(ByteWriter& w, const Value& v) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        // Null has no body; its tag is the whole value.
        if constexpr (std::is_same_v<T, std::monostate>) {
        } else if constexpr (std::is_same_v<T, int32_t>) {
          w.I32(x);
        } else if constexpr (std::is_same_v<T, float>) {
          w.F32(x);
        } else if constexpr (std::is_same_v<T, bool>) {
          w.U8(x ? 1 : 0);
        } else if constexpr (std::is_same_v<T, uint8_t>) {
          w.U8(x);
        } else if constexpr (std::is_same_v<T, std::string>) {
          w.Str(x);
        } else if constexpr (std::is_same_v<T, Vec3>) {
          w.F32(x.X), w.F32(x.Y), w.F32(x.Z);
        } else if constexpr (std::is_same_v<T, Quat>) {
          w.F32(x.X), w.F32(x.Y), w.F32(x.Z), w.F32(x.W);
        } else if constexpr (std::is_same_v<T, ByteArray>) {
          // Bytes go out as one block after their count, while the other arrays write element by
          // element to get a fixed byte order.
          w.VarU32(uint32_t(x.size()));
          w.Raw(x.data(), x.size());
        } else if constexpr (std::is_same_v<T, IntArray>) {
          w.VarU32(uint32_t(x.size()));
          for (int32_t i : x) w.I32(i);
        } else if constexpr (std::is_same_v<T, FloatArray>) {
          w.VarU32(uint32_t(x.size()));
          for (float f : x) w.F32(f);
        } else if constexpr (std::is_same_v<T, StringArray>) {
          w.VarU32(uint32_t(x.size()));
          for (const auto& s : x) w.Str(s);
        } else if constexpr (std::is_same_v<T, ObjectArray>) {
          WriteObjectArray(w, x);
        } else if constexpr (std::is_same_v<T, Hashtable>) {
          WriteHashtable(w, x);
        }
      },
      v.Data());
}

}  // namespace

void WriteValue(ByteWriter& w, const Value& v) {
  w.U8(uint8_t(v.Type()));
  WriteBody(w, v);
}

// A table with the one entry 1 -> true takes 8 bytes: count 1, key tag and 4 key bytes, value tag
// and 1 value byte. Entries keep their stored order.
void WriteHashtable(ByteWriter& w, const Hashtable& t) {
  w.VarU32(uint32_t(t.Entries.size()));
  for (const auto& e : t.Entries) {
    WriteKey(w, e.Key);
    WriteValue(w, e.Val);
  }
}

// Each element carries its own tag, unlike the typed arrays, so one array can mix types.
void WriteObjectArray(ByteWriter& w, const ObjectArray& a) {
  w.VarU32(uint32_t(a.size()));
  for (const auto& v : a) WriteValue(w, v);
}

// --- Reading -----------------------------------------------------------------

namespace {

bool ReadKey(ByteReader& r, HashKey& key) {
  uint8_t tag;
  if (!r.U8(tag)) return false;
  if (tag == uint8_t(ValueType::Int)) {
    int32_t i;
    if (!r.I32(i)) return false;
    key = i;
    return true;
  }
  if (tag == uint8_t(ValueType::String)) {
    std::string s;
    if (!r.Str(s)) return false;
    key = std::move(s);
    return true;
  }
  return r.Fail(DecodeError::BadKey);
}

// Shared loop for counted lists. `minBytes` must not exceed the smallest encoding of one entry, or
// Count would refuse valid input. On failure `out` may hold the entries read so far.
template <class T, class ReadOne>
bool ReadArray(ByteReader& r, std::vector<T>& out, std::size_t minBytes, ReadOne readOne) {
  uint32_t n;
  if (!r.Count(n, minBytes)) return false;
  out.clear();
  out.reserve(n);  // bounded: n entries of at least minBytes each are present
  for (uint32_t i = 0; i < n; ++i) {
    T item{};
    if (!readOne(item)) return false;
    out.push_back(std::move(item));
  }
  return true;
}

// Each case reads into a local and assigns `out` last, so a failed body leaves `out` as it was.
// Containers come back here through ReadValue, with Enter bounding the recursion.
bool ReadBody(ByteReader& r, uint8_t tag, Value& out) {
  switch (static_cast<ValueType>(tag)) {
    case ValueType::Null: out = Value(); return true;
    case ValueType::Int: {
      int32_t v;
      if (!r.I32(v)) return false;
      out = Value(v);
      return true;
    }
    case ValueType::Float: {
      float v;
      if (!r.F32(v)) return false;
      out = Value(v);
      return true;
    }
    case ValueType::Bool: {
      bool v;
      if (!r.Bool(v)) return false;
      out = Value(v);
      return true;
    }
    case ValueType::Byte: {
      uint8_t v;
      if (!r.U8(v)) return false;
      out = Value(v);
      return true;
    }
    case ValueType::String: {
      std::string s;
      if (!r.Str(s)) return false;
      out = Value(std::move(s));
      return true;
    }
    case ValueType::Vec3: {
      Vec3 v;
      if (!r.F32(v.X) || !r.F32(v.Y) || !r.F32(v.Z)) return false;
      out = Value(v);
      return true;
    }
    case ValueType::Quat: {
      Quat q;
      if (!r.F32(q.X) || !r.F32(q.Y) || !r.F32(q.Z) || !r.F32(q.W)) return false;
      out = Value(q);
      return true;
    }
    case ValueType::ByteArray: {
      uint32_t n;
      if (!r.VarU32(n)) return false;
      // Byte arrays have their own limit and do not add to the element total; Validator treats
      // them the same way.
      if (n > r.Limits().MaxByteArrayBytes) return r.Fail(DecodeError::TooManyElements);
      const uint8_t* p = r.Take(n);
      if (!p) return false;
      out = Value(ByteArray(p, p + n));
      return true;
    }
    case ValueType::IntArray: {
      IntArray a;
      if (!ReadArray(r, a, 4, [&](int32_t& i) { return r.I32(i); })) return false;
      out = Value(std::move(a));
      return true;
    }
    case ValueType::FloatArray: {
      FloatArray a;
      if (!ReadArray(r, a, 4, [&](float& f) { return r.F32(f); })) return false;
      out = Value(std::move(a));
      return true;
    }
    case ValueType::StringArray: {
      StringArray a;
      // One byte is the least a string takes: the length of an empty one.
      if (!ReadArray(r, a, 1, [&](std::string& s) { return r.Str(s); })) return false;
      out = Value(std::move(a));
      return true;
    }
    case ValueType::ObjectArray: {
      ObjectArray a;
      if (!ReadObjectArray(r, a)) return false;
      out = Value(std::move(a));
      return true;
    }
    case ValueType::Hashtable: {
      Hashtable t;
      if (!ReadHashtable(r, t)) return false;
      out = Value(std::move(t));
      return true;
    }
  }
  // A tag that matches no case falls out of the switch to here.
  return r.Fail(DecodeError::BadTag);
}

}  // namespace

bool ReadValue(ByteReader& r, Value& out) {
  uint8_t tag;
  if (!r.U8(tag)) return false;
  return ReadBody(r, tag, out);
}

bool ReadObjectArray(ByteReader& r, ObjectArray& out) {
  // A failed Enter has raised the depth without a matching Leave. That does no harm, because the
  // recorded error makes every later read fail.
  if (!r.Enter()) return false;
  // The smallest element is a Null, which is a single tag byte.
  const bool ok = ReadArray(r, out, 1, [&](Value& v) { return ReadValue(r, v); });
  r.Leave();
  return ok;
}

bool ReadHashtable(ByteReader& r, Hashtable& out) {
  if (!r.Enter()) return false;
  uint32_t n;
  // A key takes at least 2 bytes (tag + empty string), a value at least 1.
  if (!r.Count(n, 3)) {
    r.Leave();
    return false;
  }
  // Cleared only after the count has passed. A later failure leaves the entries read up to then.
  out.Entries.clear();
  out.Entries.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    HashEntry e;
    if (!ReadKey(r, e.Key) || !ReadValue(r, e.Val)) {
      r.Leave();
      return false;
    }
    // Tables are short (MaxElements), so the quadratic check stays cheap.
    for (const auto& prior : out.Entries) {
      // Keys of different types never match, so the integer 1 and the string "1" can stand in one
      // table.
      if (prior.Key == e.Key) {
        r.Leave();
        return r.Fail(DecodeError::DuplicateKey);
      }
    }
    out.Entries.push_back(std::move(e));
  }
  r.Leave();
  return true;
}

// Steps over a value while keeping the depth and element total that ReadValue would, so both reach
// the same verdict on the same bytes.
bool SkipValue(ByteReader& r) {
  uint8_t tag;
  if (!r.U8(tag)) return false;
  switch (static_cast<ValueType>(tag)) {
    case ValueType::Null: return true;
    case ValueType::Int:
    case ValueType::Float: return r.Take(4) != nullptr;
    case ValueType::Bool: {
      bool b;
      // Read rather than skipped, because a byte other than 0 or 1 has to be refused.
      return r.Bool(b);
    }
    case ValueType::Byte: return r.Take(1) != nullptr;
    case ValueType::String: return r.SkipStr();
    case ValueType::Vec3: return r.Take(12) != nullptr;
    case ValueType::Quat: return r.Take(16) != nullptr;
    case ValueType::ByteArray: {
      uint32_t n;
      if (!r.VarU32(n)) return false;
      if (n > r.Limits().MaxByteArrayBytes) return r.Fail(DecodeError::TooManyElements);
      return r.Take(n) != nullptr;
    }
    case ValueType::IntArray:
    case ValueType::FloatArray: {
      uint32_t n;
      if (!r.Count(n, 4)) return false;
      // Count has already made sure that n * 4 bytes are left.
      return r.Take(std::size_t(n) * 4) != nullptr;
    }
    case ValueType::StringArray: {
      uint32_t n;
      if (!r.Count(n, 1)) return false;
      for (uint32_t i = 0; i < n; ++i)
        if (!r.SkipStr()) return false;
      return true;
    }
    case ValueType::ObjectArray: {
      if (!r.Enter()) return false;
      uint32_t n;
      bool ok = r.Count(n, 1);
      // `ok` is tested first, so `n` is not used when Count failed, and Leave still runs once on
      // either path.
      for (uint32_t i = 0; ok && i < n; ++i) ok = SkipValue(r);
      r.Leave();
      return ok;
    }
    case ValueType::Hashtable: {
      // Duplicate keys are rejected here too, so a relayed payload decodes on
      // every receiver exactly as it validated on the server.
      Hashtable t;
      return ReadHashtable(r, t);
    }
  }
  return r.Fail(DecodeError::BadTag);
}

// --- Validation before sending ------------------------------------------------

namespace {

// Walks a value in memory under the decoder's limits. `depth` is the number of containers around
// the value, and `err` keeps the first failure.
struct Validator {
  const CodecLimits& L;
  uint64_t total = 0;
  DecodeError err = DecodeError::None;

  bool Fail(DecodeError e) {
    if (err == DecodeError::None) err = e;
    return false;
  }
  bool Str(const std::string& s) {
    if (s.size() > L.MaxStringBytes) return Fail(DecodeError::StringTooLong);
    if (!IsValidUtf8(s)) return Fail(DecodeError::BadUtf8);
    return true;
  }
  bool Count(std::size_t n) {
    if (n > L.MaxElements) return Fail(DecodeError::TooManyElements);
    total += n;
    if (total > L.MaxTotalElements) return Fail(DecodeError::TooManyElements);
    return true;
  }
  bool Table(const Hashtable& t, uint32_t depth) {
    // `depth` includes this table, matching Enter, which raises the depth before it compares. With
    // MaxDepth 8 the eighth level passes and the ninth fails.
    if (depth > L.MaxDepth) return Fail(DecodeError::TooDeep);
    if (!Count(t.Entries.size())) return false;
    for (std::size_t i = 0; i < t.Entries.size(); ++i) {
      const auto& e = t.Entries[i];
      if (const auto* s = std::get_if<std::string>(&e.Key))
        if (!Str(*s)) return false;
      // Comparing with earlier entries only is enough: each pair is met once, when its later
      // member is reached.
      for (std::size_t j = 0; j < i; ++j)
        if (t.Entries[j].Key == e.Key) return Fail(DecodeError::DuplicateKey);
      if (!Val(e.Val, depth)) return false;
    }
    return true;
  }
  bool Val(const Value& v, uint32_t depth) {
    switch (v.Type()) {
      case ValueType::String: return Str(*v.TryGet<std::string>());
      case ValueType::ByteArray:
        if (v.TryGet<ByteArray>()->size() > L.MaxByteArrayBytes) return Fail(DecodeError::TooManyElements);
        return true;
      case ValueType::IntArray: return Count(v.TryGet<IntArray>()->size());
      case ValueType::FloatArray: return Count(v.TryGet<FloatArray>()->size());
      case ValueType::StringArray: {
        const auto& a = *v.TryGet<StringArray>();
        if (!Count(a.size())) return false;
        for (const auto& s : a)
          if (!Str(s)) return false;
        return true;
      }
      case ValueType::ObjectArray: {
        if (depth + 1 > L.MaxDepth) return Fail(DecodeError::TooDeep);
        const auto& a = *v.TryGet<ObjectArray>();
        if (!Count(a.size())) return false;
        for (const auto& x : a)
          if (!Val(x, depth + 1)) return false;
        return true;
      }
      case ValueType::Hashtable: return Table(*v.TryGet<Hashtable>(), depth + 1);
      // The remaining types have a fixed size and nothing to exceed.
      default: return true;
    }
  }
};

}  // namespace

DecodeError Validate(const Value& v, const CodecLimits& limits) {
  Validator val{limits};
  // The result can be dropped because Fail has stored the reason in `err`.
  val.Val(v, 0);
  return val.err;
}

DecodeError Validate(const Hashtable& t, const CodecLimits& limits) {
  Validator val{limits};
  // Starts at 1 because the table itself is the first level, as it is when ReadHashtable calls
  // Enter.
  val.Table(t, 1);
  return val.err;
}

std::vector<uint8_t> EncodeValue(const Value& v) {
  std::vector<uint8_t> out;
  ByteWriter w(out);
  WriteValue(w, v);
  return out;
}

DecodeError DecodeValue(std::span<const uint8_t> data, Value& out, const CodecLimits& limits) {
  if (data.size() > limits.MaxMessageBytes) return DecodeError::MessageTooLarge;
  ByteReader r(data, limits);
  if (!ReadValue(r, out)) return r.Error();
  // `out` has already been assigned when this fails, so callers must go by the returned error and
  // not by `out`.
  if (!r.AtEnd()) return DecodeError::TrailingBytes;
  return DecodeError::None;
}

}  // namespace zb::net

/*
 * Maps message structs to packets through each struct's Visit, which hands its fields to a writer
 * or reader in one fixed order. Encoding puts the type byte first and then lets FieldWriter
 * recurse through fields, lists and nested structs. Decoding uses that byte to pick the variant
 * alternative with the same Type, constructs it in place and fills it with FieldReader. The two
 * visitors have to stay mirror images, since no field names or tags on the wire would reveal a
 * mismatch.
 */
#pragma once
// Encoding and decoding of whole messages. Fields are written untagged in
// declaration order (their types are fixed by the message type); only Value
// fields carry a tag. Decoding a message must consume the packet exactly.

#include "net/protocol/Codec.h"
#include "net/protocol/Messages.h"

#include <span>
#include <type_traits>

namespace zb::net {

namespace detail {

// Lets the generic Write and Read tell lists from nested structs at compile time.
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

struct FieldWriter {
  ByteWriter& W;

  // Called by a struct's Visit with its fields. The comma fold runs left to right, which fixes the
  // wire order.
  template <class... Ts>
  void operator()(const Ts&... fields) {
    (Write(fields), ...);
  }

  void Write(bool v) { W.U8(v ? 1 : 0); }
  void Write(uint8_t v) { W.U8(v); }
  void Write(uint16_t v) { W.U16(v); }
  void Write(uint32_t v) { W.U32(v); }
  void Write(int32_t v) { W.I32(v); }
  void Write(float v) { W.F32(v); }
  void Write(const std::string& v) { W.Str(v); }
  void Write(const Vec3& v) { W.F32(v.X), W.F32(v.Y), W.F32(v.Z); }
  void Write(const Quat& v) { W.F32(v.X), W.F32(v.Y), W.F32(v.Z), W.F32(v.W); }
  void Write(const Value& v) { WriteValue(W, v); }
  void Write(const Hashtable& v) { WriteHashtable(W, v); }
  void Write(const ObjectArray& v) { WriteObjectArray(W, v); }
  // Takes whatever has no exact overload above: enums as one byte, vectors as a count and items,
  // and other types through their own Visit.
  template <class T>
  void Write(const T& v) {
    if constexpr (std::is_enum_v<T>) {
      W.U8(static_cast<uint8_t>(v));
    } else if constexpr (IsVector<T>::value) {
      W.VarU32(uint32_t(v.size()));
      for (const auto& item : v) Write(item);
    } else {
      v.Visit(*this);
    }
  }
};

struct FieldReader {
  ByteReader& R;

  template <class... Ts>
  bool operator()(Ts&... fields) {
    // Stops at the first field that fails; the fields after it keep their initial values.
    return (Read(fields) && ...);
  }

  bool Read(bool& v) { return R.Bool(v); }
  bool Read(uint8_t& v) { return R.U8(v); }
  bool Read(uint16_t& v) { return R.U16(v); }
  bool Read(uint32_t& v) { return R.U32(v); }
  bool Read(int32_t& v) { return R.I32(v); }
  bool Read(float& v) { return R.F32(v); }
  bool Read(std::string& v) { return R.Str(v); }
  bool Read(Vec3& v) { return R.F32(v.X) && R.F32(v.Y) && R.F32(v.Z); }
  bool Read(Quat& v) { return R.F32(v.X) && R.F32(v.Y) && R.F32(v.Z) && R.F32(v.W); }
  bool Read(Value& v) { return ReadValue(R, v); }
  bool Read(Hashtable& v) { return ReadHashtable(R, v); }
  bool Read(ObjectArray& v) { return ReadObjectArray(R, v); }
  template <class T>
  bool Read(T& v) {
    if constexpr (std::is_enum_v<T>) {
      uint8_t raw;
      if (!R.U8(raw)) return false;
      // Valid values run from 0 to EnumCount - 1, so with a count of 3 a raw 3 is refused before
      // the cast.
      if (raw >= EnumCount(T{})) return R.Fail(DecodeError::BadEnum);
      v = static_cast<T>(raw);
      return true;
    } else if constexpr (IsVector<T>::value) {
      uint32_t n;
      // Bounds the reserve below: 500 int32_t items claimed with 100 bytes left need 2000 and fail
      // here.
      if (!R.Count(n, MinBytes<typename T::value_type>())) return false;
      v.clear();
      v.reserve(n);
      for (uint32_t i = 0; i < n; ++i) {
        // Each item is built in place and then filled, so a failure leaves a partly read last
        // item.
        v.emplace_back();
        if (!Read(v.back())) return false;
      }
      return true;
    } else {
      // The outcome is carried out through `ok`, so nothing depends on what Visit returns. A
      // struct that passes no fields reads as success.
      bool ok = true;
      auto readAll = [&](auto&... fields) { ok = (Read(fields) && ...); };
      v.Visit(readAll);
      return ok;
    }
  }
  // A lower bound on one item's encoding. Giving 1 for a larger type only loosens the early check,
  // because every field read still checks the bytes left.
  template <class E>
  static constexpr std::size_t MinBytes() {
    if constexpr (std::is_same_v<E, int32_t> || std::is_same_v<E, float>)
      return 4;
    else
      return 1;
  }
};

// Tries the alternatives in order, one instantiation per index. A type byte that belongs only to
// the other direction's variant runs off the end and is reported as UnknownMessage.
template <class Variant, std::size_t I = 0>
DecodeError DecodeAlternative(MsgType type, ByteReader& r, Variant& out) {
  if constexpr (I == std::variant_size_v<Variant>) {
    (void)type, (void)r, (void)out;
    return DecodeError::UnknownMessage;
  } else {
    using M = std::variant_alternative_t<I, Variant>;
    if (M::Type != type) return DecodeAlternative<Variant, I + 1>(type, r, out);
    // Replaces whatever `out` held, so its old content is gone even if the fields then fail to
    // decode.
    M& m = out.template emplace<I>();
    FieldReader reader{r};
    if (!reader.Read(m)) return r.Error();
    if (!r.AtEnd()) return DecodeError::TrailingBytes;
    return DecodeError::None;
  }
}

template <class Variant>
DecodeError DecodeMessage(std::span<const uint8_t> data, const CodecLimits& limits, Variant& out) {
  // Must come first: both data[0] and subspan(1) need at least one byte.
  if (data.empty()) return DecodeError::Empty;
  if (data.size() > limits.MaxMessageBytes) return DecodeError::MessageTooLarge;
  // The reader starts after the type byte, so its positions are one less than those in the packet,
  // while the size limit above counts the whole packet.
  ByteReader r(data.subspan(1), limits);
  return DecodeAlternative(static_cast<MsgType>(data[0]), r, out);
}

}  // namespace detail

/// Appends one message (type byte + fields) to out.
template <class M>
void AppendMessage(std::vector<uint8_t>& out, const M& message) {
  // Existing bytes in `out` stay in front. Decoding takes one message per packet, so a second one
  // appended to the same buffer would be refused as trailing bytes.
  ByteWriter w(out);
  w.U8(static_cast<uint8_t>(M::Type));
  detail::FieldWriter writer{w};
  writer.Write(message);
}

template <class M>
std::vector<uint8_t> EncodeMessage(const M& message) {
  std::vector<uint8_t> out;
  AppendMessage(out, message);
  return out;
}

/// Decodes one packet sent by a client / by the server. On error `out` holds
/// an unspecified alternative and must not be used.
inline DecodeError DecodeClientMessage(std::span<const uint8_t> data, const CodecLimits& limits, ClientMessage& out) {
  // The variant type of `out` alone decides which message types are accepted.
  return detail::DecodeMessage(data, limits, out);
}
inline DecodeError DecodeServerMessage(std::span<const uint8_t> data, const CodecLimits& limits, ServerMessage& out) {
  return detail::DecodeMessage(data, limits, out);
}

}  // namespace zb::net

// Any byte string must decode to a value/message or a clean error, and what
// decodes must encode back to the very same bytes (one encoding per value).

#include "net/protocol/MessageCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace zb::net;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  CodecLimits limits;

  Value v;
  if (DecodeValue(bytes, v, limits) == DecodeError::None) {
    if (EncodeValue(v) != std::vector<uint8_t>(data, data + size)) std::abort();
    if (Validate(v, limits) != DecodeError::None) std::abort();
  }
  {
    ByteReader r(bytes, limits);
    const bool skipped = SkipValue(r) && r.AtEnd();
    Value again;
    const bool decoded = DecodeValue(bytes, again, limits) == DecodeError::None;
    if (skipped != decoded) std::abort();
  }

  ClientMessage c;
  if (DecodeClientMessage(bytes, limits, c) == DecodeError::None) {
    std::vector<uint8_t> out;
    std::visit([&](const auto& m) { AppendMessage(out, m); }, c);
    if (out != std::vector<uint8_t>(data, data + size)) std::abort();
  }
  ServerMessage s;
  if (DecodeServerMessage(bytes, limits, s) == DecodeError::None) {
    std::vector<uint8_t> out;
    std::visit([&](const auto& m) { AppendMessage(out, m); }, s);
    if (out != std::vector<uint8_t>(data, data + size)) std::abort();
  }
  return 0;
}

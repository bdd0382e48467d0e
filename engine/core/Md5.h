#pragma once
// MD5 (RFC 1321) of a byte string. Not for security: the game uses it where
// the room service expects an MD5 (room passwords), on every platform alike.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zb {

class Md5 {
 public:
  using Digest = std::array<uint8_t, 16>;
  static Digest Of(std::string_view bytes);
  /// 32 hex digits, uppercase.
  static std::string HexUpper(std::string_view bytes);
};

}  // namespace zb

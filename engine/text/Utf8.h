#pragma once
// UTF-8 <-> UTF-32 for text layout. Malformed bytes read as U+FFFD.

#include <cstdint>
#include <string>
#include <string_view>

namespace zb {

/// Reads one UTF-8 code point at `i` and advances past it; malformed bytes read as U+FFFD.
uint32_t NextCodepoint(std::string_view s, size_t& i);
std::u32string Utf8ToUtf32(std::string_view s);
std::string Utf32ToUtf8(std::u32string_view s);

}  // namespace zb

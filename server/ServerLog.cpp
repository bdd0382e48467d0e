/*
 * Sets the spdlog threshold by name, forwards levelled messages to spdlog, and turns text chosen
 * by a peer into one printable piece of a log line. The escaper walks its input from the front:
 * printable ASCII passes through, a multi-byte character is copied whole once the UTF-8 check has
 * accepted it, and what remains becomes a backslash escape.
 */
#include "server/ServerLog.h"

#include <spdlog/spdlog.h>

#include <string>

namespace zb::server {

bool SetLogLevel(std::string_view level) {
  const std::string name(level);
  const auto parsed = spdlog::level::from_str(name);
  // from_str answers "off" for names it does not know.
  if (parsed == spdlog::level::off && name != "off") return false;
  spdlog::set_level(parsed);
  return true;
}

void Log(LogLevel level, std::string_view message) {
  switch (level) {
    // The message is an argument, not the format string, so braces in it print as they are.
    case LogLevel::Debug: spdlog::debug("{}", message); break;
    case LogLevel::Info: spdlog::info("{}", message); break;
    case LogLevel::Warn: spdlog::warn("{}", message); break;
    case LogLevel::Error: spdlog::error("{}", message); break;
  }
}

namespace {

/// Length of the well-formed UTF-8 sequence at s[i] (shortest form, no
/// surrogates, at most U+10FFFF), or 0.
std::size_t Utf8SequenceAt(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return uint8_t(s[i + k]); };
  const uint8_t c = b(0);
  std::size_t n = 0;
  if (c >= 0xC2 && c <= 0xDF)
    n = 2;
  else if (c >= 0xE0 && c <= 0xEF)
    n = 3;
  else if (c >= 0xF0 && c <= 0xF4)
    n = 4;
  else
    return 0;
  // Checked before the continuation bytes are read, so a sequence cut short by the end of the view
  // is not read past it.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((b(k) & 0xC0) != 0x80) return 0;
  if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
  if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogate
  if (c == 0xF0 && b(1) < 0x90) return 0;   // overlong
  if (c == 0xF4 && b(1) >= 0x90) return 0;  // above U+10FFFF
  // C1 controls (U+0080..U+009F) are terminal controls too.
  if (c == 0xC2 && b(1) < 0xA0) return 0;
  return n;
}

}  // namespace

std::string EscapeForLog(std::string_view text, std::size_t maxBytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  const std::size_t shown = std::min(text.size(), maxBytes);
  out.reserve(shown + 16);
  for (std::size_t i = 0; i < shown;) {
    const uint8_t c = uint8_t(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      if (c == '\\' || c == '"') out.push_back('\\');
      out.push_back(char(c));
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const std::size_t n = Utf8SequenceAt(text, i);
      // A character that straddles the cut is escaped up to the cut: with maxBytes 1 the bytes c3
      // a9 give "\xc3...(+1 bytes)".
      if (n != 0 && i + n <= shown) {
        out.append(text.substr(i, n));
        i += n;
        continue;
      }
    }
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\x";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    ++i;
  }
  if (text.size() > shown) out += "...(+" + std::to_string(text.size() - shown) + " bytes)";
  return out;
}

}  // namespace zb::server

#pragma once
// Logging for the room server and its binary. The server logs through spdlog
// internally; this keeps spdlog out of the headers of whoever links the library.

#include <cstddef>
#include <string>
#include <string_view>

namespace zb::server {

enum class LogLevel { Debug, Info, Warn, Error };

/// "trace", "debug", "info", "warn", "error", "critical" or "off"; false for anything else.
bool SetLogLevel(std::string_view level);
void Log(LogLevel level, std::string_view message);

/// A string a peer chose, fit for one log line: control characters, DEL,
/// backslashes, quotes and bytes that are not UTF-8 become escapes (\n, \x1b,
/// \\, \"), and only the first maxBytes of the input are shown, followed by
/// "...(+N bytes)". Never contains a line break or an escape sequence.
std::string EscapeForLog(std::string_view text, std::size_t maxBytes = 64);

}  // namespace zb::server

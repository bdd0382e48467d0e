#pragma once
// Logging for the room server and its binary. The server logs through spdlog
// internally; this keeps spdlog out of the headers of whoever links the library.

#include <string_view>

namespace zb::server {

enum class LogLevel { Debug, Info, Warn, Error };

/// "trace", "debug", "info", "warn", "error", "critical" or "off"; false for anything else.
bool SetLogLevel(std::string_view level);
void Log(LogLevel level, std::string_view message);

} // namespace zb::server

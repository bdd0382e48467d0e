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
    case LogLevel::Debug: spdlog::debug("{}", message); break;
    case LogLevel::Info: spdlog::info("{}", message); break;
    case LogLevel::Warn: spdlog::warn("{}", message); break;
    case LogLevel::Error: spdlog::error("{}", message); break;
    }
}

} // namespace zb::server

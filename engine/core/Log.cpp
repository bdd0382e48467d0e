/*
 * Sends each log line to stderr and to registered sinks, with one mutex guarding the shared
 * settings. Write copies the sink list under the lock and calls the sinks after releasing it.
 * LogCapture is such a sink: it registers itself for its lifetime and stores lines under a mutex
 * of its own.
 */
#include "engine/core/Log.h"

#include <atomic>
#include <cstdio>
#include <map>

namespace zb {
namespace {

struct LogState {
  std::mutex mutex;
  std::map<int, LogSink> sinks;
  // Ids count up from 1 and are not reused, so removing an id twice does nothing the second time.
  int nextId = 1;
  bool stderrEnabled = true;
  LogLevel minLevel = LogLevel::Info;
};

// A function-local static is built on first use, so logging also works during static
// initialization.
LogState& State() {
  static LogState s;
  return s;
}

}  // namespace

const char* LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Debug: return "debug";
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
  }
  return "?";
}

void Log::Write(LogLevel level, std::string_view context, std::string_view text) {
  LogState& s = State();
  LogLine line{level, std::string(context), std::string(text)};
  std::vector<LogSink> sinks;
  bool toStderr;
  {
    std::lock_guard lock(s.mutex);
    // Sinks always see every line so tests can check debug output; the
    // minimum level only filters the console.
    sinks.reserve(s.sinks.size());
    for (auto& [id, sink] : s.sinks) sinks.push_back(sink);
    toStderr = s.stderrEnabled && level >= s.minLevel;
  }
  if (toStderr) {
    if (line.context.empty())
      std::fprintf(stderr, "[%s] %s\n", LogLevelName(level), line.text.c_str());
    else
      std::fprintf(stderr, "[%s] %s: %s\n", LogLevelName(level), line.context.c_str(), line.text.c_str());
  }
  // Running unlocked lets a sink call Log itself, even to add or remove sinks; holding the
  // non-recursive mutex here would deadlock. Such changes take effect from the next line on.
  for (auto& sink : sinks) sink(line);
}

void Log::SetMinLevel(LogLevel level) {
  std::lock_guard lock(State().mutex);
  State().minLevel = level;
}

LogLevel Log::MinLevel() {
  std::lock_guard lock(State().mutex);
  return State().minLevel;
}

int Log::AddSink(LogSink sink) {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  int id = s.nextId++;
  s.sinks.emplace(id, std::move(sink));
  return id;
}

void Log::RemoveSink(int id) {
  std::lock_guard lock(State().mutex);
  State().sinks.erase(id);
}

void Log::SetStderrEnabled(bool enabled) {
  std::lock_guard lock(State().mutex);
  State().stderrEnabled = enabled;
}

LogCapture::LogCapture() {
  // The sink holds `this`, so the capture must stay at its address until its destructor removes
  // the sink.
  m_sinkId = Log::AddSink([this](const LogLine& line) {
    std::lock_guard lock(m_mutex);
    m_lines.push_back(line);
  });
}

LogCapture::~LogCapture() { Log::RemoveSink(m_sinkId); }

std::vector<LogLine> LogCapture::Lines() const {
  std::lock_guard lock(m_mutex);
  return m_lines;
}

// Searches the text only; a match in the context does not count.
bool LogCapture::Contains(std::string_view needle, LogLevel atLeast) const {
  std::lock_guard lock(m_mutex);
  for (auto& l : m_lines)
    if (l.level >= atLeast && l.text.find(needle) != std::string::npos) return true;
  return false;
}

size_t LogCapture::Count(LogLevel atLeast) const {
  std::lock_guard lock(m_mutex);
  size_t n = 0;
  for (auto& l : m_lines)
    if (l.level >= atLeast) ++n;
  return n;
}

void LogCapture::Clear() {
  std::lock_guard lock(m_mutex);
  m_lines.clear();
}

}  // namespace zb

#pragma once
// Engine log: levels, an optional context (the object a line is about), and
// sinks that tests can swap in to capture lines.

#include <fmt/format.h>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zb {

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3 };

const char* LogLevelName(LogLevel level);

struct LogLine {
  LogLevel level = LogLevel::Info;
  std::string context;  ///< name or path of the object the line is about, may be empty
  std::string text;
};

using LogSink = std::function<void(const LogLine&)>;

class Log {
 public:
  /// Writes one line. Lines below the minimum level are dropped.
  static void Write(LogLevel level, std::string_view context, std::string_view text);

  static void SetMinLevel(LogLevel level);
  static LogLevel MinLevel();

  /// Adds a sink; returns its id for RemoveSink. The default stderr sink is id 0.
  static int AddSink(LogSink sink);
  static void RemoveSink(int id);
  /// Turns the default stderr sink on or off (tests and --quiet turn it off).
  static void SetStderrEnabled(bool enabled);

  template <typename... Args>
  static void Debug(fmt::format_string<Args...> f, Args&&... a) {
    Write(LogLevel::Debug, {}, fmt::format(f, std::forward<Args>(a)...));
  }
  template <typename... Args>
  static void Info(fmt::format_string<Args...> f, Args&&... a) {
    Write(LogLevel::Info, {}, fmt::format(f, std::forward<Args>(a)...));
  }
  template <typename... Args>
  static void Warning(fmt::format_string<Args...> f, Args&&... a) {
    Write(LogLevel::Warning, {}, fmt::format(f, std::forward<Args>(a)...));
  }
  template <typename... Args>
  static void Error(fmt::format_string<Args...> f, Args&&... a) {
    Write(LogLevel::Error, {}, fmt::format(f, std::forward<Args>(a)...));
  }
};

/// Collects every line written while it lives. For tests.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> Lines() const;
  /// True if any line at `level` or above contains `needle`.
  bool Contains(std::string_view needle, LogLevel atLeast = LogLevel::Debug) const;
  size_t Count(LogLevel atLeast = LogLevel::Debug) const;
  void Clear();

 private:
  mutable std::mutex m_mutex;
  std::vector<LogLine> m_lines;
  int m_sinkId = -1;
};

}  // namespace zb

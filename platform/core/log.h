// The engine log: debug, information, warning and error lines, fanned out to
// sinks. The headless runner writes them all to its trace, the front end to
// its console (debug lines only when asked for), tests capture them with
// LogCapture. Debug is for what game code says every frame.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace morvelle {

enum class LogLevel { Debug, Info, Warning, Error };

/// "debug", "info", "warning" or "error", as the trace spells them.
std::string_view LogLevelName(LogLevel level);

struct LogEntry {
  LogLevel level;
  std::string text;
};

/// Process-wide log. Lines go to every installed sink in installation order;
/// with no sink installed, warnings and errors go to standard error.
/// Main thread only.
class Log {
 public:
  using Sink = std::function<void(const LogEntry&)>;

  static void Debug(std::string_view text);
  static void Info(std::string_view text);
  static void Warning(std::string_view text);
  static void Error(std::string_view text);
  static void Write(LogLevel level, std::string_view text);

  /// Installs a sink; returns an id for RemoveSink.
  static int AddSink(Sink sink);
  static void RemoveSink(int id);
};

/// Records every log line written while it lives (tests).
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<LogEntry>& Entries() const { return entries_; }
  /// True when a line of this level contains the given text.
  bool Contains(LogLevel level, std::string_view text) const;
  /// Number of lines of this level that contain the text.
  int Count(LogLevel level, std::string_view text) const;
  void Clear() { entries_.clear(); }

 private:
  std::vector<LogEntry> entries_;
  int sinkId_;
};

}  // namespace morvelle

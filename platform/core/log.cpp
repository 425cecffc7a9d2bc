/*
 * Fans each log line out to one process-wide list of sinks. The level methods funnel into Write,
 * which builds a LogEntry and hands it to the sinks in turn, or uses standard error while the list
 * is empty. LogCapture is an ordinary client of that list: it holds a sink for its lifetime and
 * answers queries from the entries gathered.
 */
#include "platform/core/log.h"

#include <algorithm>
#include <cstdio>

namespace morvelle {
namespace {

struct SinkSlot {
  int id;
  Log::Sink sink;
};

// Function-local, so the list exists on first use even when a static initialiser elsewhere logs.
std::vector<SinkSlot>& Sinks() {
  static std::vector<SinkSlot> sinks;
  return sinks;
}

int& NextSinkId() {
  static int next = 1;
  return next;
}

}  // namespace

std::string_view LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Debug:
      return "debug";
    case LogLevel::Info:
      return "info";
    case LogLevel::Warning:
      return "warning";
    case LogLevel::Error:
      return "error";
  }
  return "info";
}

void Log::Debug(std::string_view text) { Write(LogLevel::Debug, text); }
void Log::Info(std::string_view text) { Write(LogLevel::Info, text); }
void Log::Warning(std::string_view text) { Write(LogLevel::Warning, text); }
void Log::Error(std::string_view text) { Write(LogLevel::Error, text); }

void Log::Write(LogLevel level, std::string_view text) {
  auto& sinks = Sinks();
  if (sinks.empty()) {
    if (level >= LogLevel::Warning) {
      // A string_view need not end in a null, so both lengths are passed explicitly.
      std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(LogLevelName(level).size()),
                   LogLevelName(level).data(), static_cast<int>(text.size()), text.data());
    }
    return;
  }
  const LogEntry entry{level, std::string(text)};
  // A sink may add or remove sinks while it runs: walk a copy.
  const auto snapshot = sinks;
  // A sink removed during this loop still gets this entry; one added waits for the next.
  for (const auto& slot : snapshot) slot.sink(entry);
}

int Log::AddSink(Sink sink) {
  // Ids only count up, so a stale id cannot remove a later sink.
  const int id = NextSinkId()++;
  Sinks().push_back({id, std::move(sink)});
  return id;
}

void Log::RemoveSink(int id) {
  auto& sinks = Sinks();
  sinks.erase(
      std::remove_if(sinks.begin(), sinks.end(), [id](const SinkSlot& s) { return s.id == id; }),
      sinks.end());
}

// entries_ is declared before sinkId_, so it is constructed before the sink can append to it.
LogCapture::LogCapture()
    : sinkId_(Log::AddSink([this](const LogEntry& e) { entries_.push_back(e); })) {}

LogCapture::~LogCapture() { Log::RemoveSink(sinkId_); }

bool LogCapture::Contains(LogLevel level, std::string_view text) const {
  return Count(level, text) > 0;
}

int LogCapture::Count(LogLevel level, std::string_view text) const {
  // An empty text matches every line of the level.
  return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [&](const LogEntry& e) {
    return e.level == level && e.text.find(text) != std::string::npos;
  }));
}

}  // namespace morvelle

#include "tests/support/error_log.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/core/log.h"

namespace morvelle::testing {
namespace {

/// The innermost live watch: the one ExpectErrorLog speaks to.
ErrorLogWatch*& Current() {
  static ErrorLogWatch* current = nullptr;
  return current;
}

}  // namespace

void ExpectErrorLog(std::string_view text) {
  if (Current() != nullptr) Current()->Expect(text);
}

ErrorLogWatch::ErrorLogWatch()
    : outer_(Current()), sinkId_(Log::AddSink([this](const LogEntry& e) {
        // Only the innermost watch judges a line: a test of the check keeps
        // its lines from the watch around the test itself.
        if (e.level == LogLevel::Error && Current() == this) errors_.push_back(e.text);
      })) {
  Current() = this;
}

ErrorLogWatch::~ErrorLogWatch() {
  Log::RemoveSink(sinkId_);
  Current() = outer_;
}

bool ErrorLogWatch::Check() const {
  bool clean = true;
  const auto declared = [&](const std::string& line) {
    return std::any_of(expected_.begin(), expected_.end(), [&](const std::string& text) {
      return line.find(text) != std::string::npos;
    });
  };
  for (const std::string& line : errors_) {
    if (declared(line)) continue;
    clean = false;
    ADD_FAILURE() << "error logged that the test did not declare: \"" << line
                  << "\" (if the test means it, say so with ExpectErrorLog(\"...\"))";
  }
  for (const std::string& text : expected_) {
    const bool seen = std::any_of(errors_.begin(), errors_.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    });
    if (seen) continue;
    clean = false;
    ADD_FAILURE() << "the test declared an error line containing \"" << text
                  << "\", but none was logged";
  }
  return clean;
}

}  // namespace morvelle::testing

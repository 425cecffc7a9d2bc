// Every test fails on an error-level log line it did not declare: a hook that
// threw and was caught, or a missing reference, never passes unseen.
//
// The test programs' main (test_main.cpp) watches each test from its start to
// its end. A test that means to provoke an error says so, locally:
//
//   ExpectErrorLog("has no component");   // at least one such line must come
//
// Lines are matched by substring; a declared line that never came fails the
// test too, so a declaration cannot outlive the fault it was written for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morvelle::testing {

/// Declares that the running test expects error lines containing `text` (any
/// number of them, at least one). Lasts until the end of the test.
void ExpectErrorLog(std::string_view text);

/// Records the error lines written while it lives and judges them against the
/// declarations. The test main keeps one per test; tests of the check itself
/// make their own.
class ErrorLogWatch {
 public:
  ErrorLogWatch();
  ~ErrorLogWatch();
  ErrorLogWatch(const ErrorLogWatch&) = delete;
  ErrorLogWatch& operator=(const ErrorLogWatch&) = delete;

  void Expect(std::string_view text) { expected_.emplace_back(text); }
  /// Adds a test failure for every undeclared line and every declaration that
  /// matched nothing; true when there was none.
  bool Check() const;

 private:
  std::vector<std::string> errors_;
  std::vector<std::string> expected_;
  ErrorLogWatch* outer_;
  int sinkId_;
};

}  // namespace morvelle::testing

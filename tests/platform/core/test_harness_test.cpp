// The shared test harness fails tests the way it promises: an error line a
// test did not declare, a declared one that never came, a component that is
// not there.
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/ui/ui.h"
#include "tests/support/error_log.h"
#include "tests/support/scene_fixture.h"

namespace morvelle::testing {
namespace {

/// The failure messages that `run` reported, without failing this test.
std::vector<std::string> FailuresOf(const std::function<void()>& run) {
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    // Failures raised here on this thread go to `results`. The inner scope then ends the reporter,
    // so later checks count for the real test again.
    run();
  }
  std::vector<std::string> messages;
  for (int i = 0; i < results.size(); ++i)
    messages.push_back(results.GetTestPartResult(i).message());
  return messages;
}

// Each case runs an inner watch under FailuresOf, which turns the failures it reports into strings
// to compare.
TEST(ErrorLogWatch, FailsOnUndeclaredErrorsAndOnDeclarationsThatNeverCame) {
  using ::testing::HasSubstr;
  // `failures` is the exact number of messages expected, and zero also means that Check must
  // return true. `message` is a piece of the first failure and is not looked at when none is
  // expected.
  struct Case {
    const char* name;
    std::vector<std::string> declared;
    std::vector<std::pair<LogLevel, std::string>> written;
    size_t failures;
    const char* message;
  };
  // A declaration matches as a part of the line: "hook threw" covers both "Door: hook threw" and
  // "Cat: hook threw". It is met by errors alone, so the same text as a warning leaves it open.
  const Case cases[] = {
      {"warnings and information pass",
       {},
       {{LogLevel::Warning, "w"}, {LogLevel::Info, "i"}},
       0,
       ""},
      {"an undeclared error fails",
       {},
       {{LogLevel::Error, "Door: hook threw"}},
       1,
       "did not declare: \"Door: hook threw\""},
      {"a declared error passes, as often as it comes",
       {"hook threw"},
       {{LogLevel::Error, "Door: hook threw"}, {LogLevel::Error, "Cat: hook threw"}},
       0,
       ""},
      {"only the declared one passes",
       {"hook threw"},
       {{LogLevel::Error, "Door: hook threw"}, {LogLevel::Error, "no object at \"Cat\""}},
       1,
       "no object at"},
      {"a declaration that never came fails",
       {"hook threw"},
       {{LogLevel::Warning, "hook threw"}},
       1,
       "none was logged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> failures = FailuresOf([&] {
      ErrorLogWatch watch;
      for (const std::string& d : c.declared) ExpectErrorLog(d);  // speaks to the inner watch
      for (const auto& [level, text] : c.written) Log::Write(level, text);
      // This check is intercepted as well: a wrong return value adds one more message, which the
      // size comparison below then catches.
      EXPECT_EQ(watch.Check(), c.failures == 0);
    });
    // Stops here on a mismatch, so failures[0] is never read from an empty list.
    ASSERT_EQ(failures.size(), c.failures);
    if (c.failures > 0) {
      EXPECT_THAT(failures[0], HasSubstr(c.message));
    }
  }
}

class HarnessFixture : public SceneFixture {};

TEST_F(HarnessFixture, ComponentOnAMissingObjectOrComponentFailsTheTestCleanly) {
  LoadSceneJson(R"({"objects": [{"name": "Panel"}]})");
  // "Panel" exists but has no Text, while "Nowhere" is no object at all; both must fail in the
  // same way.
  for (const char* path : {"Panel", "Nowhere"}) {
    SCOPED_TRACE(path);
    // Exactly one failure is expected, the one ComponentOn reports before it throws. If it did not
    // throw, EXPECT_THROW would add a second and the size check would fail.
    const std::vector<std::string> failures =
        FailuresOf([&] { EXPECT_THROW(ComponentOn<Text>(path), std::runtime_error); });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_THAT(failures[0], ::testing::HasSubstr(std::string("\"") + path + "\""));
  }
}

}  // namespace
}  // namespace morvelle::testing

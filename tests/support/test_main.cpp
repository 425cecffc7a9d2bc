// The main of every test program: GoogleTest, with each test watched for
// error-level log lines it did not declare (error_log.h).
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/error_log.h"

namespace {

class ErrorLogListener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    watch_ = std::make_unique<morvelle::testing::ErrorLogWatch>();
  }
  // End events reach listeners in reverse order: appended after the printer,
  // this runs first, so its failures show in the test's own result line.
  void OnTestEnd(const ::testing::TestInfo&) override {
    if (watch_) (void)watch_->Check();  // failures are reported by Check itself
    watch_.reset();
  }

  std::unique_ptr<morvelle::testing::ErrorLogWatch> watch_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new ErrorLogListener);
  return RUN_ALL_TESTS();
}

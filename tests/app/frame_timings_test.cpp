/*
 * Checks that a histogram of frame times gives quantiles close to the true ones and keeps extreme
 * values, and that a log of frames sums up its times in text, even when no frame ran.
 */
#include "app/frame_timings.h"

#include <gtest/gtest.h>

namespace morvelle {
namespace {

TEST(FrameTimings, QuantilesOfALongRunAreWithinTwoPercent) {
  TimeHistogram h;
  // 1 ms to 1000 ms, each a thousand times over, in no particular order.
  for (int round = 0; round < 1000; ++round) {
    // 7919 shares no factor with 1000, so each round yields every value from 1 to 1000 once,
    // shuffled. The median of the million values is then 501.
    for (int ms = 1000; ms >= 1; ms -= 1) h.Add(static_cast<double>((ms * 7919) % 1000 + 1));
  }
  EXPECT_NEAR(h.Quantile(0.5), 501.0, 501.0 * 0.02);
  EXPECT_NEAR(h.Quantile(0.99), 991.0, 991.0 * 0.02);
  EXPECT_NEAR(h.Quantile(0.0), 1.0, 0.02);
}

TEST(FrameTimings, ZeroTinyAndHugeTimesAreCountedNotLost) {
  TimeHistogram h;
  EXPECT_EQ(h.Quantile(0.5), 0.0) << "nothing added";
  for (int i = 0; i < 60; ++i) h.Add(0.0);
  for (int i = 0; i < 40; ++i) h.Add(1e12);
  // The 60 zeros cover the lower 60 of 100 values, so the median is 0 and the 0.99 quantile falls
  // among the 40 huge ones.
  EXPECT_EQ(h.Quantile(0.5), 0.0);
  EXPECT_GT(h.Quantile(0.99), 1e6) << "a time beyond the last bucket counts as the longest";
}

TEST(FrameTimings, TheSummaryCountsEveryFrame) {
  FrameTimingLog log;
  EXPECT_EQ(log.Summary(), "frame times: no frames ran");
  for (int i = 0; i < 2'000'000; ++i) log.Add({4.0, 1.0, 2.0, 1});
  const std::string s = log.Summary();
  EXPECT_NE(s.find("over 2000000 frames"), std::string::npos) << s;
  const size_t at = s.find("update ");
  ASSERT_NE(at, std::string::npos) << s;
  // Skips the 7 characters of "update "; stod then stops at the first character that is not part
  // of the number.
  EXPECT_NEAR(std::stod(s.substr(at + 7)), 1.0, 0.02) << "4 - 1 - 2: " << s;
  EXPECT_NE(s.find("1.00 physics ticks a frame"), std::string::npos) << s;
}

}  // namespace
}  // namespace morvelle

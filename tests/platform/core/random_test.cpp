// The seeded random source.
#include "platform/core/random.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <vector>

namespace morvelle {
namespace {

TEST(Random, TheSameSeedGivesTheSameSequence) {
  Random a(42), b(42), c(43);
  std::vector<uint32_t> sa, sb, sc;
  for (int i = 0; i < 100; ++i) {
    sa.push_back(a.NextU32());
    sb.push_back(b.NextU32());
    sc.push_back(c.NextU32());
  }
  EXPECT_EQ(sa, sb);
  EXPECT_NE(sa, sc);
  // a has already drawn 100 numbers, so matching sa[0] shows that no old state survives.
  a.Seed(42);
  EXPECT_EQ(a.NextU32(), sa[0]) << "reseeding starts over";
}

TEST(Random, IntRangeStaysInsideAndReachesEveryValue) {
  struct Case {
    int min, max;
  };
  Random r(7);
  for (const Case c : {Case{0, 10}, Case{-5, 5}, Case{3, 4}, Case{-100, -90}, Case{0, 3}}) {
    SCOPED_TRACE(::testing::Message() << c.min << ".." << c.max);
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
      const int v = r.Range(c.min, c.max);
      ASSERT_GE(v, c.min);
      ASSERT_LT(v, c.max) << "the upper bound is excluded";
      seen.insert(v);
    }
    // All draws passed the bounds checks, so as many distinct values as the range is wide means
    // each one came up. The fixed seed makes every run draw the same numbers.
    EXPECT_EQ(static_cast<int>(seen.size()), c.max - c.min);
  }
  // Empty and reversed ranges return the minimum.
  EXPECT_EQ(r.Range(7, 7), 7);
  EXPECT_EQ(r.Range(9, 2), 9);
  for (int i = 0; i < 1000; ++i) {
    // This range is wider than int can hold, so max - min would overflow in int arithmetic.
    const int v = r.Range(INT_MIN, INT_MAX);
    ASSERT_LT(v, INT_MAX);
  }
}

TEST(Random, FloatRangeIncludesBothEnds) {
  Random r(3);
  // Both start at the opposite end so that draws can only pull them outwards.
  float lo = 1, hi = 0;
  for (int i = 0; i < 100000; ++i) {
    const float v = r.Value();
    ASSERT_GE(v, 0.0f);
    ASSERT_LE(v, 1.0f);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    const float w = r.Range(-2.0f, 3.0f);
    ASSERT_GE(w, -2.0f);
    ASSERT_LE(w, 3.0f);
  }
  EXPECT_LT(lo, 0.001f);
  EXPECT_GT(hi, 0.999f);
}

}  // namespace
}  // namespace morvelle

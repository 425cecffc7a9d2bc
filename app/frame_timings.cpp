#include "app/frame_timings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace morvelle {
namespace {

// Buckets from 10 ns to over an hour, each 2% wider than the one before;
// shorter times (and zero) share the first, longer ones the last.
constexpr double kSmallestMs = 1e-5;
constexpr double kGrowth = 1.02;
const double kLogGrowth = std::log(kGrowth);
constexpr size_t kBuckets = 1700;

size_t BucketOf(double ms) {
  if (!(ms > kSmallestMs)) return 0;  // zero, negative, or not a number
  const double k = std::floor(std::log(ms / kSmallestMs) / kLogGrowth) + 1.0;
  return static_cast<size_t>(std::min(k, static_cast<double>(kBuckets - 1)));
}

// The middle of a bucket (the first stands for zero).
double ValueOf(size_t bucket) {
  if (bucket == 0) return 0.0;
  return kSmallestMs * std::pow(kGrowth, static_cast<double>(bucket) - 0.5);
}

}  // namespace

TimeHistogram::TimeHistogram() : counts_(kBuckets, 0) {}

void TimeHistogram::Add(double ms) {
  ++counts_[BucketOf(ms)];
  ++total_;
}

double TimeHistogram::Quantile(double share) const {
  if (total_ == 0) return 0.0;
  // The same rank a sorted list would give: the element at share × count.
  const auto rank =
      std::min(total_ - 1, static_cast<uint64_t>(share * static_cast<double>(total_)));
  uint64_t seen = 0;
  for (size_t b = 0; b < counts_.size(); ++b) {
    seen += counts_[b];
    if (seen > rank) return ValueOf(b);
  }
  return ValueOf(counts_.size() - 1);
}

void FrameTimingLog::Add(const FrameTimings& t) {
  ++frames_;
  spreads_[0].Add(t.updateMs());
  spreads_[1].Add(t.physicsMs);
  spreads_[2].Add(t.drawMs);
  spreads_[3].Add(t.totalMs);
  ticks_ += t.physicsTicks;
}

std::string FrameTimingLog::Summary() const {
  if (frames_ == 0) return "frame times: no frames ran";
  const auto median = [&](size_t i) { return spreads_[i].Quantile(0.5); };
  const auto p99 = [&](size_t i) { return spreads_[i].Quantile(0.99); };
  return fmt::format(
      "frame times over {} frames, median / p99 in ms: update {:.3f} / {:.3f}, physics {:.3f} / "
      "{:.3f}, drawing {:.3f} / {:.3f}, whole frame {:.3f} / {:.3f}; {:.2f} physics ticks a frame",
      frames_, median(0), p99(0), median(1), p99(1), median(2), p99(2), median(3), p99(3),
      ticks_ / static_cast<double>(frames_));
}

}  // namespace morvelle

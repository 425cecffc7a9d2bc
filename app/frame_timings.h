// A record of where each frame's time went (the engine's FrameTimings), and
// the summary the runners print with --timings.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/engine.h"

namespace morvelle {

/// Times counted in buckets 2% wide, so that a run of any length is
/// summarised in the same small, fixed memory (a long run must not grow).
class TimeHistogram {
 public:
  TimeHistogram();
  void Add(double ms);
  /// The time under which `share` of the added times fall (to within 2%).
  double Quantile(double share) const;
  uint64_t count() const { return total_; }

 private:
  std::vector<uint64_t> counts_;
  uint64_t total_ = 0;
};

class FrameTimingLog {
 public:
  void Add(const FrameTimings& t);
  size_t frames() const { return frames_; }
  /// "frame times over N frames, median / p99 in ms: update A / B, physics ...,
  /// drawing ..., whole frame ...; C physics ticks a frame".
  std::string Summary() const;

 private:
  std::array<TimeHistogram, 4> spreads_;  // update, physics, drawing, whole frame
  double ticks_ = 0.0;
  size_t frames_ = 0;
};

}  // namespace morvelle

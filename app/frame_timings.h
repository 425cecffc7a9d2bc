// A record of where each frame's time went (the engine's FrameTimings), and
// the summary the runners print with --timings.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/core/engine.h"

namespace morvelle {

class FrameTimingLog {
 public:
  /// Keeps this many frames at most (the first ones); later frames are counted only.
  static constexpr size_t kMaxFrames = 1'000'000;

  void Add(const FrameTimings& t);
  size_t frames() const { return frames_; }
  /// "frame times over N frames, median / p99 in ms: update A / B, physics ...,
  /// drawing ..., whole frame ...; C physics ticks a frame".
  std::string Summary() const;

 private:
  std::vector<FrameTimings> kept_;
  size_t frames_ = 0;
};

}  // namespace morvelle

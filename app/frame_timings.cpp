#include "app/frame_timings.h"

#include <fmt/format.h>

#include <algorithm>

namespace morvelle {
namespace {

struct Spread {
  double median = 0.0;
  double p99 = 0.0;
};

template <class F>
Spread SpreadOf(const std::vector<FrameTimings>& frames, F value) {
  std::vector<double> v;
  v.reserve(frames.size());
  for (const FrameTimings& t : frames) v.push_back(value(t));
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)]};
}

}  // namespace

void FrameTimingLog::Add(const FrameTimings& t) {
  ++frames_;
  if (kept_.size() < kMaxFrames) kept_.push_back(t);
}

std::string FrameTimingLog::Summary() const {
  if (kept_.empty()) return "frame times: no frames ran";
  const Spread update = SpreadOf(kept_, [](const FrameTimings& t) { return t.updateMs(); });
  const Spread physics = SpreadOf(kept_, [](const FrameTimings& t) { return t.physicsMs; });
  const Spread draw = SpreadOf(kept_, [](const FrameTimings& t) { return t.drawMs; });
  const Spread total = SpreadOf(kept_, [](const FrameTimings& t) { return t.totalMs; });
  double ticks = 0.0;
  for (const FrameTimings& t : kept_) ticks += t.physicsTicks;
  std::string text = fmt::format(
      "frame times over {} frames, median / p99 in ms: update {:.3f} / {:.3f}, physics {:.3f} / "
      "{:.3f}, drawing {:.3f} / {:.3f}, whole frame {:.3f} / {:.3f}; {:.2f} physics ticks a frame",
      kept_.size(), update.median, update.p99, physics.median, physics.p99, draw.median, draw.p99,
      total.median, total.p99, ticks / static_cast<double>(kept_.size()));
  if (frames_ > kept_.size())
    text += fmt::format(" (the first {} of {} frames)", kept_.size(), frames_);
  return text;
}

}  // namespace morvelle

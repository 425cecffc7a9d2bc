// Private to platform and app: the engine's start-up, stores and backends.
// The simulated device: process-wide, outliving scene loads as a phone does.
// It keeps the device clock (unscaled seconds since the run started: the time
// base of the profile, so a slowed game does not slow the device) and the
// answers that a phone gives later (permissions, availability checks, VPS,
// anchor resolutions). Services built on it read their profile section,
// schedule their answers here and hand game code a DevicePromise to poll.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/device/device_profile.h"
#include "platform/device/device_promise.h"

namespace morvelle {

class SimDevice {
 public:
  static SimDevice& Get();

  /// Device time: unscaled seconds since the run started.
  double Now() const { return now_; }
  /// Runs `answer` at the start of the first frame at or after `deviceSeconds`.
  /// Answers run in the order they were due; equal times in the order scheduled.
  void At(double deviceSeconds, std::function<void()> answer);
  /// Runs `answer` `delaySeconds` of device time from now.
  void After(double delaySeconds, std::function<void()> answer) {
    At(now_ + delaySeconds, std::move(answer));
  }
  /// Moves the clock to `unscaledNow` and runs the answers now due, including
  /// those that become due while they run. The frame loop calls it at the
  /// start of every frame.
  void Advance(double unscaledNow);
  size_t PendingAnswers() const { return pending_.size(); }

  const DeviceProfile& profile() const { return profile_; }
  void SetProfile(DeviceProfile profile) { profile_ = std::move(profile); }

  /// Back to a new device: default profile, clock 0, nothing pending, and every
  /// service reset through the hooks given to OnReset (tests; a new run).
  void Reset();
  /// A service's own reset, run by Reset.
  void OnReset(std::function<void()> hook) { resetHooks_.push_back(std::move(hook)); }

 private:
  struct Pending {
    double due;
    uint64_t order;
    std::function<void()> answer;
  };
  double now_ = 0.0;
  uint64_t nextOrder_ = 0;
  std::vector<Pending> pending_;  // a heap, earliest first
  DeviceProfile profile_;
  std::vector<std::function<void()>> resetHooks_;
};

}  // namespace morvelle

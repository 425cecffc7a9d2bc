#include "platform/device/sim_device.h"

#include <algorithm>

namespace morvelle {
namespace {

// A heap ordered so that the front is the earliest due, then the first scheduled.
template <class P>
bool Later(const P& a, const P& b) {
  return a.due != b.due ? a.due > b.due : a.order > b.order;
}

}  // namespace

SimDevice& SimDevice::Get() {
  static SimDevice device;
  return device;
}

void SimDevice::At(double deviceSeconds, std::function<void()> answer) {
  pending_.push_back({deviceSeconds, nextOrder_++, std::move(answer)});
  std::push_heap(pending_.begin(), pending_.end(), Later<Pending>);
}

void SimDevice::Advance(double unscaledNow) {
  // The device clock never runs backwards.
  now_ = std::max(now_, unscaledNow);
  while (!pending_.empty() && pending_.front().due <= now_) {
    std::pop_heap(pending_.begin(), pending_.end(), Later<Pending>);
    Pending next = std::move(pending_.back());
    pending_.pop_back();
    next.answer();
  }
}

void SimDevice::Reset() {
  now_ = 0.0;
  nextOrder_ = 0;
  pending_.clear();
  profile_ = DeviceProfile();
  for (const auto& hook : resetHooks_) hook();
}

}  // namespace morvelle

// The answer to a request that a phone gives later (a permission, an availability check, an
// install, a VPS check, an anchor resolution): returned at once, completed at the start of a
// later frame on the main thread, polled by game code from a waiting routine (Answered).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "platform/core/routine.h"
#include "platform/core/time.h"

namespace morvelle {

/// The answer to a request that a phone gives later, polled by game code
/// (typically from a waiting routine). Copies share the answer.
template <class T>
class DevicePromise {
 public:
  DevicePromise() : state_(std::make_shared<std::optional<T>>()) {}
  bool Done() const { return state_->has_value(); }
  /// The answer; only once Done().
  const T& Value() const { return **state_; }

 private:
  template <class U>
  friend std::pair<DevicePromise<U>, std::function<void(U)>> MakeDevicePromise();
  std::shared_ptr<std::optional<T>> state_;
};

/// A pending promise and the function that completes it (the first answer wins).
template <class T>
std::pair<DevicePromise<T>, std::function<void(T)>> MakeDevicePromise() {
  DevicePromise<T> promise;
  std::shared_ptr<std::optional<T>> state = promise.state_;
  return {promise, [state](T value) {
            if (!state->has_value()) *state = std::move(value);
          }};
}

/// Waits until a device answer has arrived (made by a plain function: a
/// lambda written inside a co_await expression is destroyed twice by GCC 12).
template <class T>
WaitUntil Answered(DevicePromise<T> answer) {
  return WaitUntil([answer] { return answer.Done(); });
}
/// The same, giving up once the game clock reaches `giveUpAt`.
template <class T>
WaitUntil AnsweredBy(DevicePromise<T> answer, const Time& clock, double giveUpAt) {
  return WaitUntil([answer, &clock, giveUpAt] { return answer.Done() || clock.time >= giveUpAt; });
}

}  // namespace morvelle

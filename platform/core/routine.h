// Waiting routines: C++20 coroutines owned by a component.
//
//   Routine TransitionOut(std::string scene) {
//     transition->SetTrigger("Start");
//     co_await WaitSeconds(Timer);
//     engine().LoadScene(scene);
//   }
//   ...
//   StartRoutine(TransitionOut("Morvelle_MainRoom"));
//
// A started routine runs at once up to its first wait. The scene resumes
// waiting routines once per frame, after the frame ticks, in the order they
// were started; a wait never ends in the frame it began. Routines end with
// their component, stop when its object is deactivated, and can be stopped.
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

namespace morvelle {

struct Time;

/// What a suspended routine waits for.
struct RoutineWait {
  enum class Kind { None, Frame, Seconds, Until };
  Kind kind = Kind::None;
  int64_t sinceFrame = 0;  ///< frame in which the wait began
  double resumeAt = 0.0;   ///< game time, for Seconds
  std::function<bool()> until;
};

class Routine {
 public:
  struct promise_type {
    const Time* clock = nullptr;  // set by the scene before the first resume
    RoutineWait wait;
    std::exception_ptr error;

    Routine get_return_object() {
      return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(o.handle_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() {
    if (handle_) handle_.destroy();
  }

  /// Gives up ownership of the coroutine frame (to the scene).
  Handle Release() { return std::exchange(handle_, {}); }
  bool valid() const { return static_cast<bool>(handle_); }

 private:
  explicit Routine(Handle h) : handle_(h) {}
  Handle handle_;
};

/// Identifies a started routine, for StopRoutine. Zero is "none".
struct RoutineId {
  uint64_t value = 0;
  explicit operator bool() const { return value != 0; }
  bool operator==(const RoutineId&) const = default;
};

namespace detail {
void BeginWait(Routine::promise_type& p, RoutineWait::Kind kind, double seconds,
               std::function<bool()> until);
}

/// Waits `seconds` of game time (scaled by the time scale).
struct WaitSeconds {
  double seconds;
  explicit WaitSeconds(double s) : seconds(s) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const {
    detail::BeginWait(h.promise(), RoutineWait::Kind::Seconds, seconds, {});
  }
  void await_resume() const noexcept {}
};

/// Waits until the next frame.
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const {
    detail::BeginWait(h.promise(), RoutineWait::Kind::Frame, 0.0, {});
  }
  void await_resume() const noexcept {}
};

/// Waits until the condition holds; it is tested once per frame, from the
/// frame after the wait began.
struct WaitUntil {
  std::function<bool()> condition;
  explicit WaitUntil(std::function<bool()> c) : condition(std::move(c)) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) {
    detail::BeginWait(h.promise(), RoutineWait::Kind::Until, 0.0, std::move(condition));
  }
  void await_resume() const noexcept {}
};

}  // namespace morvelle

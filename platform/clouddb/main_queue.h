// Private to platform and app: the engine's start-up, stores and backends.
// Work handed to the main thread: any thread posts, the main thread drains once per frame.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

namespace morvelle {

class MainQueue {
 public:
  using Task = std::function<void()>;

  /// Any thread.
  void Post(Task task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    size_.store(tasks_.size(), std::memory_order_release);
  }

  /// Main thread: runs what was posted before the call, in order. Tasks posted while it runs
  /// wait for the next call, so a handler that writes cannot keep a frame busy.
  void Drain() {
    if (size_.load(std::memory_order_acquire) == 0) return;
    std::deque<Task> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(tasks_);
      size_.store(0, std::memory_order_release);
    }
    for (Task& task : batch) task();
  }

  /// Drops everything queued (shutting down).
  void Clear() {
    std::lock_guard lock(mutex_);
    tasks_.clear();
    size_.store(0, std::memory_order_release);
  }

  bool Empty() const { return size_.load(std::memory_order_acquire) == 0; }

 private:
  std::mutex mutex_;
  std::deque<Task> tasks_;
  std::atomic<size_t> size_{0};
};

}  // namespace morvelle

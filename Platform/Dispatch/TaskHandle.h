#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace kavrel::platform::dispatch {

// A handle to a posted task. `cancel()` guarantees the task does not start afterwards (a task already
// running finishes). Copies share the same task; an empty handle does nothing. Thread-safe.
class TaskHandle {
 public:
  TaskHandle() = default;
  explicit TaskHandle(std::shared_ptr<std::atomic<bool>> cancelled) : cancelled_(std::move(cancelled)) {}

  void cancel() const {
    if (cancelled_) cancelled_->store(true);
  }
  bool isCancelled() const { return cancelled_ && cancelled_->load(); }
  bool valid() const { return cancelled_ != nullptr; }

 private:
  std::shared_ptr<std::atomic<bool>> cancelled_;
};

// A block that can be cancelled before it runs (dispatch_block_create + dispatch_block_cancel).
// Calling it after `cancel()` does nothing; it runs at most once.
class CancellableBlock {
 public:
  static std::shared_ptr<CancellableBlock> create(std::function<void()> fn);

  void operator()();
  void cancel();
  bool isCancelled() const { return cancelled_.load(); }

  explicit CancellableBlock(std::function<void()> fn) : fn_(std::move(fn)) {}

 private:
  std::function<void()> fn_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> ran_{false};
};

}  // namespace kavrel::platform::dispatch

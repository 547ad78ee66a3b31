#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Dispatch/TaskHandle.h"

namespace kavrel::platform::dispatch {

// A dispatch queue: serial (one thread, tasks one at a time in order) or concurrent (a small pool).
// Labels follow "com.kavrel.sdk.<component>".
//
// Promises: posting never runs the task synchronously; tasks with the same delay start in posting order;
// delays use the monotonic reading of the process clock (a ManualClock wakes the queue when advanced).
// A task that throws is caught and logged. Destroying the queue drops tasks that have not started and
// waits for running ones (unless destroyed from one of its own threads, which then finish detached).
// All methods are thread-safe.
class Queue {
 public:
  static std::shared_ptr<Queue> createSerial(std::string label);
  static std::shared_ptr<Queue> createConcurrent(std::string label, int threads = 4);
  ~Queue();

  void async(std::function<void()> task);
  TaskHandle asyncAfter(int64_t delayMs, std::function<void()> task);
  // Runs `task` on the queue and waits. Called on the queue itself it runs inline (where libdispatch
  // would deadlock).
  void sync(const std::function<void()>& task);
  bool isCurrent() const;
  const std::string& label() const { return label_; }

  // Number of tasks posted and not yet started.
  size_t pendingCount() const;

  Queue(std::string label, int threads);

  // Shared with the worker threads, so a queue released from one of its own tasks stays valid until
  // that task returns. Opaque outside Queue.cpp.
  struct State;

 private:
  void post(int64_t delayMs, std::function<void()> fn, std::shared_ptr<std::atomic<bool>> cancelled);

  std::string label_;
  std::shared_ptr<State> state_;
  std::vector<std::thread> threads_;
  std::shared_ptr<void> clockToken_;
};

// A timer on a queue (dispatch_source timer). One-shot or repeating; `cancel()` guarantees no firing
// starts afterwards. Fires on `queue`, or on the main queue when `queue` is null. The handler is not
// called after the TimerSource is destroyed.
class TimerSource : public std::enable_shared_from_this<TimerSource> {
 public:
  static std::shared_ptr<TimerSource> create(std::shared_ptr<Queue> queue, int64_t delayMs,
                                             int64_t intervalMs, bool repeating,
                                             std::function<void()> handler);
  ~TimerSource();
  void start();
  void cancel();
  bool isCancelled() const;

  TimerSource(std::shared_ptr<Queue> queue, int64_t delayMs, int64_t intervalMs, bool repeating,
              std::function<void()> handler);

 private:
  void schedule(int64_t delayMs);
  std::shared_ptr<Queue> queue_;
  int64_t delayMs_;
  int64_t intervalMs_;
  bool repeating_;
  std::function<void()> handler_;
  mutable std::mutex mutex_;
  bool started_ = false;
  std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
  TaskHandle pending_;
};

}  // namespace kavrel::platform::dispatch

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

// Test mode of every serial and concurrent queue, process-wide. Off (the default): each queue runs its
// tasks on threads of its own. On: posted tasks join the main queue's pump (MainQueue.h), so a test runs
// background work on its own thread, deterministically, under the ManualClock: `runUntilIdle` drains
// every queue, `advanceBy` runs what falls due in (deadline, posting) order across queues. A queue keeps
// its promises in either mode. The mode is read at each post; switch it only while no work is pending.
// With it on, one thread is expected to drive the queues (the test's).
void setManualQueuesForTesting(bool enabled);
bool manualQueuesEnabled();

// A dispatch queue: serial (one thread, tasks one at a time in order) or concurrent (a small pool).
// Labels follow "com.kavrel.sdk.<component>". Threads start with the first task posted outside test mode.
//
// Promises: posting never runs the task synchronously; tasks with the same delay start in posting order;
// delays use the monotonic reading of the process clock (a ManualClock wakes the queue when advanced);
// `isCurrent()` is true exactly while one of this queue's tasks (or a `sync` block) runs on the caller's
// thread. A task that throws is caught and logged. Destroying the queue drops tasks that have not started
// and waits for running ones (unless destroyed from one of its own threads: that thread ends after the
// task and is joined by the reaper of WorkerExit.h). All methods are thread-safe.
class Queue {
 public:
  static std::shared_ptr<Queue> createSerial(std::string label);
  static std::shared_ptr<Queue> createConcurrent(std::string label, int threads = 4);
  ~Queue();

  void async(std::function<void()> task);
  TaskHandle asyncAfter(int64_t delayMs, std::function<void()> task);
  // Runs `task` on the queue and waits; it starts after the tasks posted before it that are due. Called
  // on the queue itself it runs inline (where libdispatch would deadlock). In test mode it runs on the
  // caller's thread, after running those earlier tasks there (or at once when re-entered).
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
  void startThreadsLocked();

  std::string label_;
  int threadCount_;
  std::shared_ptr<State> state_;
  std::vector<std::thread> threads_;  // guarded by the state's mutex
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

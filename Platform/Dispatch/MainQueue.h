#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Platform/Dispatch/TaskHandle.h"

namespace kavrel::platform::dispatch {

// The main queue: the queue of the main thread, which is the process's first thread unless the host or a
// test binds another (`bindToCurrentThread`). Nothing runs it by itself: a program calls `run()`, a test
// pumps it (`runUntilIdle`, `runUntil`, `advanceBy`).
//
// Promises (as libdispatch): posting never runs the task synchronously; tasks run one at a time on the
// main thread; tasks with the same delay run in posting order (FIFO); delays are measured with the
// monotonic reading of the process clock. A task that throws is caught and logged; the queue goes on.
// After each turn (one pump that ran at least one task) the turn observers run, in registration order:
// the headless UI layer lays out there.
//
// With manual queues (`setManualQueuesForTesting`, Queue.h) the tasks of serial and concurrent queues are
// kept here too, tagged with their queue, and the test pumps below run them in the same (deadline,
// posting order) sequence as main-queue tasks: one clock, one order, one thread.
// All methods may be called from any thread unless stated.
class MainQueue {
 public:
  static MainQueue& shared();

  void async(std::function<void()> task);
  // Runs `task` after `delayMs` (negative counts as 0). The handle cancels it.
  TaskHandle asyncAfter(int64_t delayMs, std::function<void()> task);
  // Runs `task` on the main thread and waits for it: inline when called on the main thread, else the
  // caller blocks until the main thread pumps it.
  void sync(const std::function<void()>& task);

  bool isMainThread() const;
  static bool onMainThread() { return shared().isMainThread(); }
  void bindToCurrentThread();

  // Program loop: runs tasks as they fall due until `quit()`. Main thread only.
  void run();
  void quit();

  // Test pumping (main thread only). Runs every task that is due now, including tasks those tasks post
  // with no delay; returns how many ran.
  size_t runUntilIdle();
  // Runs the earliest due task, if any, and returns whether one ran; no turn observers run. For tests
  // that stop between two steps of a chain.
  bool runNextDueTask();
  // Pumps until `pred()` is true or `timeoutMs` of real time passed, waiting for tasks posted from other
  // threads. Returns the predicate's last value. For end-to-end tests where other threads do real work.
  bool runUntil(const std::function<bool()>& pred, int64_t timeoutMs = 10'000);
  // With a ManualClock installed: steps the clock deadline by deadline up to `ms` from now, draining the
  // queue at each step, then to the target. Without one it only pumps what is due.
  void advanceBy(int64_t ms);

  // Tasks not yet run, those of manual queues included.
  size_t pendingCount() const;
  // Milliseconds until the earliest pending task is due (0 when one is due now), or nothing.
  std::optional<int64_t> nextDueInMs() const;

  // The manual-queue side, used by Queue. `owner` identifies the queue; tasks posted with it run on the
  // pump above. `runDueTasksOf` runs, in order and on the calling thread, the owner's tasks that a
  // barrier posted now would wait for (due now, posted before the call); it returns how many ran.
  void postForQueue(const void* owner, int64_t delayMs, std::function<void()> task,
                    std::shared_ptr<std::atomic<bool>> cancelled);
  size_t runDueTasksOf(const void* owner);
  size_t pendingCountOf(const void* owner) const;
  void dropTasksOf(const void* owner);

  // End-of-turn hooks; the returned token unregisters the observer when dropped.
  std::shared_ptr<void> addTurnObserver(std::function<void()> observer);

  // Drops every pending task. Tests only.
  void resetForTesting();

 private:
  MainQueue();
  struct Task {
    int64_t due = 0;
    uint64_t seq = 0;
    std::function<void()> fn;
    std::shared_ptr<std::atomic<bool>> cancelled;
    const void* owner = nullptr;  // the manual queue that posted it; null for main-queue tasks
  };
  using Key = std::pair<int64_t, uint64_t>;
  // Takes out the first live task matching `match` whose key is below `bound`; null fn when none.
  Task takeFirst(const std::function<bool(const Task&)>& match, Key bound);
  bool runOneDue();
  void endTurn();
  void post(int64_t delayMs, std::function<void()> fn, std::shared_ptr<std::atomic<bool>> cancelled,
            const void* owner = nullptr);

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::multimap<Key, Task> tasks_;
  uint64_t nextSeq_ = 0;
  uint64_t generation_ = 0;  // bumped by every post and clock change; wakes waiting pumps
  std::thread::id mainThread_;
  bool quit_ = false;
  std::vector<std::weak_ptr<std::function<void()>>> turnObservers_;
  std::shared_ptr<void> clockToken_;
};

}  // namespace kavrel::platform::dispatch

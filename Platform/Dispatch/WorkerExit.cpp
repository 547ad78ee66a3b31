#include "Platform/Dispatch/WorkerExit.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace kavrel::platform::dispatch {
namespace {

// Bounds the wait at exit: a task still running then must not keep the process from ending.
constexpr auto kExitWait = std::chrono::seconds(5);

struct Ledger {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::thread> retired;  // waiting for the reaper
  uint64_t handedOver = 0;          // every thread retired so far
  uint64_t joined = 0;              // of those, joined by the reaper
  bool reaperStarted = false;
  // Tasks running on queue workers. Atomic so that a task costs no lock; a worker that brings it to
  // zero wakes the exit wait only once that wait has announced itself (both sides sequentially
  // consistent, so one of them always sees the other).
  std::atomic<int64_t> runningTasks{0};
  std::atomic<bool> exitWaiting{false};

  void reap() {
    std::unique_lock lock(mutex);
    for (;;) {
      cv.wait(lock, [this] { return !retired.empty(); });
      std::thread next = std::move(retired.front());
      retired.pop_front();
      lock.unlock();
      if (next.joinable()) next.join();
      lock.lock();
      ++joined;  // under the lock, so the exit wait sees the joined thread's work as done
      cv.notify_all();
    }
  }

  bool quiet() const { return joined >= handedOver && runningTasks.load() == 0; }
};

// Never destroyed: the reaper waits on it for the life of the process, and exit handlers use it.
Ledger& ledger() {
  static Ledger* const instance = new Ledger;
  return *instance;
}

}  // namespace

void joinOrRetire(std::thread& worker) {
  if (!worker.joinable()) return;
  if (worker.get_id() == std::this_thread::get_id()) {
    retireThread(std::move(worker));
    return;
  }
  worker.join();
  // Taking the lock after the join orders the exit wait, which takes it too, after the joined work.
  Ledger& l = ledger();
  std::lock_guard lock(l.mutex);
}

void retireThread(std::thread self) {
  Ledger& l = ledger();
  bool startReaper = false;
  {
    std::lock_guard lock(l.mutex);
    l.retired.push_back(std::move(self));
    ++l.handedOver;
    startReaper = !l.reaperStarted;
    l.reaperStarted = true;
    l.cv.notify_all();
  }
  if (startReaper) {
    std::thread([&l] { l.reap(); }).detach();  // lives as long as the process
    awaitWorkersBeforeEarlierExitHandlers();
  }
}

uint64_t retiredThreadCount() {
  Ledger& l = ledger();
  std::lock_guard lock(l.mutex);
  return l.handedOver;
}

RunningTask::RunningTask() { ledger().runningTasks.fetch_add(1); }

RunningTask::~RunningTask() {
  Ledger& l = ledger();
  if (l.runningTasks.fetch_sub(1) == 1 && l.exitWaiting.load()) {
    std::lock_guard lock(l.mutex);
    l.cv.notify_all();
  }
}

void awaitWorkers() {
  Ledger& l = ledger();
  l.exitWaiting.store(true);
  std::unique_lock lock(l.mutex);
  l.cv.wait_for(lock, kExitWait, [&] { return l.quiet(); });
}

void awaitWorkersBeforeEarlierExitHandlers() { std::atexit(awaitWorkers); }

}  // namespace kavrel::platform::dispatch

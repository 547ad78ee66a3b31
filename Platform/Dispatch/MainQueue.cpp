/*
 * Holds every main-queue task, and in manual test mode the serial and concurrent queues' tasks
 * too, in one multimap keyed by (due time, posting sequence), so iteration order is deadline
 * first, then FIFO. post inserts under the mutex and bumps generation_ to wake waiting pumps.
 * takeFirst removes the first live task below a key bound; runOneDue, runUntilIdle, runUntil,
 * advanceBy and run are built on it, and the turn observers run after each non-empty batch. Tasks,
 * observers and discarded tasks run or are destroyed with the mutex released, so they can post
 * back without deadlocking.
 */
#include "Platform/Dispatch/MainQueue.h"

#include <algorithm>
#include <chrono>
#include <future>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/TaskRunner.h"

namespace kavrel::platform::dispatch {
namespace {
// Static initialisation runs on the process's first thread, which is the main thread by default.
const std::thread::id gFirstThread = std::this_thread::get_id();
constexpr const char* kLabel = "com.kavrel.sdk.main";
}  // namespace

MainQueue& MainQueue::shared() {
  static MainQueue* queue = new MainQueue();  // leaked: tasks may be posted during process exit
  return *queue;
}

MainQueue::MainQueue() : mainThread_(gFirstThread) {
  clockToken_ = addGlobalClockObserver([this] {
    std::lock_guard lock(mutex_);
    ++generation_;
    cv_.notify_all();
  });
}

void MainQueue::post(int64_t delayMs, std::function<void()> fn, std::shared_ptr<std::atomic<bool>> cancelled,
                     const void* owner) {
  // Negative delays become 0 and the due time saturates instead of overflowing. For example,
  // now=1000 and delayMs=-5 give due 1000, and any delay above INT64_MAX-now gives INT64_MAX. The
  // sequence number breaks ties, so equal due times keep posting order.
  const int64_t now = clock().monotonicMs();
  const int64_t delay = std::max<int64_t>(0, delayMs);
  const int64_t due = delay > INT64_MAX - now ? INT64_MAX : now + delay;
  std::lock_guard lock(mutex_);
  const uint64_t seq = nextSeq_++;
  tasks_.emplace(Key{due, seq}, Task{due, seq, std::move(fn), std::move(cancelled), owner});
  ++generation_;
  cv_.notify_all();
}

void MainQueue::async(std::function<void()> task) { post(0, std::move(task), nullptr); }

TaskHandle MainQueue::asyncAfter(int64_t delayMs, std::function<void()> task) {
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  post(delayMs, std::move(task), cancelled);
  return TaskHandle(cancelled);
}

// Off the main thread the lambda may capture by reference because the caller blocks on the future
// until it has run. runTaskCatching swallows exceptions, so set_value is reached even when the
// task throws.
void MainQueue::sync(const std::function<void()>& task) {
  if (isMainThread()) {
    runTaskCatching(task, kLabel);
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  async([&] {
    runTaskCatching(task, kLabel);
    done.set_value();
  });
  finished.wait();
}

bool MainQueue::isMainThread() const {
  std::lock_guard lock(mutex_);
  return std::this_thread::get_id() == mainThread_;
}

void MainQueue::bindToCurrentThread() {
  std::lock_guard lock(mutex_);
  mainThread_ = std::this_thread::get_id();
}

// Scans keys in order only while they are below bound, erasing cancelled tasks on the way. Those
// go into a vector destroyed after the lock is released. An empty match accepts the first live
// task, and an empty fn is returned when none qualifies.
MainQueue::Task MainQueue::takeFirst(const std::function<bool(const Task&)>& match, Key bound) {
  std::vector<Task> cancelled;  // released outside the lock: their captures may post when destroyed
  Task found;
  {
    std::lock_guard lock(mutex_);
    for (auto it = tasks_.begin(); it != tasks_.end() && it->first < bound;) {
      if (it->second.cancelled && it->second.cancelled->load()) {
        cancelled.push_back(std::move(it->second));
        it = tasks_.erase(it);
        continue;
      }
      if (!match || match(it->second)) {
        found = std::move(it->second);
        tasks_.erase(it);
        break;
      }
      ++it;
    }
  }
  return found;
}

bool MainQueue::runOneDue() {
  // The bound {now, UINT64_MAX} admits every task due at or before now, whatever its sequence. A
  // task cancelled just after being taken still returns true, so runUntilIdle keeps draining.
  Task task = takeFirst(nullptr, Key{clock().monotonicMs(), UINT64_MAX});
  if (!task.fn) return false;
  if (task.cancelled && task.cancelled->load()) return true;
  runTaskCatching(task.fn, kLabel);
  return true;
}

bool MainQueue::runNextDueTask() { return runOneDue(); }

// Copies the live observers under the lock and calls them after releasing it, so an observer may
// post or register another. Expired entries are pruned only in addTurnObserver.
void MainQueue::endTurn() {
  std::vector<std::shared_ptr<std::function<void()>>> live;
  {
    std::lock_guard lock(mutex_);
    for (const auto& w : turnObservers_) {
      if (auto s = w.lock()) live.push_back(std::move(s));
    }
  }
  for (const auto& fn : live) runTaskCatching(*fn, kLabel);
}

// A pass also runs tasks posted with no delay by earlier tasks, since their due time is not after
// the clock. Each non-empty pass ends a turn; observers may post too, so the loop repeats until a
// pass runs nothing.
size_t MainQueue::runUntilIdle() {
  size_t ran = 0;
  for (;;) {
    size_t batch = 0;
    while (runOneDue()) ++batch;
    if (batch == 0) break;
    ran += batch;
    endTurn();
  }
  return ran;
}

// Sleeps until the earliest of the deadline, 5 ms ahead or the first task's due time, waking early
// on any post or clock change; an already-due first task skips the wait. For example, with the
// deadline 2 s away and a task due in 3 ms, it wakes after about 3 ms.
bool MainQueue::runUntil(const std::function<bool()>& pred, int64_t timeoutMs) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<int64_t>(0, timeoutMs));
  for (;;) {
    runUntilIdle();
    if (pred()) return true;
    std::unique_lock lock(mutex_);
    if (std::chrono::steady_clock::now() >= deadline) break;
    const uint64_t seen = generation_;
    // The predicate may watch state other threads change without posting here: re-check it often.
    auto wakeAt = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
    if (!tasks_.empty()) {
      // Due times are on the process clock; with the system clock they map to real time.
      const int64_t wait = tasks_.begin()->first.first - clock().monotonicMs();
      if (wait <= 0) continue;
      wakeAt = std::min(wakeAt, std::chrono::steady_clock::now() + boundedWait(wait));
    }
    cv_.wait_until(lock, wakeAt, [&] { return generation_ != seen; });
  }
  return pred();
}

// Example: target now+100, live tasks at now+30 and now+250. It drains, advances 30, drains, sees
// 250 beyond the target and advances the remaining 70. Cancelled tasks never pick a step.
void MainQueue::advanceBy(int64_t ms) {
  auto manual = manualClock();
  if (!manual || ms <= 0) {
    runUntilIdle();
    return;
  }
  const int64_t target = manual->monotonicMs() + ms;
  for (;;) {
    runUntilIdle();
    std::optional<int64_t> next;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [key, task] : tasks_) {
        if (task.cancelled && task.cancelled->load()) continue;
        next = key.first;
        break;
      }
    }
    if (!next || *next > target) break;
    const int64_t now = manual->monotonicMs();
    if (*next > now) manual->advance(*next - now);
  }
  const int64_t now = manual->monotonicMs();
  if (target > now) manual->advance(target - now);
  runUntilIdle();
}

// quit_ is cleared on entry, so a quit() made before run() is lost, and again on exit so the next
// run() starts fresh.
void MainQueue::run() {
  {
    std::lock_guard lock(mutex_);
    quit_ = false;
  }
  for (;;) {
    runUntilIdle();
    std::unique_lock lock(mutex_);
    if (quit_) break;
    const uint64_t seen = generation_;
    auto ready = [&] { return quit_ || generation_ != seen; };
    if (tasks_.empty()) {
      cv_.wait(lock, ready);
    } else {
      const int64_t wait = tasks_.begin()->first.first - clock().monotonicMs();
      if (wait > 0) cv_.wait_for(lock, boundedWait(wait), ready);
    }
  }
  std::lock_guard lock(mutex_);
  quit_ = false;
}

void MainQueue::quit() {
  std::lock_guard lock(mutex_);
  quit_ = true;
  cv_.notify_all();
}

size_t MainQueue::pendingCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count_if(tasks_.begin(), tasks_.end(), [](const auto& entry) {
    return !(entry.second.cancelled && entry.second.cancelled->load());
  }));
}

std::optional<int64_t> MainQueue::nextDueInMs() const {
  std::lock_guard lock(mutex_);
  for (const auto& [key, task] : tasks_) {
    if (task.cancelled && task.cancelled->load()) continue;
    return std::max<int64_t>(0, key.first - clock().monotonicMs());
  }
  return std::nullopt;
}

std::shared_ptr<void> MainQueue::addTurnObserver(std::function<void()> observer) {
  auto holder = std::make_shared<std::function<void()>>(std::move(observer));
  std::lock_guard lock(mutex_);
  turnObservers_.erase(
      std::remove_if(turnObservers_.begin(), turnObservers_.end(), [](const auto& w) { return w.expired(); }),
      turnObservers_.end());
  turnObservers_.push_back(holder);
  return holder;
}

void MainQueue::postForQueue(const void* owner, int64_t delayMs, std::function<void()> task,
                             std::shared_ptr<std::atomic<bool>> cancelled) {
  post(delayMs, std::move(task), std::move(cancelled), owner);
}

// The bound is fixed once. With now=100 and nextSeq_=7, a task keyed {100,6} runs, while {100,7}
// posted by a running task and {101,2} stay queued. Other owners' live tasks are passed over.
size_t MainQueue::runDueTasksOf(const void* owner) {
  Key bound;
  {
    std::lock_guard lock(mutex_);
    bound = Key{clock().monotonicMs(), nextSeq_};
  }
  size_t ran = 0;
  for (;;) {
    Task task = takeFirst([owner](const Task& t) { return t.owner == owner; }, bound);
    if (!task.fn) break;
    if (task.cancelled && task.cancelled->load()) continue;
    runTaskCatching(task.fn, kLabel);
    ++ran;
  }
  return ran;
}

size_t MainQueue::pendingCountOf(const void* owner) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count_if(tasks_.begin(), tasks_.end(), [owner](const auto& entry) {
    return entry.second.owner == owner && !(entry.second.cancelled && entry.second.cancelled->load());
  }));
}

// Cancelled or not, the owner's tasks are destroyed when dropped goes out of scope, after the
// lock.
void MainQueue::dropTasksOf(const void* owner) {
  std::vector<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    for (auto it = tasks_.begin(); it != tasks_.end();) {
      if (it->second.owner == owner) {
        dropped.push_back(std::move(it->second));
        it = tasks_.erase(it);
      } else {
        ++it;
      }
    }
  }
}

void MainQueue::resetForTesting() {
  std::multimap<Key, Task> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(tasks_);
    quit_ = false;
  }
  // Destroyed outside the lock: a task's captures may post or log when released.
}

}  // namespace kavrel::platform::dispatch

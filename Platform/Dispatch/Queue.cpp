/*
 * Runs serial and concurrent queues. Each Queue shares a State (mutex, condition variable,
 * multimap keyed by due time and sequence) with worker threads started on the first real post.
 * workerLoop takes the earliest due live task, runs it unlocked, and otherwise sleeps until the
 * next deadline or a generation bump. In manual test mode post instead wraps the task in a
 * CurrentQueueScope and hands it to the main queue tagged with the State's address, and sync
 * drains this queue's due tasks on the caller's thread. TimerSource re-posts itself through
 * asyncAfter, with one cancel flag shared across its firings.
 */
#include "Platform/Dispatch/Queue.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/TaskRunner.h"
#include "Platform/Dispatch/WorkerExit.h"

namespace kavrel::platform::dispatch {

// Shared by the Queue and its workers. generation is bumped by posts and clock changes, so a
// sleeping worker can tell it was woken for a reason.
struct Queue::State {
  struct Task {
    std::function<void()> fn;
    std::shared_ptr<std::atomic<bool>> cancelled;
  };
  std::mutex mutex;
  std::condition_variable cv;
  std::multimap<std::pair<int64_t, uint64_t>, Task> tasks;
  uint64_t nextSeq = 0;
  uint64_t generation = 0;
  bool stopping = false;
  // Test mode: how many of this queue's tasks (or sync blocks) are running, nested, on the pump.
  std::atomic<int> manualDepth{0};
};

namespace {
std::atomic<bool> gManualQueues{false};
// Set for a worker's whole life and inside CurrentQueueScope; isCurrent compares it with the
// queue's State pointer.
thread_local const void* tCurrentQueueState = nullptr;

// Marks the calling thread as running on `state` for the scope (restoring the outer queue after).
class CurrentQueueScope {
 public:
  explicit CurrentQueueScope(Queue::State* state) : state_(state), outer_(tCurrentQueueState) {
    tCurrentQueueState = state_;
    ++state_->manualDepth;
  }
  ~CurrentQueueScope() {
    --state_->manualDepth;
    tCurrentQueueState = outer_;
  }
  CurrentQueueScope(const CurrentQueueScope&) = delete;
  CurrentQueueScope& operator=(const CurrentQueueScope&) = delete;

 private:
  Queue::State* state_;
  const void* outer_;
};

void workerLoop(const std::shared_ptr<Queue::State>& state, const std::string& label) {
  tCurrentQueueState = state.get();
  std::unique_lock lock(state->mutex);
  for (;;) {
    if (state->stopping) return;
    const int64_t now = clock().monotonicMs();
    // Only cancelled tasks at the front are erased; the first live task then decides between
    // running now and sleeping. RunningTask counts the task for the exit wait.
    auto it = state->tasks.begin();
    while (it != state->tasks.end() && it->second.cancelled && it->second.cancelled->load()) {
      it = state->tasks.erase(it);
    }
    if (it != state->tasks.end() && it->first.first <= now) {
      auto task = std::move(it->second);
      state->tasks.erase(it);
      lock.unlock();
      {
        RunningTask running;
        if (!(task.cancelled && task.cancelled->load())) runTaskCatching(task.fn, label);
        task.fn = nullptr;  // release captures before taking the lock again
      }
      lock.lock();
      continue;
    }
    // With nothing queued the worker sleeps until a post or stop. stopping is checked only at the
    // loop top, so a running task finishes first.
    const uint64_t seen = state->generation;
    auto woken = [&] { return state->stopping || state->generation != seen; };
    if (it == state->tasks.end()) {
      state->cv.wait(lock, woken);
    } else {
      // A manual clock wakes us through the generation when it moves; real time needs the wait.
      state->cv.wait_for(lock, boundedWait(it->first.first - now), woken);
    }
  }
}
}  // namespace

void setManualQueuesForTesting(bool enabled) { gManualQueues.store(enabled); }

bool manualQueuesEnabled() { return gManualQueues.load(); }

// A thread count below 1 becomes 1. The clock observer holds State weakly, so it never keeps State
// alive after the queue.
Queue::Queue(std::string label, int threads)
    : label_(std::move(label)), threadCount_(std::max(1, threads)), state_(std::make_shared<State>()) {
  std::weak_ptr<State> weakState = state_;
  clockToken_ = addGlobalClockObserver([weakState] {
    if (auto state = weakState.lock()) {
      std::lock_guard lock(state->mutex);
      ++state->generation;
      state->cv.notify_all();
    }
  });
}

std::shared_ptr<Queue> Queue::createSerial(std::string label) {
  return std::make_shared<Queue>(std::move(label), 1);
}

std::shared_ptr<Queue> Queue::createConcurrent(std::string label, int threads) {
  return std::make_shared<Queue>(std::move(label), threads);
}

// The main queue's copies of this queue's manual tasks are dropped. Local tasks are swapped out
// under the lock and destroyed after it is released.
Queue::~Queue() {
  clockToken_.reset();
  MainQueue::shared().dropTasksOf(state_.get());
  std::multimap<std::pair<int64_t, uint64_t>, State::Task> dropped;
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    dropped.swap(state_->tasks);
    threads.swap(threads_);
    state_->cv.notify_all();
  }
  // A queue released by its own task can't wait for that thread: it ends after the task returns.
  for (auto& t : threads) joinOrRetire(t);
}

void Queue::startThreadsLocked() {
  for (int i = 0; i < threadCount_; ++i) {
    // Each worker holds its own reference to State, keeping it valid for a worker that outlives
    // the Queue.
    threads_.emplace_back([state = state_, label = label_] { workerLoop(state, label); });
  }
}

void Queue::post(int64_t delayMs, std::function<void()> fn, std::shared_ptr<std::atomic<bool>> cancelled) {
  if (manualQueuesEnabled()) {
    // The wrapper marks the queue current while the task runs on the pump and logs under this
    // label; the main queue checks the cancel flag.
    auto wrapped = [state = state_, label = label_, fn = std::move(fn)] {
      CurrentQueueScope scope(state.get());
      runTaskCatching(fn, label);
    };
    MainQueue::shared().postForQueue(state_.get(), delayMs, std::move(wrapped), std::move(cancelled));
    return;
  }
  const int64_t now = clock().monotonicMs();
  const int64_t delay = std::max<int64_t>(0, delayMs);
  const int64_t due = delay > INT64_MAX - now ? INT64_MAX : now + delay;
  std::lock_guard lock(state_->mutex);
  // Once destruction has begun, posts are dropped.
  if (state_->stopping) return;
  if (threads_.empty()) startThreadsLocked();
  state_->tasks.emplace(std::make_pair(due, state_->nextSeq++),
                        State::Task{std::move(fn), std::move(cancelled)});
  ++state_->generation;
  // Every idle worker rescans the whole list when woken, so one suffices; waking the whole pool for each
  // task only has the others contend for the lock and sleep again.
  state_->cv.notify_one();
}

void Queue::async(std::function<void()> task) { post(0, std::move(task), nullptr); }

TaskHandle Queue::asyncAfter(int64_t delayMs, std::function<void()> task) {
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  post(delayMs, std::move(task), cancelled);
  return TaskHandle(cancelled);
}

void Queue::sync(const std::function<void()>& task) {
  if (isCurrent()) {
    runTaskCatching(task, label_);
    return;
  }
  if (manualQueuesEnabled()) {
    // Nested inside one of this queue's own tasks the earlier ones must wait, as on a serial queue.
    if (state_->manualDepth.load() == 0) MainQueue::shared().runDueTasksOf(state_.get());
    CurrentQueueScope scope(state_.get());
    runTaskCatching(task, label_);
    return;
  }
  // The promise is shared so that it lives inside the posted lambda. task is captured by reference
  // because the caller waits until the lambda has run or been destroyed.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  async([&task, done, label = label_] {
    runTaskCatching(task, label);
    done->set_value();
  });
  // A queue that is stopping drops the task; the promise then breaks instead of hanging the caller.
  try {
    finished.get();
  } catch (const std::future_error&) {
  }
}

bool Queue::isCurrent() const { return tCurrentQueueState == state_.get(); }

size_t Queue::pendingCount() const {
  // Manual-mode tasks sit in the main queue under this State and local ones in the map, so both
  // are summed.
  size_t manual = MainQueue::shared().pendingCountOf(state_.get());
  std::lock_guard lock(state_->mutex);
  return manual + state_->tasks.size();
}

// --- TimerSource ----------------------------------------------------------------------------------

TimerSource::TimerSource(std::shared_ptr<Queue> queue, int64_t delayMs, int64_t intervalMs, bool repeating,
                         std::function<void()> handler)
    : queue_(std::move(queue)),
      delayMs_(std::max<int64_t>(0, delayMs)),
      intervalMs_(std::max<int64_t>(1, intervalMs)),
      repeating_(repeating),
      handler_(std::move(handler)) {}

std::shared_ptr<TimerSource> TimerSource::create(std::shared_ptr<Queue> queue, int64_t delayMs,
                                                 int64_t intervalMs, bool repeating,
                                                 std::function<void()> handler) {
  return std::make_shared<TimerSource>(std::move(queue), delayMs, intervalMs, repeating, std::move(handler));
}

TimerSource::~TimerSource() { cancel(); }

void TimerSource::start() {
  {
    std::lock_guard lock(mutex_);
    if (started_ || cancelled_->load()) return;
    started_ = true;
  }
  schedule(delayMs_);
}

// fire holds the timer weakly, so a pending firing does not keep it alive. A repeating timer
// re-posts after the handler returns, so the next firing is intervalMs after that. If cancel()
// read the old handle before pending_ changes, fire's flag check still stops the new firing.
void TimerSource::schedule(int64_t delayMs) {
  std::weak_ptr<TimerSource> weak = weak_from_this();
  auto cancelled = cancelled_;
  auto fire = [weak, cancelled] {
    if (cancelled->load()) return;
    auto self = weak.lock();
    if (!self) return;
    runTaskCatching(self->handler_, "com.kavrel.sdk.timer");
    if (self->repeating_ && !cancelled->load()) self->schedule(self->intervalMs_);
  };
  TaskHandle handle = queue_ ? queue_->asyncAfter(delayMs, std::move(fire))
                             : MainQueue::shared().asyncAfter(delayMs, std::move(fire));
  std::lock_guard lock(mutex_);
  pending_ = handle;
}

void TimerSource::cancel() {
  cancelled_->store(true);
  TaskHandle pending;
  {
    std::lock_guard lock(mutex_);
    pending = pending_;
  }
  pending.cancel();
}

bool TimerSource::isCancelled() const { return cancelled_->load(); }

}  // namespace kavrel::platform::dispatch

/*
 * Implements the clock types and the single process-wide clock slot. SystemClock reads the
 * standard wall and steady clocks in milliseconds; ManualClock keeps two readings under its own
 * mutex and changes them only on request. Every change first notifies the clock's own observers
 * and then the global ones. setClockForTesting swaps the installed clock, keeps the old one alive
 * and also notifies the global observers. Each observer is a weak pointer whose shared holder is
 * the returned token, so dropping the token unregisters it.
 */
#include "Platform/Dispatch/Clock.h"

#include <algorithm>
#include <chrono>

namespace kavrel::platform::dispatch {

int64_t SystemClock::nowMs() const {
  using namespace std::chrono;
  // system_clock can jump when the device time is changed, so monotonicMs below reads steady_clock
  // instead.
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t SystemClock::monotonicMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {
// Process-lifetime state is leaked on purpose: queue threads still running at exit read the clock, and a
// destroyed static would be used after free.
std::mutex& globalObserverMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::vector<std::weak_ptr<std::function<void()>>>& globalObservers() {
  static auto* v = new std::vector<std::weak_ptr<std::function<void()>>>;
  return *v;
}
void notifyGlobalClockObservers() {
  std::vector<std::shared_ptr<std::function<void()>>> live;
  {
    std::lock_guard lock(globalObserverMutex());
    for (const auto& w : globalObservers()) {
      if (auto s = w.lock()) live.push_back(std::move(s));
    }
  }
  // Callbacks run after the lock is released, so an observer can register or drop tokens, which
  // takes the same mutex, without deadlocking.
  for (const auto& fn : live) (*fn)();
}
}  // namespace

ManualClock::ManualClock(int64_t nowMs, int64_t monotonicMs) : nowMs_(nowMs), monotonicMs_(monotonicMs) {}

int64_t ManualClock::nowMs() const {
  std::lock_guard lock(mutex_);
  return nowMs_;
}

int64_t ManualClock::monotonicMs() const {
  std::lock_guard lock(mutex_);
  return monotonicMs_;
}

void ManualClock::advance(int64_t ms) {
  // A zero or negative step returns before notify, so no observer runs for it.
  if (ms <= 0) return;
  {
    std::lock_guard lock(mutex_);
    nowMs_ += ms;
    monotonicMs_ += ms;
  }
  notify();
}

void ManualClock::setNowMs(int64_t nowMs) {
  {
    std::lock_guard lock(mutex_);
    nowMs_ = nowMs;
  }
  notify();
}

void ManualClock::setMonotonicMs(int64_t monotonicMs) {
  {
    std::lock_guard lock(mutex_);
    // A backward value is ignored but observers are still notified: at 1'000'000,
    // setMonotonicMs(900'000) keeps 1'000'000.
    monotonicMs_ = std::max(monotonicMs_, monotonicMs);
  }
  notify();
}

std::shared_ptr<void> ManualClock::addChangeObserver(std::function<void()> observer) {
  auto holder = std::make_shared<std::function<void()>>(std::move(observer));
  std::lock_guard lock(mutex_);
  // Expired entries are pruned only here, when another observer is added.
  observers_.erase(
      std::remove_if(observers_.begin(), observers_.end(), [](const auto& w) { return w.expired(); }),
      observers_.end());
  observers_.push_back(holder);
  return holder;
}

void ManualClock::notify() {
  std::vector<std::shared_ptr<std::function<void()>>> live;
  {
    std::lock_guard lock(mutex_);
    for (const auto& w : observers_) {
      if (auto s = w.lock()) live.push_back(std::move(s));
    }
  }
  for (const auto& fn : live) (*fn)();
  // This clock's own observers run first, then the global list.
  notifyGlobalClockObservers();
}

namespace {
std::mutex& clockMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::shared_ptr<Clock>& clockStorage() {
  static auto* c = new std::shared_ptr<Clock>(std::make_shared<SystemClock>());
  return *c;
}
}  // namespace

std::shared_ptr<Clock> sharedClock() {
  std::lock_guard lock(clockMutex());
  return clockStorage();
}

Clock& clock() {
  std::lock_guard lock(clockMutex());
  // The reference outlives the lock; the clock stays alive because setClockForTesting moves
  // replaced clocks into its retired list.
  return *clockStorage();
}

void setClockForTesting(std::shared_ptr<Clock> clock) {
  {
    // Replaced clocks are kept alive: a reference handed out by clock() must never dangle.
    static auto* retired = new std::vector<std::shared_ptr<Clock>>;
    std::lock_guard lock(clockMutex());
    retired->push_back(clockStorage());
    // A null argument installs a fresh SystemClock, so the storage is never empty.
    clockStorage() = clock ? std::move(clock) : std::make_shared<SystemClock>();
  }
  notifyGlobalClockObservers();
}

std::shared_ptr<void> addGlobalClockObserver(std::function<void()> observer) {
  auto holder = std::make_shared<std::function<void()>>(std::move(observer));
  std::lock_guard lock(globalObserverMutex());
  auto& list = globalObservers();
  list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.expired(); }), list.end());
  list.push_back(holder);
  return holder;
}

std::shared_ptr<ManualClock> manualClock() { return std::dynamic_pointer_cast<ManualClock>(sharedClock()); }

}  // namespace kavrel::platform::dispatch

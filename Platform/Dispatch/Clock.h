#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kavrel::platform::dispatch {

// The source of every time read in the library. `nowMs` is wall time (ms since 1970); `monotonicMs`
// never goes back and is what delays and durations are measured with. Thread-safe.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t nowMs() const = 0;
  virtual int64_t monotonicMs() const = 0;
};

class SystemClock final : public Clock {
 public:
  int64_t nowMs() const override;
  int64_t monotonicMs() const override;
};

// A clock that moves only when told. Queues waiting for a delayed task are woken on every change, so
// advancing it makes due work run on background queues too.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(int64_t nowMs = 1'700'000'000'000, int64_t monotonicMs = 1'000'000);

  int64_t nowMs() const override;
  int64_t monotonicMs() const override;

  // Moves both readings forward by `ms` (negative values are ignored).
  void advance(int64_t ms);
  // Sets the wall reading alone (a user changing the device time); the monotonic reading stays.
  void setNowMs(int64_t nowMs);
  // Sets the monotonic reading; it never moves back.
  void setMonotonicMs(int64_t monotonicMs);

  // Called after every change, outside the clock's lock. Returns a token; dropping it unregisters.
  std::shared_ptr<void> addChangeObserver(std::function<void()> observer);

 private:
  void notify();
  mutable std::mutex mutex_;
  int64_t nowMs_;
  int64_t monotonicMs_;
  std::vector<std::weak_ptr<std::function<void()>>> observers_;
};

// The process-wide clock. `SystemClock` unless a test installed another.
Clock& clock();
std::shared_ptr<Clock> sharedClock();
// Installs `clock` process-wide (null restores the system clock). Tests only; not while queues run work.
void setClockForTesting(std::shared_ptr<Clock> clock);
// The installed clock when it is a ManualClock, else null.
std::shared_ptr<ManualClock> manualClock();
// Called after any ManualClock changes and after the installed clock is replaced; queues use it to
// re-check their deadlines. The token unregisters when dropped. Observers must not block.
std::shared_ptr<void> addGlobalClockObserver(std::function<void()> observer);

}  // namespace kavrel::platform::dispatch

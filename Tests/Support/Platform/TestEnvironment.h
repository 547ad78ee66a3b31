#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "Platform/Dispatch/Clock.h"

namespace kavrel::test {

// The first member of every unit-test fixture. It installs a ManualClock, puts the dispatch queues in
// test mode (their tasks run on this thread when the main queue is pumped, see Queue.h), binds the main
// queue to the test's thread with nothing pending, points the data root at a fresh temporary directory,
// and on destruction drains nothing, drops pending work, runs every registered singleton reset, leaves
// test mode and removes the directory.
//
// Unit tests wait on nothing real: `runUntilIdle()` runs everything that is due on every queue,
// `advanceBy(ms)` moves the clock deadline by deadline and runs what falls due, in order.
class TestEnvironment {
 public:
  struct Options {
    bool manualClock = true;
    // Off only for suites that talk to a real peer (EndToEnd), whose queues need threads of their own.
    bool manualQueues = true;
  };
  TestEnvironment();
  explicit TestEnvironment(Options options);
  ~TestEnvironment();
  TestEnvironment(const TestEnvironment&) = delete;
  TestEnvironment& operator=(const TestEnvironment&) = delete;

  // The installed manual clock (null with `manualClock = false`).
  platform::dispatch::ManualClock* clock() const { return clock_.get(); }
  const std::filesystem::path& dataRoot() const { return dataRoot_; }

  // Pumping shortcuts of the main queue (and, in test mode, of every queue).
  size_t runUntilIdle();
  void advanceBy(int64_t ms);
  // Tasks waiting on any queue, and the time until the earliest is due (nothing when none waits).
  size_t pendingCount() const;
  std::optional<int64_t> nextDueInMs() const;
  // Runs due tasks one at a time until `pred()` holds or nothing is due; returns `pred()`. No real time
  // passes: for tests that stop between two steps of a chain.
  bool runUntil(const std::function<bool()>& pred);

 private:
  std::shared_ptr<platform::dispatch::ManualClock> clock_;
  std::filesystem::path dataRoot_;
};

}  // namespace kavrel::test

/*
 * Sets up and tears down the process-wide state each fixture relies on: a fresh data directory,
 * the dispatch clock and queue mode, and the main queue bound to the test's thread. The pumping
 * methods forward to the shared main queue.
 */
#include "Support/Platform/TestEnvironment.h"

#include <unistd.h>

#include <atomic>
#include <string>
#include <system_error>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/ProcessReset.h"

namespace kavrel::test {
namespace fs = std::filesystem;
namespace dispatch = platform::dispatch;

TestEnvironment::TestEnvironment() : TestEnvironment(Options{}) {}

TestEnvironment::TestEnvironment(Options options) {
  // The process id plus a per-process counter give each environment its own directory, even when
  // several are created in one run.
  static std::atomic<int> counter{0};
  dataRoot_ = fs::temp_directory_path() /
              ("kavrel-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)));
  std::error_code ec;
  fs::remove_all(dataRoot_, ec);
  fs::create_directories(dataRoot_);
  platform::foundation::Paths::setDataRoot(dataRoot_);

  if (options.manualClock) {
    clock_ = std::make_shared<dispatch::ManualClock>();
    dispatch::setClockForTesting(clock_);
  } else {
    // Clears any clock a previous environment left, so the real clock is used.
    dispatch::setClockForTesting(nullptr);
  }
  dispatch::setManualQueuesForTesting(options.manualQueues);
  auto& main = dispatch::MainQueue::shared();
  main.bindToCurrentThread();
  main.resetForTesting();
}

TestEnvironment::~TestEnvironment() {
  auto& main = dispatch::MainQueue::shared();
  // Pending work is dropped before the singleton resets, and again after them, which drops
  // anything the resets queued.
  main.resetForTesting();
  platform::foundation::runProcessResets();
  main.resetForTesting();
  dispatch::setManualQueuesForTesting(false);
  dispatch::setClockForTesting(nullptr);
  std::error_code ec;
  fs::remove_all(dataRoot_, ec);
  platform::foundation::Paths::setDataRoot({});
}

size_t TestEnvironment::runUntilIdle() { return dispatch::MainQueue::shared().runUntilIdle(); }

void TestEnvironment::advanceBy(int64_t ms) { dispatch::MainQueue::shared().advanceBy(ms); }

size_t TestEnvironment::pendingCount() const { return dispatch::MainQueue::shared().pendingCount(); }

std::optional<int64_t> TestEnvironment::nextDueInMs() const {
  return dispatch::MainQueue::shared().nextDueInMs();
}

bool TestEnvironment::runUntil(const std::function<bool()>& pred) {
  auto& main = dispatch::MainQueue::shared();
  while (!pred()) {
    // Stops when nothing is due; the clock is not advanced, so timed tasks stay pending.
    if (!main.runNextDueTask()) break;
  }
  return pred();
}

}  // namespace kavrel::test

/*
 * Exercises the shared main queue under the test environment. Tests pump it by hand with
 * runUntilIdle or run and move time with advanceBy. Immediate tasks run in FIFO order, including
 * tasks posted during the pump. Delayed tasks run by deadline and then by posting order, and
 * cancelled or throwing tasks leave the rest running. Turn observers fire once per pump that ran
 * work, and sync from another thread blocks until the pumping thread runs it.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "Platform/Dispatch/MainQueue.h"
#include "Support/Platform/TestEnvironment.h"

namespace {
using kavrel::platform::dispatch::MainQueue;

class MainQueueTest : public ::testing::Test {
 protected:
  kavrel::test::TestEnvironment env_;
  // env_ is declared first, so the environment exists before the shared queue is fetched.
  MainQueue& main_ = MainQueue::shared();
};

TEST_F(MainQueueTest, PostingNeverRunsSynchronouslyAndKeepsFifoOrder) {
  std::vector<int> order;
  main_.async([&] { order.push_back(1); });
  main_.async([&] {
    order.push_back(2);
    main_.async([&] { order.push_back(4); });  // posted while running: still runs in this pump
  });
  main_.async([&] { order.push_back(3); });
  EXPECT_TRUE(order.empty());
  // runUntilIdle returns how many tasks ran: four, counting the one posted from inside a task.
  EXPECT_EQ(main_.runUntilIdle(), 4u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(MainQueueTest, DelayedTasksRunByDeadlineThenPostingOrder) {
  std::vector<std::string> order;
  main_.asyncAfter(200, [&] { order.push_back("b200"); });
  main_.asyncAfter(100, [&] { order.push_back("a100"); });
  main_.asyncAfter(200, [&] { order.push_back("c200"); });
  // A negative delay is due at once and runs on the first pump.
  main_.asyncAfter(-5, [&] { order.push_back("now"); });
  main_.runUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"now"}));
  // The earliest remaining deadline is 100 ms away.
  EXPECT_EQ(main_.nextDueInMs(), 100);
  env_.advanceBy(99);
  EXPECT_EQ(order.size(), 1u);
  env_.advanceBy(1);
  EXPECT_EQ(order.back(), "a100");
  env_.advanceBy(100);
  // b200 and c200 share a deadline and run in the order they were posted.
  EXPECT_EQ(order, (std::vector<std::string>{"now", "a100", "b200", "c200"}));
  EXPECT_EQ(main_.pendingCount(), 0u);
}

TEST_F(MainQueueTest, AdvanceStepsTheClockToEachDeadline) {
  std::vector<int64_t> seenAt;
  const int64_t start = env_.clock()->monotonicMs();
  // The clock moves in steps. The first task sees 300, the task it posts for 300+50 sees 350, and
  // the clock ends at the full 1000.
  main_.asyncAfter(300, [&] {
    seenAt.push_back(env_.clock()->monotonicMs() - start);
    main_.asyncAfter(50, [&] { seenAt.push_back(env_.clock()->monotonicMs() - start); });
  });
  env_.advanceBy(1000);
  EXPECT_EQ(seenAt, (std::vector<int64_t>{300, 350}));
  EXPECT_EQ(env_.clock()->monotonicMs() - start, 1000);
}

TEST_F(MainQueueTest, CancelledTaskNeverRuns) {
  bool ran = false;
  auto handle = main_.asyncAfter(10, [&] { ran = true; });
  EXPECT_EQ(main_.pendingCount(), 1u);
  // Cancelling removes the task from the pending count at once.
  handle.cancel();
  EXPECT_EQ(main_.pendingCount(), 0u);
  env_.advanceBy(50);
  EXPECT_FALSE(ran);
}

TEST_F(MainQueueTest, ThrowingTaskIsContainedAndTheQueueGoesOn) {
  bool after = false;
  // Both a standard exception and a thrown int are caught.
  main_.async([] { throw std::runtime_error("boom"); });
  main_.async([] { throw 42; });
  main_.async([&] { after = true; });
  main_.runUntilIdle();
  EXPECT_TRUE(after);
}

TEST_F(MainQueueTest, TurnObserversRunAfterEachTurnUntilTokenDropped) {
  int turns = 0;
  auto token = main_.addTurnObserver([&] { ++turns; });
  main_.async([] {});
  main_.async([] {});
  main_.runUntilIdle();
  // Two tasks run in one pump count as a single turn.
  EXPECT_EQ(turns, 1);
  main_.runUntilIdle();  // nothing ran: no turn
  EXPECT_EQ(turns, 1);
  // Dropping the token unregisters the observer.
  token.reset();
  main_.async([] {});
  main_.runUntilIdle();
  EXPECT_EQ(turns, 1);
}

TEST_F(MainQueueTest, SyncFromAnotherThreadWaitsForThePump) {
  EXPECT_TRUE(main_.isMainThread());
  bool ranOnMain = false;
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    EXPECT_FALSE(MainQueue::onMainThread());
    main_.sync([&] { ranOnMain = main_.isMainThread(); });
    returned = true;
    // quit ends the main thread's run() loop.
    main_.quit();
  });
  main_.run();  // returns once the worker, released by the pump, has quit it
  worker.join();
  EXPECT_TRUE(returned.load());
  EXPECT_TRUE(ranOnMain);
}

TEST_F(MainQueueTest, RunReturnsAfterQuit) {
  int count = 0;
  main_.async([&] { ++count; });
  // quit is posted after the counter task, so run() returns with count at 1.
  main_.async([&] { main_.quit(); });
  main_.run();
  EXPECT_EQ(count, 1);
}

}  // namespace

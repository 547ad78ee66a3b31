/*
 * Checks that serial, concurrent and main queues in manual mode share one ordering. Due tasks
 * across all queues run in posting order, and delayed tasks run by deadline, then posting order,
 * under the environment's clock. sync first drains only its own queue's due tasks. Each test gets
 * a new serial queue and a concurrent queue of width 3. record() builds tasks that append a name
 * to order_, which the test then compares. Cancelled tasks, a destroyed queue's tasks and throwing
 * tasks are dropped without stopping the pump.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/Queue.h"
#include "Support/Platform/TestEnvironment.h"

// The queues' test mode: background work runs on the test's thread when the main queue is pumped, under
// the manual clock, with the same promises as on threads.
namespace {
using kavrel::platform::dispatch::MainQueue;
using kavrel::platform::dispatch::Queue;
using kavrel::platform::dispatch::TimerSource;

class ManualQueueTest : public ::testing::Test {
 protected:
  kavrel::test::TestEnvironment env_;
  MainQueue& main_ = MainQueue::shared();
  std::shared_ptr<Queue> serial_ = Queue::createSerial("com.kavrel.sdk.test.serial");
  std::shared_ptr<Queue> other_ = Queue::createConcurrent("com.kavrel.sdk.test.concurrent", 3);
  std::vector<std::string> order_;

  // The name is copied into the task and the fixture is captured by this, so each task must run
  // before the fixture is destroyed.
  std::function<void()> record(std::string name) {
    return [this, name] { order_.push_back(name); };
  }
};

TEST_F(ManualQueueTest, PostedTasksWaitForThePumpAndRunInPostingOrderOnTheTestThread) {
  const auto testThread = std::this_thread::get_id();
  bool onTestThread = false;
  bool current = false;
  bool otherCurrent = true;
  serial_->async(record("s1"));
  main_.async(record("m1"));
  other_->async(record("c1"));
  serial_->async([&] {
    order_.push_back("s2");
    onTestThread = std::this_thread::get_id() == testThread;
    current = serial_->isCurrent();
    otherCurrent = other_->isCurrent();
    serial_->async(record("s3"));  // posted while running: after everything already waiting
  });
  other_->async(record("c2"));
  EXPECT_TRUE(order_.empty());
  // The serial queue holds s1 and s2. The environment counts all five waiting tasks across the
  // three queues.
  EXPECT_EQ(serial_->pendingCount(), 2u);
  EXPECT_EQ(env_.pendingCount(), 5u);

  // Six tasks run, because s3 is posted during the run and also runs in it.
  EXPECT_EQ(env_.runUntilIdle(), 6u);
  EXPECT_EQ(order_, (std::vector<std::string>{"s1", "m1", "c1", "s2", "c2", "s3"}));
  EXPECT_TRUE(onTestThread);
  EXPECT_TRUE(current);
  // Only the queue whose task is running counts as current.
  EXPECT_FALSE(otherCurrent);
  EXPECT_FALSE(serial_->isCurrent());
  EXPECT_EQ(env_.pendingCount(), 0u);
}

TEST_F(ManualQueueTest, AdvanceRunsDelayedTasksAcrossQueuesByDeadlineThenPostingOrder) {
  std::vector<int64_t> seenAt;
  const int64_t start = env_.clock()->monotonicMs();
  auto stamp = [&](std::string name) {
    return [&, name] {
      order_.push_back(name);
      seenAt.push_back(env_.clock()->monotonicMs() - start);
    };
  };
  // Trace: s-now runs at 0, and c100 and c100b run at 100. c100b posts s150, whose deadline of 150
  // comes before the 200 group, which then runs s200a, m200 and s200b in posting order.
  serial_->asyncAfter(200, stamp("s200a"));
  other_->asyncAfter(100, stamp("c100"));
  main_.asyncAfter(200, stamp("m200"));
  serial_->asyncAfter(200, stamp("s200b"));
  serial_->asyncAfter(-5, stamp("s-now"));
  other_->asyncAfter(100, [&, stamp] {
    stamp("c100b")();
    serial_->asyncAfter(50, stamp("s150"));  // due between the two deadlines already waiting
  });
  env_.runUntilIdle();
  EXPECT_EQ(order_, (std::vector<std::string>{"s-now"}));
  EXPECT_EQ(env_.nextDueInMs(), 100);
  env_.advanceBy(99);
  EXPECT_EQ(order_.size(), 1u);
  env_.advanceBy(1000);
  EXPECT_EQ(order_, (std::vector<std::string>{"s-now", "c100", "c100b", "s150", "s200a", "m200", "s200b"}));
  EXPECT_EQ(seenAt, (std::vector<int64_t>{0, 100, 100, 150, 200, 200, 200}));
  // The clock ends at 99 plus 1000.
  EXPECT_EQ(env_.clock()->monotonicMs() - start, 1099);
}

TEST_F(ManualQueueTest, SyncRunsAfterTheQueuesEarlierDueTasksAndInlineWhenReentered) {
  serial_->async(record("s1"));
  other_->async(record("c1"));
  serial_->asyncAfter(10, record("s-later"));
  serial_->async(record("s2"));
  bool current = false;
  // Before its block, sync runs s1 and s2, the serial queue's due tasks, but not c1 or the delayed
  // s-later.
  serial_->sync([&] {
    order_.push_back("sync");
    current = serial_->isCurrent();
    serial_->sync([&] { order_.push_back("nested"); });  // re-entered: at once
  });
  // Only this queue's due tasks went first; the other queue and the delayed task still wait.
  EXPECT_EQ(order_, (std::vector<std::string>{"s1", "s2", "sync", "nested"}));
  EXPECT_TRUE(current);
  EXPECT_FALSE(serial_->isCurrent());

  order_.clear();
  serial_->async(record("s3"));
  other_->async([&] {
    order_.push_back("c2");
    // This sync waits behind the serial queue's earlier tasks s3 and s4, then runs its block on
    // the serial queue.
    serial_->sync([&] {
      order_.push_back("sync-from-other");
      EXPECT_TRUE(serial_->isCurrent());
      EXPECT_FALSE(other_->isCurrent());
    });
    EXPECT_TRUE(other_->isCurrent());  // back on the calling queue
  });
  serial_->async(record("s4"));  // posted before the sync below: runs before it
  env_.runUntilIdle();
  EXPECT_EQ(order_, (std::vector<std::string>{"c1", "s3", "c2", "s4", "sync-from-other"}));
  // s-later falls due at 10 ms.
  env_.advanceBy(10);
  EXPECT_EQ(order_.back(), "s-later");
}

TEST_F(ManualQueueTest, CancelledDroppedAndThrowingTasksLeaveTheRestRunning) {
  auto handle = serial_->asyncAfter(10, record("cancelled"));
  serial_->async([] { throw std::runtime_error("boom"); });
  other_->async([] { throw 42; });
  serial_->async(record("after-throw"));
  auto doomed = Queue::createSerial("com.kavrel.sdk.test.doomed");
  doomed->async(record("dropped"));
  doomed->asyncAfter(5, record("dropped-later"));
  EXPECT_EQ(doomed->pendingCount(), 2u);
  handle.cancel();
  doomed.reset();  // a destroyed queue's waiting tasks never run
  // advanceBy also runs the tasks that are already due, so after-throw runs.
  env_.advanceBy(100);
  EXPECT_EQ(order_, std::vector<std::string>{"after-throw"});
  EXPECT_EQ(env_.pendingCount(), 0u);
}

TEST_F(ManualQueueTest, QueueDestroyedByItsOwnTaskDropsTheRestAndThePumpGoesOn) {
  auto queue = Queue::createSerial("com.kavrel.sdk.test.self");
  Queue* raw = queue.get();
  raw->async([this, q = std::move(queue)]() mutable {
    q.reset();  // the last owner: the queue goes while its task runs
    order_.push_back("released");
  });
  // "dropped" never runs, because the queue is gone once the first task finishes, yet the main
  // task still runs.
  raw->async(record("dropped"));
  main_.async(record("main"));
  env_.runUntilIdle();
  EXPECT_EQ(order_, (std::vector<std::string>{"released", "main"}));
}

TEST_F(ManualQueueTest, TimerOnAQueueFollowsTheManualClock) {
  int fires = 0;
  bool onQueue = false;
  // Fires at 100, 150 and 200 ms, so it has fired three times after 200 ms of advancing.
  auto timer = TimerSource::create(serial_, 100, 50, true, [&] {
    ++fires;
    onQueue = serial_->isCurrent();
  });
  timer->start();
  env_.advanceBy(99);
  EXPECT_EQ(fires, 0);
  env_.advanceBy(101);
  EXPECT_EQ(fires, 3);
  EXPECT_TRUE(onQueue);
  timer->cancel();
  env_.advanceBy(500);
  EXPECT_EQ(fires, 3);
}

TEST_F(ManualQueueTest, FarDeadlinesNeitherOverflowNorRun) {
  bool ran = false;
  // Even a delay of INT64_MAX is still pending after 1000 ms; it never fires early.
  serial_->asyncAfter(INT64_MAX, [&] { ran = true; });
  env_.advanceBy(1000);
  EXPECT_FALSE(ran);
  EXPECT_EQ(serial_->pendingCount(), 1u);
}

TEST_F(ManualQueueTest, RunUntilStopsBetweenStepsWithoutWaiting) {
  serial_->async([&] {
    order_.push_back("first");
    other_->async(record("second"));
  });
  serial_->async(record("third"));
  // runUntil checks its predicate between steps and stops right after "first" posts "second".
  EXPECT_TRUE(env_.runUntil([&] { return other_->pendingCount() == 1; }));
  EXPECT_EQ(order_, std::vector<std::string>{"first"});
  // With a predicate that never holds, runUntil runs everything due and then returns false.
  // "third", posted earlier, runs before "second".
  EXPECT_FALSE(env_.runUntil([] { return false; }));  // returns once nothing is due
  EXPECT_EQ(order_, (std::vector<std::string>{"first", "third", "second"}));
}

}  // namespace

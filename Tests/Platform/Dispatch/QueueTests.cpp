#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/Dispatch/WorkerExit.h"
#include "Support/Platform/TestEnvironment.h"

namespace {
using kavrel::platform::dispatch::awaitWorkers;
using kavrel::platform::dispatch::retiredThreadCount;
using kavrel::platform::dispatch::CancellableBlock;
using kavrel::platform::dispatch::MainQueue;
using kavrel::platform::dispatch::Queue;
using kavrel::platform::dispatch::TimerSource;

class QueueTest : public ::testing::Test {
 protected:
  kavrel::test::TestEnvironment env_;
};

// Production mode: queues on threads of their own. These tests wait for those threads only through
// `sync` barriers and futures that the queue's own tasks fulfil, never for an amount of time.
class ThreadedQueueTest : public ::testing::Test {
 protected:
  kavrel::test::TestEnvironment env_{kavrel::test::TestEnvironment::Options{.manualQueues = false}};
};

TEST_F(ThreadedQueueTest, SerialQueueRunsInOrderOnItsOwnThread) {
  auto queue = Queue::createSerial("com.kavrel.sdk.test");
  std::vector<int> order;
  for (int i = 0; i < 50; ++i) queue->async([&order, i] { order.push_back(i); });
  bool current = false;
  std::thread::id thread;
  queue->sync([&] {
    current = queue->isCurrent();
    thread = std::this_thread::get_id();
  });
  EXPECT_TRUE(current);
  EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_FALSE(queue->isCurrent());
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

TEST_F(ThreadedQueueTest, SyncOnTheQueueItselfRunsInline) {
  auto queue = Queue::createSerial("com.kavrel.sdk.test");
  int value = 0;
  queue->sync([&] { queue->sync([&] { value = 7; }); });
  EXPECT_EQ(value, 7);
}

TEST_F(ThreadedQueueTest, DelayedTaskWaitsForTheManualClock) {
  auto queue = Queue::createSerial("com.kavrel.sdk.test");
  std::atomic<bool> ran{false};
  auto cancelled = queue->asyncAfter(500, [&] { ran = true; });
  std::atomic<bool> other{false};
  queue->asyncAfter(500, [&] { other = true; });
  cancelled.cancel();
  queue->sync([] {});
  EXPECT_FALSE(ran);
  EXPECT_FALSE(other);
  env_.clock()->advance(500);
  // A task posted after the clock moved runs after the now-due one (same queue, FIFO by deadline).
  queue->sync([] {});
  EXPECT_TRUE(other);
  EXPECT_FALSE(ran);
}

TEST_F(ThreadedQueueTest, ThrowingTaskDoesNotStopTheQueue) {
  auto queue = Queue::createConcurrent("com.kavrel.sdk.test.concurrent", 3);
  queue->async([] { throw std::runtime_error("boom"); });
  constexpr int kTasks = 20;
  std::atomic<int> done{0};
  std::promise<void> all;
  for (int i = 0; i < kTasks; ++i) {
    queue->async([&] {
      if (++done == kTasks) all.set_value();
    });
  }
  all.get_future().get();
  EXPECT_EQ(done.load(), kTasks);
}

TEST_F(ThreadedQueueTest, QueueReleasedFromItsOwnTaskFinishesSafely) {
  auto queue = Queue::createSerial("com.kavrel.sdk.test");
  std::promise<void> finished;
  Queue* raw = queue.get();
  raw->async([q = std::move(queue), &finished]() mutable {
    q.reset();  // not the last owner yet: the lambda itself holds it until it is destroyed
    finished.set_value();
  });
  finished.get_future().get();
}

// The thread of a queue released by its own task can't be joined by the queue; the reaper joins it, so
// what the thread does last (here a thread-local destructor) is finished once the exit wait returns.
TEST_F(ThreadedQueueTest, ThreadOfAQueueReleasedByItsOwnTaskIsJoinedBeforeTheExitWait) {
  struct Gate {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    bool ended = false;  // plain on purpose: only a join orders it with the reader
  };
  static Gate* gate = nullptr;
  Gate local;
  gate = &local;
  struct LastWork {
    ~LastWork() {
      gate->opened.wait();
      gate->ended = true;
    }
  };
  // Released by the task's capture, which says so only after the queue is gone.
  struct LastOwner {
    std::shared_ptr<Queue> queue;
    std::promise<void> released;
    ~LastOwner() {
      queue.reset();
      released.set_value();
    }
  };
  const uint64_t retiredBefore = retiredThreadCount();
  auto owner = std::make_shared<LastOwner>();
  owner->queue = Queue::createSerial("com.kavrel.sdk.test");
  auto released = owner->released.get_future();
  Queue* raw = owner->queue.get();
  raw->async([owner = std::move(owner)] {
    thread_local LastWork lastWork;
    (void)lastWork;
  });
  released.get();
  EXPECT_EQ(retiredThreadCount(), retiredBefore + 1);
  local.open.set_value();
  awaitWorkers();
  EXPECT_TRUE(local.ended);
  gate = nullptr;
}

TEST_F(QueueTest, TimerRepeatsUntilCancelledAndNeverFiresAfter) {
  int fires = 0;
  auto timer = TimerSource::create(nullptr, 100, 50, true, [&] { ++fires; });
  timer->start();
  env_.advanceBy(99);
  EXPECT_EQ(fires, 0);
  env_.advanceBy(1);
  EXPECT_EQ(fires, 1);
  env_.advanceBy(100);
  EXPECT_EQ(fires, 3);
  timer->cancel();
  env_.advanceBy(500);
  EXPECT_EQ(fires, 3);
}

TEST_F(QueueTest, OneShotTimerAndReleasedTimerDoNotFireAgain) {
  int oneShot = 0;
  auto once = TimerSource::create(nullptr, 10, 10, false, [&] { ++oneShot; });
  once->start();
  int released = 0;
  auto gone = TimerSource::create(nullptr, 10, 10, true, [&] { ++released; });
  gone->start();
  gone.reset();
  env_.advanceBy(100);
  EXPECT_EQ(oneShot, 1);
  EXPECT_EQ(released, 0);
}

TEST_F(QueueTest, CancellableBlockRunsAtMostOnceAndNotAfterCancel) {
  int runs = 0;
  auto block = CancellableBlock::create([&] { ++runs; });
  (*block)();
  (*block)();
  EXPECT_EQ(runs, 1);
  auto cancelled = CancellableBlock::create([&] { ++runs; });
  cancelled->cancel();
  (*cancelled)();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(cancelled->isCancelled());
}

}  // namespace

namespace {
TEST_F(ThreadedQueueTest, FarDeadlinesNeitherOverflowNorRun) {
  auto queue = kavrel::platform::dispatch::Queue::createSerial("com.kavrel.sdk.test");
  std::atomic<bool> ran{false};
  queue->asyncAfter(INT64_MAX, [&] { ran = true; });
  MainQueue::shared().asyncAfter(INT64_MAX / 2, [&] { ran = true; });
  queue->sync([] {});
  env_.advanceBy(1000);
  EXPECT_FALSE(ran);
}
}  // namespace

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/Queue.h"
#include "Support/Platform/TestEnvironment.h"

namespace {
using kavrel::platform::dispatch::CancellableBlock;
using kavrel::platform::dispatch::MainQueue;
using kavrel::platform::dispatch::Queue;
using kavrel::platform::dispatch::TimerSource;

class QueueTest : public ::testing::Test {
 protected:
  kavrel::test::TestEnvironment env_;
};

TEST_F(QueueTest, SerialQueueRunsInOrderOnItsOwnThread) {
  auto queue = Queue::createSerial("com.kavrel.sdk.test");
  std::vector<int> order;
  for (int i = 0; i < 50; ++i) queue->async([&order, i] { order.push_back(i); });
  bool current = false;
  queue->sync([&] { current = queue->isCurrent(); });
  EXPECT_TRUE(current);
  EXPECT_FALSE(queue->isCurrent());
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

TEST_F(QueueTest, SyncOnTheQueueItselfRunsInline) {
  auto queue = Queue::createSerial("com.kavrel.sdk.test");
  int value = 0;
  queue->sync([&] { queue->sync([&] { value = 7; }); });
  EXPECT_EQ(value, 7);
}

TEST_F(QueueTest, DelayedTaskWaitsForTheManualClock) {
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

TEST_F(QueueTest, ThrowingTaskDoesNotStopTheQueue) {
  auto queue = Queue::createConcurrent("com.kavrel.sdk.test.concurrent", 3);
  queue->async([] { throw std::runtime_error("boom"); });
  std::atomic<int> done{0};
  for (int i = 0; i < 20; ++i) queue->async([&] { done++; });
  std::mutex m;
  std::condition_variable cv;
  queue->async([&] {
    std::lock_guard lock(m);
    cv.notify_all();
  });
  std::unique_lock lock(m);
  cv.wait_for(lock, std::chrono::seconds(5), [&] { return done.load() == 20; });
  EXPECT_EQ(done.load(), 20);
}

TEST_F(QueueTest, QueueReleasedFromItsOwnTaskFinishesSafely) {
  auto queue = Queue::createSerial("com.kavrel.sdk.test");
  std::atomic<bool> finished{false};
  Queue* raw = queue.get();
  raw->async([q = std::move(queue), &finished]() mutable {
    q.reset();  // not the last owner yet: the lambda itself holds it until it is destroyed
    finished = true;
  });
  EXPECT_TRUE(MainQueue::shared().runUntil([&] { return finished.load(); }, 5000));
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
TEST_F(QueueTest, FarDeadlinesNeitherOverflowNorRun) {
  auto queue = kavrel::platform::dispatch::Queue::createSerial("com.kavrel.sdk.test");
  std::atomic<bool> ran{false};
  queue->asyncAfter(INT64_MAX, [&] { ran = true; });
  MainQueue::shared().asyncAfter(INT64_MAX / 2, [&] { ran = true; });
  queue->sync([] {});
  env_.advanceBy(1000);
  EXPECT_FALSE(ran);
}
}  // namespace

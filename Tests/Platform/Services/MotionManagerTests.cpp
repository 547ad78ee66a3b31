/*
 * Checks the motion manager factory and the scripted manager. On Linux the default manager reports
 * no accelerometer and ignores start. A replaced factory's result is returned as is, and a factory
 * that returns null still leads to a usable manager. The scripted manager posts samples to the
 * given dispatch queue on the test environment's virtual clock: runUntilIdle runs work that is due
 * now, advanceBy moves time forward, and stopping drops pending samples.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Platform/Dispatch/Queue.h"
#include "Platform/Services/MotionManager.h"
#include "Support/Platform/TestEnvironment.h"

namespace kavrel::platform::services {
namespace {

TEST(MotionManagerTest, LinuxDefaultHasNoAccelerometerAndFactoryIsReplaceable) {
  test::TestEnvironment env;
  auto fallback = createMotionManager();
  ASSERT_NE(fallback, nullptr);
  EXPECT_FALSE(fallback->isAccelerometerAvailable());
  fallback->startAccelerometerUpdates(dispatch::Queue::createSerial("com.kavrel.sdk.test"),
                                      [](const AccelerometerData*) {});
  EXPECT_FALSE(fallback->isAccelerometerActive());

  auto scripted = std::make_shared<ScriptedMotionManager>();
  setMotionManagerFactory([scripted] { return scripted; });
  EXPECT_EQ(createMotionManager(), scripted);
  // The factory returns null, yet createMotionManager's result is used at once, so a null factory
  // result must still lead to a manager.
  setMotionManagerFactory([] { return std::shared_ptr<MotionManager>(); });
  EXPECT_FALSE(createMotionManager()->isAccelerometerAvailable());
}

TEST(MotionManagerTest, ScriptedSamplesArriveOnTheQueueAtTheirTimeAndStopDropsTheRest) {
  test::TestEnvironment env;
  auto manager = std::make_shared<ScriptedMotionManager>();
  auto queue = dispatch::Queue::createSerial("com.kavrel.sdk.test");
  std::vector<double> seen;
  bool onQueue = true;
  manager->startAccelerometerUpdates(queue, [&](const AccelerometerData* d) {
    // Stays true only if every sample handler ran while the given queue was current.
    onQueue = onQueue && queue->isCurrent();
    seen.push_back(d->x);
  });
  EXPECT_TRUE(manager->isAccelerometerActive());
  manager->deliver({1, 0, 0});
  manager->deliverAfter(500, {2, 0, 0});
  manager->deliverAfter(1500, {3, 0, 0});
  // Runs only what is due now, so only the immediate sample arrives.
  env.runUntilIdle();
  EXPECT_EQ(seen, std::vector<double>{1});
  // The 500 ms sample becomes due; the 1500 ms one is still pending when stop runs and is never
  // delivered.
  env.advanceBy(500);
  EXPECT_EQ(seen, (std::vector<double>{1, 2}));
  manager->stopAccelerometerUpdates();
  env.advanceBy(2000);
  EXPECT_EQ(seen, (std::vector<double>{1, 2}));
  EXPECT_TRUE(onQueue);
  manager->deliver({4, 0, 0});  // not running: dropped
  env.runUntilIdle();
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(manager->startCount(), 1);
}

TEST(MotionManagerTest, UnavailableScriptedManagerNeverStarts) {
  test::TestEnvironment env;
  // false builds a manager without an accelerometer, so start neither activates it nor counts as a
  // start.
  auto manager = std::make_shared<ScriptedMotionManager>(false);
  manager->startAccelerometerUpdates(dispatch::Queue::createSerial("com.kavrel.sdk.test"),
                                     [](const AccelerometerData*) {});
  EXPECT_FALSE(manager->isAccelerometerActive());
  EXPECT_EQ(manager->startCount(), 0);
}

}  // namespace
}  // namespace kavrel::platform::services

/*
 * Runs the viewability impression timer and the show controller against the test environment's
 * clock and counts how often the impression callback fires. Each timer test builds a timer through
 * make(), then moves the clock with advanceBy while it starts, pauses, resumes, cancels or
 * restarts the timer. The checks are that the callback fires exactly once, when the required
 * visible time has run out, and never after completion or cancellation. The controller test
 * records the order of its three callbacks and checks that a host which ignores the show
 * suppresses all of them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Sources/Core/Errors/KavrelException.h"
#include "Sources/Tracking/KavrelViewabilityImpressionTimer.h"
#include "Sources/Tracking/KavrelViewabilityShowController.h"
#include "Support/Platform/TestEnvironment.h"

namespace {

class ViewabilityTimerTest : public ::testing::Test {
 protected:
  // Every timer made here increments fired_, so each test reads its fire count from the fixture.
  std::shared_ptr<KavrelViewabilityImpressionTimer> make(int64_t durationMs) {
    return KavrelViewabilityImpressionTimer::initWithRequiredDurationMs(durationMs, [this] { ++fired_; });
  }
  kavrel::test::TestEnvironment env_;
  int fired_ = 0;
};

TEST_F(ViewabilityTimerTest, PausingKeepsTheTimeLeft) {
  auto timer = make(1000);
  timer->start();
  env_.advanceBy(400);
  timer->pause();
  // 400 of the 1000 ms ran before the pause, so 1000 - 400 = 600 remain.
  EXPECT_DOUBLE_EQ(timer->remainingDurationMs(), 600);
  // Time spent paused must not count toward the required duration, however long it is.
  env_.advanceBy(5000);
  EXPECT_EQ(fired_, 0);
  timer->resume();
  env_.advanceBy(599);
  EXPECT_EQ(fired_, 0);
  // 599 + 1 ms after resume reaches the remaining 600 exactly, so the callback fires on the
  // boundary and not one tick early.
  env_.advanceBy(1);
  EXPECT_EQ(fired_, 1);
  EXPECT_TRUE(timer->isCompleted());
  // Once the timer has completed, neither resume nor start arms it again, so the count stays at
  // one.
  timer->resume();
  timer->start();
  env_.advanceBy(2000);
  EXPECT_EQ(fired_, 1);
}

TEST_F(ViewabilityTimerTest, CancelledNeverFiresAndStartingTwiceFiresOnce) {
  auto cancelled = make(1000);
  cancelled->start();
  env_.advanceBy(500);
  cancelled->cancel();
  // Cancellation is final: a later resume does not revive the countdown.
  cancelled->resume();
  env_.advanceBy(2000);
  EXPECT_EQ(fired_, 0);

  auto twice = make(300);
  twice->start();
  env_.advanceBy(100);
  // A second start on a running timer does not produce a second firing.
  twice->start();
  env_.advanceBy(1000);
  EXPECT_EQ(fired_, 1);

  // A negative required duration fires inside start() itself, with no clock advance needed.
  auto immediate = make(-20);
  immediate->start();
  EXPECT_EQ(fired_, 2);
}

TEST_F(ViewabilityTimerTest, AWallClockStepDoesNotShortenAPausedCountdown) {
  auto timer = make(1000);
  timer->start();
  env_.advanceBy(300);
  // The wall clock jumps 10 s while the timer runs, yet the expected remainder is still 1000 - 300
  // = 700, so the jump is not counted as visible time.
  env_.clock()->setNowMs(env_.clock()->nowMs() + 10'000);
  timer->pause();
  EXPECT_DOUBLE_EQ(timer->remainingDurationMs(), 700);
}

TEST_F(ViewabilityTimerTest, AMissingCallbackIsRefused) {
  try {
    // A null callback throws a KavrelException with these name and reason strings instead of
    // returning a timer.
    KavrelViewabilityImpressionTimer::initWithRequiredDurationMs(100, nullptr);
    FAIL() << "no exception";
  } catch (const KavrelException& e) {
    EXPECT_EQ(e.name(), "NSInvalidArgumentException");
    EXPECT_EQ(e.reason(), "impressionCallback cannot be nil");
  }
}

// Host whose ignore flag is read by the controller to decide whether a show goes ahead.
class HostState : public KavrelViewabilityHostState {
 public:
  bool ignore = false;
  bool shouldIgnoreShow() override { return ignore; }
};

TEST_F(ViewabilityTimerTest, TheShowControllerCallsItsCallbacksInOrderUnlessTheHostIgnoresTheShow) {
  auto host = std::make_shared<HostState>();
  std::vector<std::string> calls;
  auto controller = KavrelViewabilityShowController::initWithHostState(
      host, [&] { calls.push_back("show"); }, [&] { calls.push_back("impression"); },
      [&] { calls.push_back("after"); });
  controller->startWithViewabilityDurationMs(500);
  env_.advanceBy(200);
  // After 200 ms of visible time the controller is paused for a full second; not even the show
  // callback has run yet.
  controller->pause();
  env_.advanceBy(1000);
  EXPECT_TRUE(calls.empty());
  controller->resume();
  env_.advanceBy(300);
  // Only when 200 + 300 ms of visible time reach the 500 ms requirement do all three callbacks
  // run, in the order show, impression, after.
  EXPECT_EQ(calls, (std::vector<std::string>{"show", "impression", "after"}));

  host->ignore = true;
  // While the host ignores the show, even a zero duration start calls nothing.
  controller->startWithViewabilityDurationMs(0);
  EXPECT_EQ(calls.size(), 3u);

  host->ignore = false;
  controller->startWithViewabilityDurationMs(100);
  // Cancelling before the 100 ms elapse suppresses every callback, even after 500 ms pass.
  controller->cancel();
  env_.advanceBy(500);
  EXPECT_EQ(calls.size(), 3u);
}

}  // namespace

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Sources/Template/KavrelCountdownHelper.h"
#include "Support/Platform/TestEnvironment.h"

namespace {

class RecordingCountdown : public KavrelCountdownCallback {
 public:
  explicit RecordingCountdown(std::string name = "") : name_(std::move(name)) {}
  void onTickWithRemainingSeconds(int64_t seconds) override {
    events.push_back(name_ + std::to_string(seconds));
  }
  void onFinish() override { events.push_back(name_ + "finish"); }
  std::vector<std::string> events;

 private:
  std::string name_;
};

using Events = std::vector<std::string>;

class CountdownHelperTest : public ::testing::Test {
 protected:
  kavrel::test::TestEnvironment env_;
  std::shared_ptr<KavrelCountdownHelper> helper_ = KavrelCountdownHelper::create();
  std::shared_ptr<RecordingCountdown> callback_ = std::make_shared<RecordingCountdown>();
};

TEST_F(CountdownHelperTest, CountsDownOncePerSecondAndFinishes) {
  helper_->startWithTotalSeconds(5, callback_);
  EXPECT_TRUE(callback_->events.empty()) << "the first tick comes on the next turn";
  env_.runUntilIdle();
  EXPECT_EQ(callback_->events, Events{"5"});
  EXPECT_EQ(helper_->remainingSeconds(), 5);
  env_.advanceBy(2000);
  EXPECT_EQ(callback_->events, (Events{"5", "4", "3"}));
  env_.advanceBy(3000);
  EXPECT_EQ(callback_->events, (Events{"5", "4", "3", "2", "1", "0", "finish"}));
  EXPECT_FALSE(helper_->isRunning());
  EXPECT_EQ(helper_->remainingSeconds(), 0);
  env_.advanceBy(5000);
  EXPECT_EQ(callback_->events.size(), 7u);
}

// Timers on a real device fire a little early or late against the wall clock the count is read from
// (they run on the monotonic clock, each reading rounded to the ms). This drives every tick by hand: the
// timer's own clock jumps far enough to fire the pending timer (exactly one), while the wall clock reads
// the given ms after the start.
class JitteryCountdownTest : public CountdownHelperTest {
 protected:
  void fireNextTickWithWallAt(int64_t elapsedMs) {
    env_.clock()->setNowMs(wallStart_ + elapsedMs);
    env_.clock()->setMonotonicMs(env_.clock()->monotonicMs() + 10'000);
    env_.runUntilIdle();
  }
  int64_t wallStart_ = env_.clock()->nowMs();
};

TEST_F(JitteryCountdownTest, EachTickStepsDownByOneWhetherItFiresEarlyOrLate) {
  struct Case {
    const char* name;
    std::vector<int64_t> tickWallMs;  // when each timer tick after the first one runs
    Events expected;
  };
  const std::vector<Case> cases = {
      {"early by a few ms", {999, 1998, 2997, 3996, 4995}, {"5", "4", "3", "2", "1", "0", "finish"}},
      {"late by a few hundred ms", {1300, 2450, 3010, 4600, 5200}, {"5", "4", "3", "2", "1", "0", "finish"}},
      {"early then late", {997, 2300, 2998, 4450, 4996}, {"5", "4", "3", "2", "1", "0", "finish"}},
      // A tick a whole second overdue (the app was suspended) drops the counts it missed.
      {"over a second late", {1000, 3200, 4000, 5001}, {"5", "4", "2", "1", "0", "finish"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wallStart_ = env_.clock()->nowMs();
    auto callback = std::make_shared<RecordingCountdown>();
    helper_->startWithTotalSeconds(5, callback);
    env_.runUntilIdle();
    for (size_t i = 0; i < c.tickWallMs.size(); ++i) {
      fireNextTickWithWallAt(c.tickWallMs[i]);
      const bool last = i + 1 == c.tickWallMs.size();
      EXPECT_EQ(callback->events.size(), i + 2 + (last ? 1 : 0)) << "one tick per timer firing";
    }
    EXPECT_EQ(callback->events, c.expected);
    EXPECT_FALSE(helper_->isRunning());
  }
}

TEST_F(JitteryCountdownTest, TicksAimAtTheNextWholeSecondSoLatenessDoesNotAddUp) {
  helper_->startWithTotalSeconds(3, callback_);
  env_.runUntilIdle();
  fireNextTickWithWallAt(1400);  // a tick due at 1 s runs 400 ms late ...
  EXPECT_EQ(callback_->events, (Events{"3", "2"}));
  env_.advanceBy(599);  // ... and the next still comes at 2 s, not at 2.4 s
  EXPECT_EQ(callback_->events.size(), 2u);
  env_.advanceBy(1);
  EXPECT_EQ(callback_->events, (Events{"3", "2", "1"}));
  env_.advanceBy(1000);
  EXPECT_EQ(callback_->events, (Events{"3", "2", "1", "0", "finish"}));
}

TEST_F(CountdownHelperTest, PauseFreezesTheWallClockAndResumeTicksAtOnce) {
  helper_->startWithTotalSeconds(5, callback_);
  env_.runUntilIdle();
  env_.advanceBy(2400);
  EXPECT_EQ(callback_->events, (Events{"5", "4", "3"}));
  helper_->pause();
  EXPECT_TRUE(helper_->isPaused());
  EXPECT_EQ(helper_->remainingSeconds(), 3);
  env_.advanceBy(10'000);
  EXPECT_EQ(callback_->events.size(), 3u);

  helper_->resume();
  env_.runUntilIdle();
  EXPECT_EQ(callback_->events.back(), "3");
  env_.advanceBy(2599);
  EXPECT_NE(callback_->events.back(), "finish");
  // Ticks land a whole second after the resume: 1 s, 2 s, then 3 s is the first tick at or past 2.6 s.
  env_.advanceBy(401);
  EXPECT_EQ(callback_->events, (Events{"5", "4", "3", "3", "2", "1", "0", "finish"}));
}

TEST_F(CountdownHelperTest, StopEndsWithoutFinishAndRestartDropsTheOldRun) {
  helper_->startWithTotalSeconds(3, callback_);
  env_.runUntilIdle();
  helper_->stop();
  env_.advanceBy(5000);
  EXPECT_EQ(callback_->events, Events{"3"});

  auto first = std::make_shared<RecordingCountdown>("a");
  auto second = std::make_shared<RecordingCountdown>("b");
  helper_->startWithTotalSeconds(10, first);
  env_.advanceBy(1000);
  helper_->startWithTotalSeconds(2, second);
  env_.advanceBy(3000);
  EXPECT_EQ(first->events, (Events{"a10", "a9"}));
  EXPECT_EQ(second->events, (Events{"b2", "b1", "b0", "bfinish"}));

  // Restarting before the first tick ran leaves only the new run's ticks.
  auto third = std::make_shared<RecordingCountdown>("c");
  helper_->startWithTotalSeconds(4, second);
  helper_->startWithTotalSeconds(1, third);
  env_.advanceBy(2000);
  EXPECT_EQ(third->events, (Events{"c1", "c0", "cfinish"}));
  EXPECT_EQ(second->events.size(), 4u);
}

TEST_F(CountdownHelperTest, ANonPositiveTotalTicksZeroAndFinishesOnTheNextTurn) {
  helper_->startWithTotalSeconds(-4, callback_);
  env_.runUntilIdle();
  EXPECT_EQ(callback_->events, (Events{"0", "finish"}));
  helper_->pause();
  helper_->resume();
  env_.runUntilIdle();
  EXPECT_EQ(callback_->events.size(), 2u);
}

}  // namespace

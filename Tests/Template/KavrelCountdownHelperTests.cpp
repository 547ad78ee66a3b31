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

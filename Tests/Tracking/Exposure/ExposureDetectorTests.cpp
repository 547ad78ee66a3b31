/*
 * Tests the detector that watches a view and calls back once the view has stayed visible, by a
 * minimum area ratio, for a whole duration. The fixture builds a visible window, a container the
 * size of the window and a 300 × 250 ad view inside it; TestEnvironment's clock and run loop drive
 * the periodic checks through advanceBy and runUntilIdle. Cases cover the static ratio test, the
 * geometry and visibility of ancestors, the unbroken stretch, backgrounding, wall clock jumps,
 * detaching, custom evaluators and a callback that throws.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Platform/UI/Application.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/Window.h"
#include "Sources/Tracking/KavrelExposureDetector.h"
#include "Support/Platform/TestEnvironment.h"

namespace ui = kavrel::platform::ui;

namespace {

class ExposureDetectorTest : public ::testing::Test {
 protected:
  // The table test calls this again per case to start from fresh views.
  void SetUp() override {
    window_ = ui::Window::create();
    window_->makeKeyAndVisible();
    container_ = ui::View::create(window_->bounds());
    window_->addSubview(container_);
    ad_ = ui::View::create(ui::Rect(45, 300, 300, 250));
    container_->addSubview(ad_);
  }
  // The testing evaluator is class-wide, so it is cleared to keep it from reaching later tests.
  void TearDown() override { KavrelExposureDetector::setVisibilityEvaluatorForTesting(nullptr); }

  std::shared_ptr<KavrelExposureDetector> attach(int64_t durationMs, double ratio = 0.5) {
    return KavrelExposureDetector::attachToView(
        ad_, [this] { ++fired_; }, durationMs, ratio);
  }

  kavrel::test::TestEnvironment env_;
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ui::View> container_;
  std::shared_ptr<ui::View> ad_;
  int fired_ = 0;
};

// Worked case: a 100 × 100 view at x = 340 on a 390-wide screen overlaps 50 × 100, which is 5000
// of 10000, exactly 0.5, so it passes; at x = 341 the overlap is 49 %. A touching edge or zero
// size fails even at ratio 0, so some overlap is required.
TEST(ExposureRatioTest, TheRatioTestCountsTheOverlapAgainstTheViewArea) {
  struct Case {
    ui::Rect view;
    ui::Rect container;
    double ratio;
    bool expected;
  };
  const ui::Rect screen(0, 0, 390, 844);
  const Case cases[] = {
      {{0, 0, 100, 100}, screen, 1.0, true},
      {{340, 0, 100, 100}, screen, 0.5, true},   // exactly half inside
      {{341, 0, 100, 100}, screen, 0.5, false},  // 49 %
      {{341, 0, 100, 100}, screen, -3, true},    // a negative ratio counts as 0
      {{390, 0, 100, 100}, screen, 0.0, false},  // touching edges overlap by nothing
      {{0, 0, 0, 100}, screen, 0.0, false},
      {{0, 0, 100, 100}, ui::Rect::null(), 0.0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KavrelExposureDetector::isViewRect(c.view, c.container, c.ratio), c.expected)
        << c.view.description() << " in " << c.container.description() << " at " << c.ratio;
  }
}

// Each case rebuilds, arranges, then attaches with duration 0, so the first check alone decides:
// on success the callback fires once and the detector detaches; on failure it stays attached.
TEST_F(ExposureDetectorTest, TheGeometryDecidesWhetherTheFirstCheckCounts) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    double ratio;
    bool expected;
  };
  std::shared_ptr<ui::ScrollView> scroll;
  // The scroll view sits at y 100 with height 300; the ad fills its first 100 points, so an offset
  // of 40 leaves 60 of its 100 rows, and 70 leaves 30.
  auto inScroll = [&](bool clips, double offset) {
    scroll = ui::ScrollView::create(ui::Rect(0, 100, 390, 300));
    scroll->setClipsToBounds(clips);
    container_->addSubview(scroll);
    scroll->addSubview(ad_);
    ad_->setFrame(ui::Rect(0, 0, 390, 100));
    scroll->setContentOffset({0, offset});
  };
  const Case cases[] = {
      {"fully on screen", [] {}, 0.5, true},
      {"exactly half past the right edge", [&] { ad_->setFrame(ui::Rect(340, 0, 100, 100)); }, 0.5, true},
      {"49 % inside", [&] { ad_->setFrame(ui::Rect(341, 0, 100, 100)); }, 0.5, false},
      {"60 % left by a scrolled clipping ancestor", [&] { inScroll(true, 40); }, 0.5, true},
      {"30 % left by a scrolled clipping ancestor", [&] { inScroll(true, 70); }, 0.5, false},
      {"a non-clipping ancestor counts only the window", [&] { inScroll(false, 70); }, 1.0, true},
      {"hidden ancestor", [&] { container_->setHidden(true); }, 0.5, false},
      {"transparent ancestor", [&] { container_->setAlpha(0); }, 0.5, false},
      {"faint but not transparent", [&] { container_->setAlpha(0.05); }, 0.5, true},
      {"hidden view", [&] { ad_->setHidden(true); }, 0.5, false},
      {"zero height", [&] { ad_->setFrame(ui::Rect(0, 0, 100, 0)); }, 0.0, false},
      {"not in a window", [&] { ad_->removeFromSuperview(); }, 0.0, false},
      {"window hidden", [&] { window_->setHidden(true); }, 0.0, false},
      {"app inactive", [] { ui::Application::sharedApplication()->resignActive(); }, 0.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fired_ = 0;
    c.arrange();
    auto detector = attach(0, c.ratio);
    env_.runUntilIdle();
    EXPECT_EQ(fired_ == 1, c.expected);
    EXPECT_EQ(detector->isExposed(), c.expected);
    EXPECT_EQ(detector->isAttached(), !c.expected);
    detector->detach();
    // Undoes the inactive case so the next case starts active, then drains what the detach left.
    ui::Application::sharedApplication()->becomeActive();
    env_.runUntilIdle();
  }
}

// The first check stamps the start time; the callback fires at exactly 1000 ms and the detector
// then detaches, so later time adds nothing.
TEST_F(ExposureDetectorTest, FiresOnceAfterTheDurationOfOneUnbrokenStretch) {
  auto detector = attach(1000);
  env_.runUntilIdle();
  EXPECT_GT(detector->visibleStartTimeMs(), 0);
  env_.advanceBy(999);
  EXPECT_EQ(fired_, 0);
  env_.advanceBy(1);
  EXPECT_EQ(fired_, 1);
  EXPECT_TRUE(detector->isExposed());
  EXPECT_FALSE(detector->isAttached());
  env_.advanceBy(5000);
  EXPECT_EQ(fired_, 1);
}

// Backgrounding clears the start time, and after becoming active the full 1000 ms must pass again.
TEST_F(ExposureDetectorTest, GoingToTheBackgroundRestartsTheStretch) {
  auto app = ui::Application::sharedApplication();
  auto detector = attach(1000);
  env_.runUntilIdle();
  env_.advanceBy(600);
  app->enterBackground();
  EXPECT_EQ(detector->visibleStartTimeMs(), 0);
  env_.advanceBy(10'000);  // no checks while inactive
  EXPECT_EQ(fired_, 0);
  app->becomeActive();
  env_.runUntilIdle();
  env_.advanceBy(999);
  EXPECT_EQ(fired_, 0);
  env_.advanceBy(1);
  EXPECT_EQ(fired_, 1);
}

// Trace: with checks every 200 ms, the stretch restarts at the check at 800, so the fire lands at
// 1800, 1000 after it.
TEST_F(ExposureDetectorTest, OneFailedCheckRestartsTheStretch) {
  auto detector = attach(1000);
  env_.runUntilIdle();
  env_.advanceBy(400);
  ad_->setHidden(true);
  env_.advanceBy(200);  // the check at 600 fails
  ad_->setHidden(false);
  env_.advanceBy(1000);  // visible again from the check at 800
  EXPECT_EQ(fired_, 0);
  env_.advanceBy(200);
  EXPECT_EQ(fired_, 1);
}

// The fire lands at 1000 ms of advanced time (400 + 200 + 400), so changing the wall clock with
// setNowMs neither counts as elapsed time nor resets the stretch.
TEST_F(ExposureDetectorTest, AWallClockStepNeitherHurriesNorDelaysTheImpression) {
  auto detector = attach(1000);
  env_.runUntilIdle();
  env_.advanceBy(400);
  env_.clock()->setNowMs(env_.clock()->nowMs() + 3'600'000);
  env_.advanceBy(200);
  EXPECT_EQ(fired_, 0);
  env_.clock()->setNowMs(env_.clock()->nowMs() - 7'200'000);
  env_.advanceBy(400);
  EXPECT_EQ(fired_, 1);
}

TEST_F(ExposureDetectorTest, DetachingOrLosingTheViewOrTheDetectorStopsForGood) {
  auto detached = attach(200);
  env_.runUntilIdle();
  detached->detach();
  env_.advanceBy(1000);
  EXPECT_EQ(fired_, 0);
  EXPECT_FALSE(detached->isAttached());

  auto released = attach(200);
  env_.runUntilIdle();
  released.reset();
  env_.advanceBy(1000);
  EXPECT_EQ(fired_, 0);

  auto orphaned = attach(200);
  env_.runUntilIdle();
  ad_->removeFromSuperview();
  ad_.reset();
  env_.advanceBy(1000);
  EXPECT_EQ(fired_, 0);
  EXPECT_FALSE(orphaned->isAttached());
  // Nothing is left scheduled after the view goes away.
  EXPECT_EQ(env_.runUntilIdle(), 0u);
}

// The evaluator receives the configured ratio and its answer alone decides; after a false first
// check, true at 200 ms fires at once since the duration is 0.
TEST_F(ExposureDetectorTest, AnEvaluatorReplacesTheBuiltInTest) {
  // With an evaluator the view need not be in a window: only its answer counts.
  ad_->removeFromSuperview();
  bool visible = false;
  double askedRatio = -1;
  auto detector = KavrelExposureDetector::attachToView(
      ad_, [this] { ++fired_; }, 0, 0.7,
      [&](const std::shared_ptr<ui::View>&, double ratio) {
        askedRatio = ratio;
        return visible;
      });
  env_.runUntilIdle();
  EXPECT_EQ(fired_, 0);
  EXPECT_EQ(askedRatio, 0.7);
  visible = true;
  env_.advanceBy(200);
  EXPECT_EQ(fired_, 1);

  // The class's testing evaluator serves detectors made without one.
  KavrelExposureDetector::setVisibilityEvaluatorForTesting([](const auto&, double) { return true; });
  auto defaulted = KavrelExposureDetector::attachToView(ad_, [this] { ++fired_; });
  // A detector made without settings uses 1000 ms and ratio 0.5.
  EXPECT_EQ(defaulted->exposureDurationMs(), 1000);
  EXPECT_EQ(defaulted->visibleRatio(), 0.5);
  env_.runUntilIdle();
  env_.advanceBy(1000);
  EXPECT_EQ(fired_, 2);
}

// A negative duration and ratio are accepted; the callback clears the only reference and throws,
// yet runUntilIdle returns normally and the callback runs once.
TEST_F(ExposureDetectorTest, ACallbackThatReleasesTheDetectorOrThrowsIsSafe) {
  std::shared_ptr<KavrelExposureDetector> detector;
  detector = KavrelExposureDetector::attachToView(
      ad_,
      [&] {
        ++fired_;
        detector.reset();
        throw std::runtime_error("publisher code failed");
      },
      -5, -1);
  // The first check is posted, not run inside attachToView, so the detector still exists here.
  EXPECT_NE(detector, nullptr);
  env_.runUntilIdle();
  EXPECT_EQ(fired_, 1);
  EXPECT_EQ(detector, nullptr);
}

}  // namespace

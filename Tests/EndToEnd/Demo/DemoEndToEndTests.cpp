/*
 * Runs the demo screen against the reference server, with config, ad, media, image and tracking
 * endpoints installed and the demo's slot ids mapped onto fixture slots. SetUp writes a
 * KavrelMediaConfig.plist holding the app id and key into a bundle directory under the test data
 * root. It points the main bundle there before initializeSdk, then waits until the screen reports
 * the SDK started. The tests press the demo's buttons by index and count lines in the screen's log
 * view. They check that repeat presses of reward and banner destroy the previous ad first, and
 * that a splash whose presenter was released never shows.
 */
#include <KavrelAdSDK/KavrelSdk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "Demo/KavrelBannerDemoHandler.h"
#include "Demo/KavrelRewardDemoHandler.h"
#include "Demo/KavrelSplashDemoHandler.h"
#include "Demo/ViewController.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/TextView.h"
#include "Platform/UI/Window.h"
#include "Sources/Tracking/KavrelLogReporter.h"
#include "Support/AdServerFixture.h"
#include "Support/Platform/TestEnvironment.h"
#include "Tools/AdServer/AdEndpoint.h"
#include "Tools/AdServer/AdFixtures.h"
#include "Tools/AdServer/ConfigEndpoint.h"
#include "Tools/AdServer/ImageEndpoint.h"
#include "Tools/AdServer/MediaEndpoint.h"
#include "Tools/AdServer/TrackingEndpoint.h"

namespace kavrel::test {
namespace {

namespace ui = kavrel::platform::ui;
namespace fixtures = kavrel::tools::fixtures;
using kavrel::platform::dispatch::MainQueue;
using Strings = std::vector<std::string>;

constexpr const char* kAppId = "e2e-demo-app";
constexpr const char* kAppKey = "e2e-demo-key";

// The demo screen started against the reference server, which answers the demo's slot ids with the
// fixture ad of their format.
class DemoEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.install(server_.server());
    config_.registerApp(kAppId, kAppKey, nlohmann::json::object());
    ads_.install(server_.server());
    ads_.registerApp(kAppId, kAppKey);
    // Index 0 is the reward button, 2 the splash and 3 the banner, matching the indices press()
    // receives in the tests. Index 1 gets no alias.
    ads_.aliasSlot(KavrelDemoFormats()[0].slotId, fixtures::kRewardVideoSlotId);
    ads_.aliasSlot(KavrelDemoFormats()[2].slotId, fixtures::kSplashSlotId);
    ads_.aliasSlot(KavrelDemoFormats()[3].slotId, fixtures::kBannerSlotId);
    media_.registerRoutes(server_.server());
    images_.registerRoutes(server_.server());
    tracking_.registerRoutes(server_.server());

    const auto bundle = env_.dataRoot() / "KavrelDemo.app";
    std::filesystem::create_directories(bundle);
    std::ofstream(bundle / "KavrelMediaConfig.plist")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>AppId</key><string>" << kAppId
        << "</string><key>AppKey</key><string>" << kAppKey << "</string></dict></plist>";
    platform::foundation::Bundle::setMainBundlePath(bundle);

    screen_ = ViewController::create();
    window_ = ui::Window::create();
    window_->setRootViewController(screen_);
    window_->makeKeyAndVisible();
    screen_->initializeSdk();
    // On timeout, the log view's text is printed to show how far the start got.
    ASSERT_TRUE(waitFor([&] { return screen_->isSdkStarted(); })) << screen_->logView()->text();
  }
  void TearDown() override {
    // The window and screen are released before the SDK is destroyed.
    window_.reset();
    screen_.reset();
    KavrelSdk::sharedInstance()->destroy();
    KavrelLogReporter::waitForReleases();
  }

  static bool waitFor(const std::function<bool()>& pred) {
    return MainQueue::shared().runUntil(pred, 20'000);
  }
  // Counts occurrences including overlapping ones, because each search restarts one character past
  // the previous match. For log "aaa" and text "aa" it returns 2.
  size_t count(const std::string& text) const {
    const auto& log = screen_->logView()->text();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  void press(size_t index) {
    // at() throws when the index is beyond the screen's buttons, instead of reading out of range.
    screen_->adButtons().at(index)->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
  }

  // The clock is manual, so transitions and timers move only with advanceBy, while queues run on
  // their own.
  TestEnvironment env_{TestEnvironment::Options{.manualClock = true, .manualQueues = false}};
  AdServerFixture server_;
  tools::ConfigEndpoint config_;
  tools::AdEndpoint ads_;
  tools::MediaEndpoint media_;
  tools::ImageEndpoint images_;
  tools::TrackingEndpoint tracking_;
  std::shared_ptr<ViewController> screen_;
  std::shared_ptr<ui::Window> window_;
};

// The reward button pressed again while its ad is on screen ends that ad before the next one loads.
TEST_F(DemoEndToEndTest, RewardPressedWhileShowingDestroysTheShownAdFirst) {
  press(0);
  ASSERT_TRUE(waitFor([&] { return screen_->presentedViewController() != nullptr; }))
      << screen_->logView()->text();
  auto first = screen_->rewardHandler();
  // Kept to show later that the presented controller changed.
  auto firstScreen = screen_->presentedViewController();
  ASSERT_TRUE(first->ad()->isShowing());
  // The second press destroys the showing ad before it returns: the old handler's ad is already
  // null and a new handler is in place.
  press(0);
  EXPECT_EQ(first->ad(), nullptr);
  EXPECT_NE(screen_->rewardHandler(), first);
  // The first screen's presentation ends, then its dismissal.
  env_.advanceBy(2 * ui::ViewController::kTransitionDurationMs);
  EXPECT_NE(screen_->presentedViewController(), firstScreen);
  // Two success lines mean the replacement ad loaded after the first one was destroyed.
  EXPECT_TRUE(waitFor([&] { return count("激励视频：加载成功，准备展示") == 2; }))
      << screen_->logView()->text();
  EXPECT_EQ(count("激励视频：开始加载"), 2u);
  EXPECT_EQ(count("激励视频：已关闭"), 0u) << "a destroyed ad calls nothing";
}

// The banner button pressed again: the first banner is destroyed and leaves the container before the second
// loads, and only the second banner's view is mounted.
TEST_F(DemoEndToEndTest, BannerPressedTwiceReplacesTheFirstBanner) {
  auto container = screen_->adContainer();
  press(3);
  ASSERT_TRUE(waitFor([&] { return count("Banner：加载成功并挂载视图") == 1; }))
      << screen_->logView()->text();
  auto first = screen_->bannerHandler();
  auto firstAd = first->ad();
  ASSERT_EQ(container->subviews().size(), 1u);
  auto firstView = container->subviews().front();
  EXPECT_EQ(firstView, firstAd->bannerView());
  // Forces layout so that the frames read below are computed.
  window_->layoutIfNeeded();
  // The banner fills the container's width and is centred vertically. With a container 200 high,
  // the origin is (200 - 70) / 2 = 65.
  EXPECT_EQ(firstView->frame().size.height, 70);
  EXPECT_EQ(firstView->frame().size.width, container->bounds().size.width);
  EXPECT_EQ(firstView->frame().origin.y, (container->bounds().size.height - 70) / 2);

  press(3);
  // Pressing again destroys the first banner at once: its handler drops the ad, and the ad drops
  // its view.
  EXPECT_EQ(first->ad(), nullptr);
  EXPECT_EQ(firstAd->bannerView(), nullptr);
  EXPECT_NE(screen_->bannerHandler(), first);
  EXPECT_TRUE(container->subviews().empty()) << "the first banner stays mounted while the second loads";
  ASSERT_TRUE(waitFor([&] { return count("Banner：加载成功并挂载视图") == 2; }))
      << screen_->logView()->text();
  ASSERT_EQ(container->subviews().size(), 1u);
  EXPECT_EQ(container->subviews().front(), screen_->bannerHandler()->ad()->bannerView());
  EXPECT_NE(container->subviews().front(), firstView);
  EXPECT_EQ(count("Banner：开始加载"), 2u);
}

// A splash that loads once its presenting screen is gone shows nowhere, and its host is not dismissed.
TEST_F(DemoEndToEndTest, SplashWhosePresenterWentAwayIsNeverShown) {
  Strings log;
  auto handler = KavrelSplashDemoHandler::initWithSlotId(
      KavrelDemoFormats()[2].slotId, [&](const std::string& text) { log.push_back(text); });
  auto presenter = ui::ViewController::create();  // in no window: the splash is sized to the screen
  handler->loadAndShowFromViewController(presenter);
  // Drops the test's reference to the presenter before the load can finish.
  presenter.reset();
  ASSERT_TRUE(waitFor([&] { return log.size() >= 2; }));
  EXPECT_EQ(log, (Strings{"开屏：开始加载", "开屏：加载成功，准备展示"}));
  // The splash's host view controller was never presented from anything.
  EXPECT_EQ(handler->hostViewController()->presentingViewController(), nullptr);
  EXPECT_FALSE(handler->ad()->isShowing());
  // Destroying the handler after the load triggers nothing further: the log keeps its two lines
  // and the demo screen presents nothing.
  handler->destroy();
  MainQueue::shared().runUntilIdle();
  EXPECT_EQ(screen_->presentedViewController(), nullptr);
  EXPECT_EQ(log.size(), 2u);
}

}  // namespace
}  // namespace kavrel::test

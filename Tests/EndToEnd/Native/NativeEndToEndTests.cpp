/*
 * Drives template and self-render native ads from load through render, show and click against the
 * reference server, with the ad views placed in a host container. SetUp registers the image,
 * media, tracking and ad endpoints and the app's id and key. It then points the loader at a fresh
 * request queue, registers template strategies (adding a fake "native" one when none exists),
 * initialises the SDK and adds a 390 by 300 container to the test screen. The listener structs
 * turn each callback into a log string, so tests can compare the order of callbacks. Tracking hits
 * are counted per ad id and event path.
 */
#include <KavrelAdSDK/KavrelNativeSelfRenderAd.h>
#include <KavrelAdSDK/KavrelNativeTemplateAd.h>
#include <KavrelAdSDK/KavrelSdk.h>
#include <KavrelAdSDK/KavrelSdkConfig.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Ads/Native/NativeTestSupport.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/UI/TestSupport.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "Sources/Ads/Native/KavrelNativeSelfRenderDefaultView.h"
#include "Sources/Core/Network/KavrelRequestQueue.h"
#include "Sources/Loading/KavrelAdLoader.h"
#include "Sources/Template/KavrelTemplateStrategyFactory.h"
#include "Sources/Template/Strategies/KavrelBuiltInTemplateStrategies.h"
#include "Sources/Tracking/KavrelLogReporter.h"
#include "Support/AdServerFixture.h"
#include "Support/Platform/TestEnvironment.h"
#include "Template/TemplateTestSupport.h"
#include "Tools/AdServer/AdEndpoint.h"
#include "Tools/AdServer/AdFixtures.h"
#include "Tools/AdServer/ImageEndpoint.h"
#include "Tools/AdServer/MediaEndpoint.h"
#include "Tools/AdServer/TrackingEndpoint.h"

namespace {

namespace ui = kavrel::platform::ui;
namespace fixtures = kavrel::tools::fixtures;
using kavrel::platform::dispatch::MainQueue;
using Log = std::vector<std::string>;

constexpr const char* kAppId = "e2e-native-app";
constexpr const char* kAppKey = "e2e-native-key";

// Logs each template-ad callback in arrival order and keeps the loaded batch, so the test can
// render one of its ads.
struct TemplateListener : KavrelNativeTemplateAdListener {
  void onAdLoaded(const std::vector<std::shared_ptr<KavrelNativeTemplateAdData>>& list) override {
    ads = list;
    log.push_back("loaded " + std::to_string(list.size()));
  }
  void onAdLoadFailed(const std::shared_ptr<const KavrelError>& e) override {
    log.push_back("failed " + e->message());
  }
  void onNativeRenderSuccess(const std::shared_ptr<KavrelNativeTemplateAdData>&) override {
    log.push_back("rendered");
  }
  void onNativeRenderFail(const std::shared_ptr<KavrelNativeTemplateAdData>&,
                          const std::shared_ptr<const KavrelError>& e) override {
    log.push_back("renderFail " + e->message());
  }
  void onAdShow(const std::shared_ptr<KavrelNativeTemplateAdData>&) override { log.push_back("show"); }
  void onAdClicked(const std::shared_ptr<KavrelNativeTemplateAdData>&) override { log.push_back("clicked"); }
  Log log;
  std::vector<std::shared_ptr<KavrelNativeTemplateAdData>> ads;
};

// Logs the self-render callbacks the same way, including show failures, and keeps the loaded ads.
struct SelfRenderListener : KavrelNativeSelfRenderAdListener {
  void onAdLoaded(const std::vector<std::shared_ptr<KavrelNativeSelfRenderAdData>>& list) override {
    ads = list;
    log.push_back("loaded " + std::to_string(list.size()));
  }
  void onAdLoadFailed(const std::shared_ptr<const KavrelError>& e) override {
    log.push_back("failed " + e->message());
  }
  void onAdShow(const std::shared_ptr<KavrelNativeSelfRenderAdData>&) override { log.push_back("show"); }
  void onAdShowFailed(const std::shared_ptr<KavrelNativeSelfRenderAdData>&,
                      const std::shared_ptr<const KavrelError>& e) override {
    log.push_back("showFailed " + e->message());
  }
  void onAdClicked(const std::shared_ptr<KavrelNativeSelfRenderAdData>&) override {
    log.push_back("clicked");
  }
  Log log;
  std::vector<std::shared_ptr<KavrelNativeSelfRenderAdData>> ads;
};

// A host app showing the native ads served by the reference server inside a container of its screen.
class NativeEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    images_.registerRoutes(server_.server());
    media_.registerRoutes(server_.server());
    tracking_.registerRoutes(server_.server());
    ads_.install(server_.server());
    ads_.registerApp(kAppId, kAppKey);
    // Every test loads through a newly created request queue, so no queued requests carry over
    // from an earlier test.
    KavrelAdLoader::configureForTestingWithRequestQueue(KavrelRequestQueue::create(), nullptr, 0);
    KavrelBuiltInTemplateStrategies::registerAll();
    // The library's native layouts when they are built in; else a plain card stands in for them.
    if (!KavrelTemplateStrategyFactory::strategyForAdType("native")) {
      KavrelTemplateStrategyFactory::registerStrategy(
          std::make_shared<kavrel::test::native::FakeNativeStrategy>(), "native");
    }
    // The id and key given to the SDK are the ones registered on the ad endpoint just above.
    ASSERT_TRUE(KavrelSdk::sharedInstance()->initWithConfig(
        KavrelSdkConfig::builderWithAppId(kAppId, kAppKey)->build()));
    // The container gets a non-empty frame inside the root view; ad views added to it are laid out
    // within this area.
    container_->setFrame({0, 100, 390, 300});
    screen_.root->view()->addSubview(container_);
  }
  void TearDown() override {
    // Order matters: the SDK is destroyed first, then pending log-reporter releases are awaited,
    // and only then is the strategy registry cleared, so the fallback strategy does not leak into
    // the next test.
    KavrelSdk::sharedInstance()->destroy();
    KavrelLogReporter::waitForReleases();
    KavrelTemplateStrategyFactory::reset();
  }

  // Pumps the main queue until `pred` holds, or fails after 20,000 ms.
  static bool waitFor(const std::function<bool()>& pred) {
    return MainQueue::shared().runUntil(pred, 20'000);
  }
  // Counts the hits on the event's tracking path, e.g. "/track/<adId>/impression".
  size_t hits(const std::string& adId, const std::string& event) const {
    return tracking_.hitsForPath("/track/" + adId + "/" + event).size();
  }
  // Shows `view` in the container, lets exposure pass, then taps `target`.
  void showAndTap(const std::shared_ptr<ui::View>& view, const std::shared_ptr<ui::View>& target) {
    container_->addSubview(view);
    screen_.window->layoutIfNeeded();
    // The test clock, not real time, moves 2000 ms while the view is on screen; runUntilIdle then
    // delivers the callbacks the tap queued.
    env_.advanceBy(2000);
    ui::tap(target);
    MainQueue::shared().runUntilIdle();
  }

  kavrel::test::TestEnvironment env_;
  kavrel::test::AdServerFixture server_;
  kavrel::tools::ImageEndpoint images_;
  kavrel::tools::MediaEndpoint media_;
  kavrel::tools::TrackingEndpoint tracking_;
  kavrel::tools::AdEndpoint ads_;
  kavrel::test::TestScreen screen_;
  std::shared_ptr<ui::View> container_ = ui::View::create();
};

// The served template batch: the first ad renders with layout 40010, is seen and clicked; the server
// records one impression and one click, and the publisher hears load, render, show and click in order.
TEST_F(NativeEndToEndTest, TemplateAdRendersShowsAndClicks) {
  auto listener = std::make_shared<TemplateListener>();
  KavrelNativeTemplateAd ad(KavrelNativeTemplateAdSlot::builder()
                                ->withSlotId(fixtures::kNativeTemplateSlotId)
                                ->withAdCount(3)
                                ->build());
  ad.setListener(listener);
  ad.load();
  // Waits for the first callback only, then requires it to be exactly "loaded 3", so a failure or
  // an extra callback fails the test.
  ASSERT_TRUE(waitFor([&] { return !listener->log.empty(); }));
  ASSERT_EQ(listener->log, Log{"loaded 3"});
  auto first = listener->ads.front();
  // An ad must be rendered with a template id before it has a view to show; a null view fails at
  // once.
  first->renderWithTemplateId("40010");
  ASSERT_NE(first->adView(), nullptr);
  // The ad view itself is both the view shown and the tap target.
  showAndTap(first->adView(), first->adView());
  ASSERT_TRUE(waitFor([&] { return listener->log.size() >= 4; }));
  EXPECT_EQ(listener->log, (Log{"loaded 3", "rendered", "show", "clicked"}));
  EXPECT_TRUE(
      waitFor([&] { return hits(first->adId(), "impression") == 1 && hits(first->adId(), "click") == 1; }));
  // The predicate is never true, so this pumps the main queue for a full 300 ms, giving any
  // duplicate impression or click time to arrive before the counts are checked again.
  MainQueue::shared().runUntil([] { return false; }, 300);
  EXPECT_EQ(hits(first->adId(), "impression"), 1u);
  EXPECT_EQ(hits(first->adId(), "click"), 1u);
  ad.destroy();
  // Destroying the ad object also marks the loaded ad data as destroyed.
  EXPECT_TRUE(first->isDestroyed());
}

// The served self-render ad in the library's default view: seen once, its call-to-action clicked once.
TEST_F(NativeEndToEndTest, SelfRenderAdInTheDefaultView) {
  auto listener = std::make_shared<SelfRenderListener>();
  KavrelNativeSelfRenderAd ad(
      KavrelNativeSelfRenderAdSlot::builder()->withSlotId(fixtures::kNativeSelfRenderSlotId)->build());
  ad.setListener(listener);
  ad.load();
  ASSERT_TRUE(waitFor([&] { return !listener->log.empty(); }));
  ASSERT_EQ(listener->log.size(), 1u);
  // The served batch size is not fixed here, so only the "loaded " prefix is checked.
  ASSERT_TRUE(listener->log[0].starts_with("loaded ")) << listener->log[0];
  auto first = listener->ads.front();
  // The cast is null if the default view is of another type, which fails the next assertion.
  auto view = std::dynamic_pointer_cast<KavrelNativeSelfRenderDefaultView>(first->renderDefaultView());
  ASSERT_NE(view, nullptr);
  // The tap goes to the call-to-action button, not to the whole view.
  showAndTap(view, view->ctaButton());
  ASSERT_TRUE(waitFor([&] { return listener->log.size() >= 3; }));
  // Skips the load entry and requires show then click, with nothing else.
  EXPECT_EQ((Log{listener->log.begin() + 1, listener->log.end()}), (Log{"show", "clicked"}));
  EXPECT_TRUE(
      waitFor([&] { return hits(first->adId(), "impression") == 1 && hits(first->adId(), "click") == 1; }));
  MainQueue::shared().runUntil([] { return false; }, 300);
  EXPECT_EQ(hits(first->adId(), "impression"), 1u);
  EXPECT_EQ(hits(first->adId(), "click"), 1u);
}

}  // namespace

/*
 * Runs a banner end to end against an in-process ad server that serves ads, images and tracking
 * routes. SetUp registers the app's credentials, gives the loader a fresh request queue, registers
 * the built-in templates and initialises the shared library. TearDown destroys the library and
 * resets the template registry so tests share no state. The listener records callbacks as strings
 * in order, the tracking endpoint counts hits per path, and time moves only through env_.advanceBy
 * while the main queue is pumped.
 */
#include <KavrelAdSDK/KavrelAdMeta.h>
#include <KavrelAdSDK/KavrelBannerAd.h>
#include <KavrelAdSDK/KavrelBannerAdListener.h>
#include <KavrelAdSDK/KavrelBannerAdSlot.h>
#include <KavrelAdSDK/KavrelSdk.h>
#include <KavrelAdSDK/KavrelSdkConfig.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/TestSupport.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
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
#include "Tools/AdServer/TrackingEndpoint.h"

namespace {

namespace ui = kavrel::platform::ui;
namespace fixtures = kavrel::tools::fixtures;
using kavrel::platform::dispatch::MainQueue;
using Log = std::vector<std::string>;

// These must match the pair registered with the ad endpoint in SetUp, or initialisation and
// loading would be refused.
constexpr const char* kAppId = "e2e-banner-app";
constexpr const char* kAppKey = "e2e-banner-key";

// Failure entries carry the error message so that a failed assertion prints its cause.
struct Listener : KavrelBannerAdListener {
  void onAdLoaded(const std::shared_ptr<KavrelBannerAd>&) override { log.push_back("loaded"); }
  void onAdLoadFailed(const std::shared_ptr<const KavrelError>& e) override {
    log.push_back("loadFailed:" + e->message());
  }
  void onAdShow(const std::shared_ptr<KavrelBannerAd>&) override { log.push_back("show"); }
  void onAdClicked(const std::shared_ptr<KavrelBannerAd>&) override { log.push_back("clicked"); }
  void onAdDestroyed(const std::shared_ptr<KavrelBannerAd>&) override { log.push_back("destroyed"); }
  void onAdRefreshed(const std::shared_ptr<KavrelBannerAd>&) override { log.push_back("refreshed"); }
  void onAdRefreshFailed(const std::shared_ptr<const KavrelError>& e) override {
    log.push_back("refreshFailed:" + e->message());
  }
  bool has(const std::string& entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }
  Log log;
};

class BannerEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    images_.registerRoutes(server_.server());
    tracking_.registerRoutes(server_.server());
    ads_.install(server_.server());
    ads_.registerApp(kAppId, kAppKey);
    KavrelAdLoader::configureForTestingWithRequestQueue(KavrelRequestQueue::create(), nullptr, 0);
    KavrelBuiltInTemplateStrategies::registerAll();
    ASSERT_TRUE(KavrelSdk::sharedInstance()->initWithConfig(
        KavrelSdkConfig::builderWithAppId(kAppId, kAppKey)->build()));
  }
  void TearDown() override {
    KavrelSdk::sharedInstance()->destroy();
    KavrelLogReporter::waitForReleases();
    KavrelTemplateStrategyFactory::reset();
  }

  static bool waitFor(const std::function<bool()>& pred) {
    // Returns false when the predicate is still false once runUntil's limit of 20'000 runs out.
    return MainQueue::shared().runUntil(pred, 20'000);
  }
  // Moves the clock in small steps, letting the network threads answer in between.
  bool advanceUntil(const std::function<bool()>& pred, int64_t maxMs) {
    // With maxMs 2000 the loop checks 9 times and advances 2250 in total; the final pred() catches
    // work triggered by the last advance.
    for (int64_t elapsed = 0; elapsed <= maxMs; elapsed += 250) {
      if (MainQueue::shared().runUntil(pred, 100)) return true;
      env_.advanceBy(250);
    }
    return pred();
  }
  size_t hits(const std::string& path) const { return tracking_.hitsForPath(path).size(); }

  kavrel::test::TestEnvironment env_;
  kavrel::test::AdServerFixture server_;
  kavrel::tools::ImageEndpoint images_;
  kavrel::tools::TrackingEndpoint tracking_;
  kavrel::tools::AdEndpoint ads_;
  kavrel::test::TestScreen screen_;
  std::shared_ptr<Listener> listener_ = std::make_shared<Listener>();
};

// A banner placed low in a scrolling page: seen once it is scrolled into view, clicked, refreshed on its
// interval and destroyed.
TEST_F(BannerEndToEndTest, ScrolledIntoViewShowsClicksRefreshesAndIsDestroyed) {
  auto ad =
      KavrelBannerAd::create(KavrelBannerAdSlot::builder()->withSlotId(fixtures::kBannerSlotId)->build());
  ad->setListener(listener_);
  ad->load();
  // Loading is asynchronous; wait for any callback, then require that it is exactly "loaded".
  ASSERT_TRUE(waitFor([&] { return !listener_->log.empty(); }));
  ASSERT_EQ(listener_->log, Log{"loaded"});

  // The page: a scroll view filling the screen, the banner 1500 pt down its content.
  auto root = screen_.root->view();
  auto scroll = ui::ScrollView::create(root->bounds());
  scroll->setContentSize(ui::Size{root->bounds().size.width, 3000});
  root->addSubview(scroll);
  auto container = ui::View::create(ui::Rect{0, 1500, 390, 62});
  scroll->addSubview(container);
  auto banner = ad->bannerView();
  ASSERT_NE(banner, nullptr);
  banner->setFrame(ui::Rect{0, 0, 390, 62});
  container->addSubview(banner);
  screen_.window->layoutIfNeeded();
  // The ad reports showing as soon as its view is in the window, before any impression is counted.
  EXPECT_TRUE(ad->isShowing());

  // Tracking paths sit under the first ad's id; if there is no id, the prefix becomes "/track//".
  const std::string prefix = "/track/" + ad->getAdMeta()->adId().value_or("") + "/";
  // Out of view: no impression however long it waits.
  env_.advanceBy(3000);
  MainQueue::shared().runUntilIdle();
  EXPECT_FALSE(listener_->has("show"));

  scroll->setContentOffset(ui::Point{0, 1300});
  screen_.window->layoutIfNeeded();
  // Scrolling alone is not enough: the impression fires only after clock time passes with the
  // banner in view.
  ASSERT_TRUE(advanceUntil([&] { return listener_->has("show"); }, 2000));
  ASSERT_TRUE(waitFor([&] { return hits(prefix + "impression") == 1; }));

  // A tap on the banner's call-to-action (or its picture) is one click.
  auto target = ui::findViewByAccessibilityIdentifier(banner, "kavrel_banner_cta");
  // The image serves as the tap target when the template has no visible call-to-action.
  if (!target || !ui::isEffectivelyVisible(target))
    target = ui::findViewByAccessibilityIdentifier(banner, "kavrel_banner_image");
  ASSERT_NE(target, nullptr);
  ui::tap(target);
  ASSERT_TRUE(waitFor([&] { return listener_->has("clicked"); }));
  ASSERT_TRUE(waitFor([&] { return hits(prefix + "click") == 1; }));

  // The served ad asks for a refresh every 30 s: after that the banner loads its next ad into the same
  // view.
  env_.advanceBy(29000);
  ASSERT_TRUE(advanceUntil([&] { return listener_->has("refreshed"); }, 5000))
      << ::testing::PrintToString(listener_->log);
  EXPECT_EQ(ad->bannerView(), banner);
  // Counts under the first ad's prefix stay at one after the refresh.
  EXPECT_EQ(hits(prefix + "impression"), 1u);
  EXPECT_EQ(hits(prefix + "click"), 1u);

  // Destroying gives exactly one destroyed callback, as the last entry, and empties the banner
  // view and detaches it from the ad.
  ad->destroy();
  ASSERT_TRUE(waitFor([&] { return listener_->has("destroyed"); }));
  EXPECT_EQ(std::count(listener_->log.begin(), listener_->log.end(), "destroyed"), 1);
  EXPECT_EQ(listener_->log.back(), "destroyed");
  EXPECT_EQ(ad->bannerView(), nullptr);
  EXPECT_TRUE(banner->subviews().empty());
}

}  // namespace

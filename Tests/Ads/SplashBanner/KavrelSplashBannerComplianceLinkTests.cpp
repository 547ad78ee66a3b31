/*
 * Checks that tapping the privacy or permission element of an ad's compliance row opens that URL
 * in an in-app browser, presented over the screen that hosts the ad, for both a splash and a
 * banner. None of these links reaches the system URL opener. A splash shown under the browser
 * holds its countdown until the browser is dismissed. If the browser cannot be presented, the
 * splash keeps counting and closes as usual. The splash fixture installs scripted motion,
 * URL-opening and web-page services, forces every view to count as visible, and marks the SDK
 * initialized; it needs a showSplash call before each tap.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Ads/SplashBanner/BannerTestSupport.h"
#include "Ads/SplashBanner/SplashTestSupport.h"
#include "Platform/Services/MotionManager.h"
#include "Platform/Services/SafariViewController.h"
#include "Platform/Services/URLOpener.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/TestSupport.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "Platform/Web/ScriptedWebPageLoader.h"
#include "Platform/Web/WebView.h"
#include "Sources/Ads/SplashBanner/KavrelSplashShakeRuntime.h"
#include "Sources/Ads/SplashBanner/KavrelSplashStrategy.h"
#include "Sources/Model/KavrelAdConfig.h"
#include "Sources/Model/KavrelAdResponseParts.h"
#include "Sources/Model/KavrelAppInfo.h"
#include "Sources/Template/KavrelComplianceInfoView.h"
#include "Sources/Template/KavrelTemplateComponents.h"
#include "Sources/Template/KavrelTemplateEngine.h"
#include "Sources/Template/KavrelTemplateStrategyFactory.h"
#include "Sources/Template/Strategies/KavrelBuiltInTemplateStrategies.h"
#include "Sources/Tracking/KavrelExposureDetector.h"
#include "Template/TemplateTestSupport.h"

namespace {

namespace linkui = kavrel::platform::ui;
namespace linkservices = kavrel::platform::services;
namespace linkweb = kavrel::platform::web;

// Each URL here goes into the advertiser app info and is also the URL the browser must show, so
// the two uses must stay equal.
constexpr const char* kAdvertiserPrivacy = "https://advertiser.test/privacy-policy";
constexpr const char* kAdvertiserPermission = "https://advertiser.test/permission-list";

// Pairs each compliance row element with the URL its tap must open; both the splash and the banner
// loops run over these two entries.
const std::pair<const char*, const char*> kRowLinks[] = {
    {KavrelComplianceElementPrivacy, kAdvertiserPrivacy},
    {KavrelComplianceElementPermission, kAdvertiserPermission},
};

std::shared_ptr<const KavrelAppInfo> advertiserInfo() {
  // The fourth and fifth arguments carry the privacy and permission URLs that the row's links
  // open; splash and banner ads share this info.
  return KavrelAppInfo::infoWithAppName("Kavrel Run", "Kavrel Studio", "3.2.1", kAdvertiserPrivacy,
                                        kAdvertiserPermission, "");
}

// ASSERT inside a void helper ends only this helper, so a caller keeps running after a missing or
// hidden row and fails later on the browser check.
void tapRowElement(const std::shared_ptr<linkui::View>& rowView, const char* element) {
  auto row = std::dynamic_pointer_cast<KavrelComplianceInfoView>(rowView);
  ASSERT_NE(row, nullptr);
  ASSERT_FALSE(row->isHidden());
  // Fires touch-up-inside on the element's button directly instead of hit-testing, so overlapping
  // splash views cannot take the tap.
  row->buttonForElementType(element)->sendActionsForControlEvents(linkui::ControlEventTouchUpInside);
}

std::shared_ptr<linkservices::SafariViewController> browserOver(
    const std::shared_ptr<linkui::ViewController>& vc) {
  // Yields null when nothing is presented or the presented controller is not a Safari view
  // controller; callers assert on that.
  return std::dynamic_pointer_cast<linkservices::SafariViewController>(vc->presentedViewController());
}

// A 5-second image splash with the advertiser's compliance information.
std::shared_ptr<const KavrelAdResponseData> linkedSplashAd() {
  // This is an image splash (ad type 1, creative type 1) on the portrait 30010 template.
  KavrelAdResponseData::Fields fields;
  KavrelAdResponseBaseInfo::Fields base;
  base.adId = "splash-links";
  base.requestId = "req-splash-links";
  base.adType = 1;
  fields.baseInfo = KavrelAdResponseBaseInfo::create(base);
  KavrelAdResponseMaterial::Fields material;
  material.creativeType = 1;
  material.imageUrl = "https://media.kavrel.example/s.jpg";
  fields.material = KavrelAdResponseMaterial::create(material);
  fields.templateInfo = KavrelAdResponseTemplateInfo::create("30010", std::nullopt);
  fields.adConfig = KavrelAdConfig::builder()
                        ->withOrientation("portrait")
                        ->withSplashDurationMs(5000)
                        ->withShakeEnabled(false)
                        ->build();
  fields.appInfo = advertiserInfo();
  return KavrelAdResponseData::create(fields);
}

// The splash through its strategy in a container on a visible screen, with the real link opener: the
// system opener and the web pages are scripted.
struct SplashComplianceLinkTest : ::testing::Test {
  kavrel::test::TestEnvironment env;
  kavrel::test::TestScreen screen;
  std::shared_ptr<linkservices::ScriptedMotionManager> motion =
      std::make_shared<linkservices::ScriptedMotionManager>();
  std::shared_ptr<linkservices::ScriptedURLOpener> opener =
      std::make_shared<linkservices::ScriptedURLOpener>();
  std::shared_ptr<linkweb::ScriptedWebPageLoader> pages = std::make_shared<linkweb::ScriptedWebPageLoader>();
  std::shared_ptr<linkui::View> container = linkui::View::create({0, 0, 390, 844});
  std::shared_ptr<KavrelSplashStrategy> strategy;
  kavrel::test::controller::FakeLoader loader;
  kavrel::test::controller::Log log;
  std::shared_ptr<kavrel::test::controller::SplashListener> listener =
      std::make_shared<kavrel::test::controller::SplashListener>(&log);
  std::shared_ptr<kavrel::test::controller::TestSplashController> controller;

  void SetUp() override {
    KavrelBuiltInTemplateStrategies::registerAll();
    // The splash's shake runtime gets the scripted motion manager instead of a real sensor.
    linkservices::setMotionManagerFactory([this] { return motion; });
    KavrelSplashShakeRuntime::setDelegateForTesting(
        std::make_shared<KavrelSplashShakeFactoryDelegate>([] { return true; }));
    // Every view counts as visible, so exposure does not depend on real on-screen geometry.
    KavrelExposureDetector::setVisibilityEvaluatorForTesting([](const auto&, double) { return true; });
    KavrelSdkInternal::setStateForTesting(*KavrelSdk::sharedInstance(), KavrelSdkStateInitialized,
                                          KavrelSdkConfig::builderWithAppId("app", "key")->build());
    // Opening by default means any link sent to the system opener would succeed and be recorded,
    // so the empty openedURLs checks prove the browser path was taken.
    opener->setDefaultAnswer(linkservices::ScriptedURLOpener::Answer::Opens);
    linkservices::setURLOpener(opener);
    linkweb::setWebPageLoader(pages);
    // The container sits in the root screen's view, so the browser has a visible presenter.
    screen.root->view()->addSubview(container);
  }
  // Undoes the global test hooks and template registrations so they do not leak into later tests.
  void TearDown() override {
    KavrelExposureDetector::setVisibilityEvaluatorForTesting(nullptr);
    KavrelSplashShakeRuntime::setDelegateForTesting(nullptr);
    KavrelTemplateStrategyFactory::reset();
  }
  // A fresh splash loaded and shown in the container, its log cleared.
  void showSplash() {
    // Each call builds a new strategy and controller, because the previous iteration destroyed its
    // controller.
    strategy = KavrelSplashStrategy::create();
    controller = std::make_shared<kavrel::test::controller::TestSplashController>(&loader, strategy);
    controller->setSplashListener(listener);
    controller->load();
    // Completes the fake request with the linked splash; runUntilIdle lets the load callbacks
    // finish before the show.
    loader.requests.back().success({linkedSplashAd()});
    env.runUntilIdle();
    controller->showInContainer(container, nullptr);
    screen.window->layoutIfNeeded();
    env.runUntilIdle();
    // Clearing the log makes closed() see only events that come after the show.
    log.clear();
  }
  bool closed() const { return std::find(log.begin(), log.end(), "closed") != log.end(); }
};

// The splash pauses under the browser, which opens over the screen holding the splash.
TEST_F(SplashComplianceLinkTest, RowLinksOpenInTheBrowserWhileTheSplashWaits) {
  // Every element gets a fresh splash, since each iteration ends by destroying the controller.
  for (const auto& [element, url] : kRowLinks) {
    SCOPED_TRACE(element);
    showSplash();
    tapRowElement(strategy->templateEngine()->components()->complianceInfoView, element);
    // Waits out the present transition so the browser is in place before it is inspected.
    env.advanceBy(linkui::ViewController::kTransitionDurationMs);
    auto browser = browserOver(screen.root);
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->presentingViewController(), screen.root);
    EXPECT_EQ(browser->url(), url);
    EXPECT_TRUE(linkui::isEffectivelyVisible(browser->webView()));

    // 10 s is twice the 5000 ms splash duration, so a countdown still running would have closed
    // the splash by now.
    env.advanceBy(10'000);
    EXPECT_FALSE(closed()) << "the countdown ran under the browser";
    EXPECT_NE(controller->state(), KavrelSplashAdControllerStateDestroyed);

    linkui::tap(browser->doneButton());
    env.advanceBy(linkui::ViewController::kTransitionDurationMs);
    EXPECT_EQ(screen.root->presentedViewController(), nullptr);
    // The held splash never closes on its own, so it is destroyed before the next iteration shows
    // another.
    controller->destroy();
    env.runUntilIdle();
  }
  // Checked once after both links, so neither tap went to the system opener.
  EXPECT_TRUE(opener->openedURLs().empty());
}

// When the browser cannot be shown (the screen on top, which the splash presents from, has left the
// window), the splash goes on counting and closes as if nothing was tapped.
TEST_F(SplashComplianceLinkTest, ARefusedBrowserLetsTheSplashRunOn) {
  // A controller is presented over root and then its view is removed from the window. The splash
  // presents from this top screen, so the browser presentation is refused.
  auto top = linkui::ViewController::create();
  screen.root->presentViewController(top, false);
  env.runUntilIdle();
  top->view()->removeFromSuperview();
  showSplash();
  tapRowElement(strategy->templateEngine()->components()->complianceInfoView, KavrelComplianceElementPrivacy);
  // 10 s passes the 5 s countdown, so a splash that was not held must have closed.
  env.advanceBy(10'000);
  EXPECT_EQ(top->presentedViewController(), nullptr);
  EXPECT_TRUE(closed()) << ::testing::PrintToString(log);
  EXPECT_TRUE(opener->openedURLs().empty());
}

// A code-built banner ad with the advertiser's compliance information, rendered by the banner template.
std::shared_ptr<const KavrelAdResponseData> linkedBannerAd() {
  // A banner (ad type 2) with a browser click type and an empty response config, carrying the same
  // advertiser links.
  KavrelAdResponseData::Fields fields;
  KavrelAdResponseBaseInfo::Fields base;
  base.adId = "banner-links";
  base.requestId = "req-banner-links";
  base.adType = 2;
  fields.baseInfo = KavrelAdResponseBaseInfo::create(base);
  KavrelAdResponseMaterial::Fields material;
  material.creativeType = 1;
  material.imageUrl = "https://media.kavrel.example/i.png";
  fields.material = KavrelAdResponseMaterial::create(material);
  KavrelAdResponseConfig::Fields config;
  fields.config = KavrelAdResponseConfig::create(config);
  KavrelAdResponseClickInfo::Fields click;
  click.clickType = "browser";
  click.clickUrl = "https://click.kavrel.example/c";
  fields.clickInfo = KavrelAdResponseClickInfo::create(click);
  fields.appInfo = advertiserInfo();
  // Stamped with the test environment's current clock time.
  fields.responseReceivedAtMs = kavrel::platform::dispatch::clock().nowMs();
  return KavrelAdResponseData::create(fields);
}

// Unlike the splash, one banner serves both elements, because dismissing the browser leaves the
// banner mounted.
TEST(BannerComplianceLinkTest, RowLinksOpenInTheBrowserOverTheBannersHost) {
  kavrel::test::banner::BannerHarness h;
  auto opener = std::make_shared<linkservices::ScriptedURLOpener>();
  opener->setDefaultAnswer(linkservices::ScriptedURLOpener::Answer::Opens);
  linkservices::setURLOpener(opener);
  linkweb::setWebPageLoader(std::make_shared<linkweb::ScriptedWebPageLoader>());
  h.ad->load();
  h.loader.requests.back().success({linkedBannerAd()});
  h.env.runUntilIdle();
  h.mount();
  // The engine comes from the controller's testing accessor; without it there is no compliance row
  // to tap.
  auto engine = h.controller->templateEngineForTesting();
  ASSERT_NE(engine, nullptr);

  for (const auto& [element, url] : kRowLinks) {
    SCOPED_TRACE(element);
    tapRowElement(engine->components()->complianceInfoView, element);
    h.env.advanceBy(linkui::ViewController::kTransitionDurationMs);
    auto browser = browserOver(h.host);
    ASSERT_NE(browser, nullptr);
    // The browser is presented from the banner's host controller rather than from a root screen.
    EXPECT_EQ(browser->presentingViewController(), h.host);
    EXPECT_EQ(browser->url(), url);
    EXPECT_TRUE(linkui::isEffectivelyVisible(browser->webView()));
    linkui::tap(browser->doneButton());
    h.env.advanceBy(linkui::ViewController::kTransitionDurationMs);
    EXPECT_EQ(h.host->presentedViewController(), nullptr);
  }
  // Neither tapped link went through the system URL opener.
  EXPECT_TRUE(opener->openedURLs().empty());
}

}  // namespace

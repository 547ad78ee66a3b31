/*
 * Checks that the privacy and permission links of a full-screen ad's compliance information open
 * an in-app browser over whichever screen was tapped, for both formats. The links are tested from
 * the ad's compliance row, with and without the end card, and from the compliance detail sheet. A
 * scripted system URL opener and web page loader are installed, and the shared SDK is marked
 * initialized before any ad is made. showAd loads through the fake loader, answers its request
 * with the linked ad and presents from the screen's root. Each case checks the browser's
 * presenter, URL, visibility and requested page, then taps Done and expects the ad still showing.
 */
#include <KavrelAdSDK/KavrelRewardVideoAd.h>
#include <gtest/gtest.h>

#include "Ads/Controller/ControllerTestSupport.h"
#include "Ads/FullScreen/FullScreenTestSupport.h"
#include "Platform/Services/SafariViewController.h"
#include "Platform/Services/URLOpener.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/TestSupport.h"
#include "Platform/UI/ViewController.h"
#include "Platform/Web/ScriptedWebPageLoader.h"
#include "Platform/Web/WebView.h"
#include "Sources/Ads/FullScreen/KavrelFullScreenAdController.h"
#include "Sources/Ads/FullScreen/KavrelFullScreenViewController.h"
#include "Sources/Model/KavrelAdConfig.h"
#include "Sources/Model/KavrelAdResponseParts.h"
#include "Sources/Model/KavrelAppInfo.h"
#include "Sources/Template/KavrelComplianceDetailViewController.h"
#include "Sources/Template/KavrelComplianceInfoView.h"
#include "Sources/Template/KavrelTemplateComponents.h"
#include "Sources/Template/KavrelTemplateEngine.h"
#include "Sources/Template/KavrelTemplateStrategyFactory.h"
#include "Sources/Template/Strategies/KavrelBuiltInTemplateStrategies.h"
#include "Template/TemplateTestSupport.h"

namespace {

namespace linkui = kavrel::platform::ui;
namespace linkservices = kavrel::platform::services;
namespace linkweb = kavrel::platform::web;

// Advertiser links placed in the ad's app info; the browser's URL and the loader's last requested
// page are compared against them.
constexpr const char* kLinkPrivacy = "https://advertiser.test/privacy-policy";
constexpr const char* kLinkPermission = "https://advertiser.test/permission-list";

using LinkController = kavrel::test::fullscreen::FormatController;

// Has no overrides; it exists only so the controller has a listener to hold.
struct LinkListener : KavrelRewardVideoAdListener {};

// An image ad with the advertiser's privacy and permission pages; the end card follows the video.
std::shared_ptr<const KavrelAdResponseData> linkedFullScreenAd(bool reward) {
  return kavrel::test::fullscreen::imageAd(
      reward, "ad-links",
      KavrelAppInfo::infoWithAppName("Kavrel Run", "Kavrel Studio", "3.2.1", kLinkPrivacy, kLinkPermission,
                                     ""),
      true);
}

// Both formats through the real view controller and templates, with the real link opener: the system
// opener and the web pages are scripted, so nothing leaves the test.
class FullScreenComplianceLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kavrel::test::fullscreen::useRealScreens();
    // The system opener is scripted to succeed, so any link sent there instead of the in-app
    // browser would be recorded, and the openedURLs checks would catch it.
    opener->setDefaultAnswer(linkservices::ScriptedURLOpener::Answer::Opens);
    linkservices::setURLOpener(opener);
    // The scripted loader records each page the browser's web view asks for, which is what
    // requestedURLs reads.
    linkweb::setWebPageLoader(pages);
    KavrelSdkInternal::setStateForTesting(*KavrelSdk::sharedInstance(), KavrelSdkStateInitialized,
                                          KavrelSdkConfig::builderWithAppId("app", "key")->build());
  }
  // Resets the template strategy factory after each test, since the real screens draw their
  // templates from it.
  void TearDown() override { KavrelTemplateStrategyFactory::reset(); }

  std::shared_ptr<LinkController> showAd(bool reward) {
    env.advanceBy(5000);  // out of the slot's request-rate window of the ad before
    // The controller registers a request with the fake loader on load; answering the last request
    // with the ad completes the load, and runUntilIdle lets the queued callbacks run.
    auto c = std::make_shared<LinkController>(reward, &loader);
    c->setListener(listener);
    c->load();
    loader.requests.back().success({linkedFullScreenAd(reward)});
    env.runUntilIdle();
    c->showFromViewController(screen.root);
    // Advancing one transition length lets the presentation finish, and the forced layout gives
    // the views frames before any button is touched.
    env.advanceBy(linkui::ViewController::kTransitionDurationMs);
    screen.window->layoutIfNeeded();
    return c;
  }

  kavrel::test::TestEnvironment env;
  kavrel::test::TestScreen screen;
  kavrel::test::controller::FakeLoader loader;
  std::shared_ptr<LinkListener> listener = std::make_shared<LinkListener>();
  std::shared_ptr<linkservices::ScriptedURLOpener> opener =
      std::make_shared<linkservices::ScriptedURLOpener>();
  std::shared_ptr<linkweb::ScriptedWebPageLoader> pages = std::make_shared<linkweb::ScriptedWebPageLoader>();
};

TEST_F(FullScreenComplianceLinkTest, PrivacyAndPermissionOpenInTheBrowserOverTheAdsScreen) {
  // Each row element paired with the link it must open.
  const std::pair<const char*, const char*> links[] = {{KavrelComplianceElementPrivacy, kLinkPrivacy},
                                                       {KavrelComplianceElementPermission, kLinkPermission}};
  // Covers four cases: reward video and interstitial, each on the video's screen and on the end
  // card.
  for (bool reward : {true, false}) {
    for (bool endCard : {false, true}) {
      SCOPED_TRACE(std::string(reward ? "reward video" : "interstitial") + (endCard ? ", end card" : ""));
      auto c = showAd(reward);
      // Completing the video switches the ad's screen to its end card.
      if (endCard) c->handleVideoCompleted();
      auto vc = std::dynamic_pointer_cast<KavrelFullScreenViewController>(c->presentedViewForTesting());
      ASSERT_NE(vc, nullptr);
      auto row = std::dynamic_pointer_cast<KavrelComplianceInfoView>(
          vc->templateEngine()->components()->complianceInfoView);
      ASSERT_NE(row, nullptr);

      for (const auto& [element, url] : links) {
        SCOPED_TRACE(element);
        // Sending the control event directly fires the button's action without hit testing.
        row->buttonForElementType(element)->sendActionsForControlEvents(linkui::ControlEventTouchUpInside);
        env.advanceBy(linkui::ViewController::kTransitionDurationMs);
        auto browser =
            std::dynamic_pointer_cast<linkservices::SafariViewController>(vc->presentedViewController());
        ASSERT_NE(browser, nullptr);
        // The browser must be presented by the ad's screen, not by the publisher's root beneath
        // it.
        EXPECT_EQ(browser->presentingViewController(), vc);
        EXPECT_EQ(browser->url(), url);
        EXPECT_TRUE(linkui::isEffectivelyVisible(browser->webView()));
        EXPECT_EQ(pages->requestedURLs().back(), url);

        // Done dismisses the browser; after one transition the ad's screen presents nothing and
        // the ad is still showing.
        linkui::tap(browser->doneButton());
        env.advanceBy(linkui::ViewController::kTransitionDurationMs);
        EXPECT_EQ(vc->presentedViewController(), nullptr);
        EXPECT_TRUE(c->isShowing());
      }
      // Across both taps nothing went to the system URL opener.
      EXPECT_TRUE(opener->openedURLs().empty());
      c->destroy();
      // Waiting out the dismissal leaves the root free before the next case shows another ad.
      env.advanceBy(linkui::ViewController::kTransitionDurationMs);
    }
  }
}

TEST_F(FullScreenComplianceLinkTest, TheSheetsLinksOpenOverTheSheetAndLeaveWithTheAd) {
  for (bool reward : {true, false}) {
    SCOPED_TRACE(reward ? "reward video" : "interstitial");
    auto c = showAd(reward);
    auto vc = std::dynamic_pointer_cast<KavrelFullScreenViewController>(c->presentedViewForTesting());
    ASSERT_NE(vc, nullptr);
    // Opens the detail sheet directly with app info from a freshly built copy of the same ad.
    c->presentComplianceDetailWithAppInfo(linkedFullScreenAd(reward)->appInfo());
    env.advanceBy(linkui::ViewController::kTransitionDurationMs);
    auto sheet =
        std::dynamic_pointer_cast<KavrelComplianceDetailViewController>(vc->presentedViewController());
    ASSERT_NE(sheet, nullptr);

    const std::pair<std::shared_ptr<linkui::Button>, const char*> links[] = {
        {sheet->privacyButton(), kLinkPrivacy}, {sheet->permissionButton(), kLinkPermission}};
    for (const auto& [button, url] : links) {
      ASSERT_NE(button, nullptr);
      button->sendActionsForControlEvents(linkui::ControlEventTouchUpInside);
      env.advanceBy(linkui::ViewController::kTransitionDurationMs);
      auto browser =
          std::dynamic_pointer_cast<linkservices::SafariViewController>(sheet->presentedViewController());
      ASSERT_NE(browser, nullptr);
      // The sheet's links are presented by the sheet itself, since the ad's screen is already
      // presenting the sheet.
      EXPECT_EQ(browser->presentingViewController(), sheet);
      EXPECT_EQ(browser->url(), url);
      EXPECT_TRUE(linkui::isEffectivelyVisible(browser->webView()));
      linkui::tap(browser->doneButton());
      env.advanceBy(linkui::ViewController::kTransitionDurationMs);
      EXPECT_EQ(sheet->presentedViewController(), nullptr);
    }
    EXPECT_TRUE(opener->openedURLs().empty());

    // A page left open over the sheet goes with the ad.
    sheet->privacyButton()->sendActionsForControlEvents(linkui::ControlEventTouchUpInside);
    env.advanceBy(linkui::ViewController::kTransitionDurationMs);
    auto browser = sheet->presentedViewController();
    ASSERT_NE(browser, nullptr);
    c->destroy();
    env.advanceBy(linkui::ViewController::kTransitionDurationMs);
    // After destroy the root presents nothing, the browser has lost its presenter, and neither the
    // browser's nor the ad's view is in a window.
    EXPECT_EQ(screen.root->presentedViewController(), nullptr);
    EXPECT_EQ(browser->presentingViewController(), nullptr);
    // viewIfLoaded is used so the check never loads a view just to inspect it.
    EXPECT_FALSE(browser->viewIfLoaded() && browser->viewIfLoaded()->window());
    EXPECT_FALSE(vc->viewIfLoaded() && vc->viewIfLoaded()->window());
  }
}

}  // namespace

/*
 * Checks that closing or destroying a full-screen ad also takes away whatever is stacked over its
 * screen, and returns the publisher's root to its window. The stacked screens are a landing page,
 * a store product sheet, and a compliance sheet tapped twice either during or after its slide-in.
 * The fixture scripts the landing page's load and the store backend, and showAd builds a fresh
 * window for every case. stack brings the chosen screen up as a click or tap would, and the test
 * first checks the type of what the ad's screen presents. The test then runs every combination of
 * format, stacked screen and close or destroy. It expects one closed callback only on close.
 */
#include <KavrelAdSDK/KavrelRewardVideoAd.h>
#include <gtest/gtest.h>

#include "Ads/Controller/ControllerTestSupport.h"
#include "Ads/FullScreen/FullScreenTestSupport.h"
#include "Platform/Services/StoreProductViewController.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "Platform/Web/ScriptedWebPageLoader.h"
#include "Sources/Ads/FullScreen/KavrelFullScreenAdController.h"
#include "Sources/Ads/FullScreen/KavrelFullScreenViewController.h"
#include "Sources/Click/KavrelAppStoreHandler.h"
#include "Sources/Click/KavrelClickContext.h"
#include "Sources/Click/KavrelLandingPageViewController.h"
#include "Sources/Click/KavrelWebViewHandler.h"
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

namespace ui = kavrel::platform::ui;
using namespace kavrel::test::controller;

namespace {

// Scripted in SetUp to answer with a small page, so the landing page loads without a network.
constexpr const char* kStackedLanding = "https://landing.example/stacked";

using StackedController = kavrel::test::fullscreen::FormatController;

// Counts closed callbacks; showAd resets the count so it reflects only the close under test.
struct ClosedCounter : KavrelRewardVideoAdListener {
  void onAdClosed() override { ++closed; }
  int closed = 0;
};

std::shared_ptr<const KavrelAdResponseData> stackedAd(bool reward) {
  return kavrel::test::fullscreen::imageAd(
      reward, "ad-s",
      KavrelAppInfo::infoWithAppName("Kavrel Run", "Kavrel Studio", "3.2.1",
                                     "https://advertiser.test/privacy", "https://advertiser.test/permission",
                                     ""),
      false);
}

// What ends up over the ad's screen before it closes.
enum class Over { LandingPage, StoreSheet, SheetTappedTwiceDuringSlide, SheetTappedTwiceAfterSlide };

// Readable case names for SCOPED_TRACE.
const char* nameOf(Over over) {
  switch (over) {
    case Over::LandingPage:
      return "landing page";
    case Over::StoreSheet:
      return "store sheet";
    case Over::SheetTappedTwiceDuringSlide:
      return "sheet tapped twice during its slide";
    case Over::SheetTappedTwiceAfterSlide:
      return "sheet tapped twice after its slide";
  }
  // Reached only for values outside the four enumerators.
  return "";
}

// Both formats through the real view controller and the default presentation on a visible window, with
// a scripted web page loader and store so the click's screens come up as they would on a device.
class FullScreenStackedScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kavrel::test::fullscreen::useRealScreens();
    pages->setAnswer(kStackedLanding, kavrel::platform::web::ScriptedWebPageLoader::Answer::page("<p>x</p>"));
    kavrel::platform::web::setWebPageLoader(pages);
    // Store product requests are answered by the scripted backend.
    kavrel::platform::services::setStoreProductBackend(store);
    KavrelSdkInternal::setStateForTesting(*KavrelSdk::sharedInstance(), KavrelSdkStateInitialized,
                                          KavrelSdkConfig::builderWithAppId("app", "key")->build());
  }
  void TearDown() override { KavrelTemplateStrategyFactory::reset(); }

  std::shared_ptr<StackedController> showAd(bool reward) {
    env.advanceBy(5000);                  // out of the slot's request-rate window of the ad before
    screen = kavrel::test::TestScreen();  // each case on a window of its own
    auto c = std::make_shared<StackedController>(reward, &loader);
    c->setListener(listener);
    c->load();
    loader.requests.back().success({stackedAd(reward)});
    env.runUntilIdle();
    c->showFromViewController(screen.root);
    env.advanceBy(ui::ViewController::kTransitionDurationMs);
    screen.window->layoutIfNeeded();
    listener->closed = 0;
    return c;
  }

  void tapVersion(const std::shared_ptr<KavrelFullScreenViewController>& vc) {
    auto engine = vc->templateEngine();
    auto row = std::dynamic_pointer_cast<KavrelComplianceInfoView>(engine->components()->complianceInfoView);
    // A failed ASSERT here ends only this helper, so the caller's later check on the top screen
    // still fails the case.
    ASSERT_NE(row, nullptr);
    row->buttonForElementType(KavrelComplianceElementVersion)
        ->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
  }

  // Brings `over` up over the ad's screen as a click or a tap on the ad would.
  void stack(Over over, const std::shared_ptr<KavrelFullScreenViewController>& vc) {
    // Click context for the same ad id as the shown ad and the test slot id.
    auto context = KavrelClickContext::builder()->withAdId("ad-s")->withSlotId(kSlotId)->build();
    switch (over) {
      case Over::LandingPage:
        // Neither handler is given a screen; each case expects the stacked screen to come up over
        // the ad's screen all the same.
        ASSERT_TRUE(KavrelWebViewHandler::presentLandingPage(kStackedLanding, context, [](auto&) {}));
        break;
      case Over::StoreSheet:
        ASSERT_TRUE(KavrelAppStoreHandler::presentStoreProduct("42", context, [](auto&) {}));
        // Running until idle lets the scripted store answer before the sheet's transition is
        // timed.
        env.runUntilIdle();
        break;
      case Over::SheetTappedTwiceDuringSlide:
        // The second tap lands while the first sheet is still sliding in; the ad's screen is then
        // checked to present a compliance sheet on top.
        tapVersion(vc);
        tapVersion(vc);
        break;
      case Over::SheetTappedTwiceAfterSlide:
        tapVersion(vc);
        // Here the second tap comes once the first sheet has fully arrived.
        env.advanceBy(ui::ViewController::kTransitionDurationMs);
        tapVersion(vc);
        break;
    }
    // One more transition lets the last presentation settle.
    env.advanceBy(ui::ViewController::kTransitionDurationMs);
  }

  static bool onScreen(const std::shared_ptr<ui::ViewController>& vc) {
    return vc->presentingViewController() != nullptr || (vc->viewIfLoaded() && vc->viewIfLoaded()->window());
  }

  kavrel::test::TestEnvironment env;
  kavrel::test::TestScreen screen;
  FakeLoader loader;
  std::shared_ptr<ClosedCounter> listener = std::make_shared<ClosedCounter>();
  std::shared_ptr<kavrel::platform::web::ScriptedWebPageLoader> pages =
      std::make_shared<kavrel::platform::web::ScriptedWebPageLoader>();
  std::shared_ptr<kavrel::platform::services::ScriptedStoreProductBackend> store =
      std::make_shared<kavrel::platform::services::ScriptedStoreProductBackend>();
};

TEST_F(FullScreenStackedScreensTest, ClosingOrDestroyingTakesTheAdAndEverythingOverItAway) {
  for (bool reward : {true, false}) {
    for (Over over : {Over::LandingPage, Over::StoreSheet, Over::SheetTappedTwiceDuringSlide,
                      Over::SheetTappedTwiceAfterSlide}) {
      for (bool destroy : {false, true}) {
        SCOPED_TRACE(std::string(reward ? "reward video, " : "interstitial, ") + nameOf(over) +
                     (destroy ? ", destroy" : ", close"));
        auto c = showAd(reward);
        auto vc = std::dynamic_pointer_cast<KavrelFullScreenViewController>(c->presentedViewForTesting());
        ASSERT_NE(vc, nullptr);
        // The ad's screen must sit directly on the publisher's root before anything is stacked.
        ASSERT_EQ(screen.root->presentedViewController(), vc);
        stack(over, vc);
        // The screen the ad's screen presents, which close or destroy must remove.
        auto top = vc->presentedViewController();
        ASSERT_NE(top, nullptr);
        switch (over) {
          case Over::LandingPage:
            ASSERT_NE(std::dynamic_pointer_cast<KavrelLandingPageViewController>(top), nullptr);
            break;
          case Over::StoreSheet:
            ASSERT_NE(std::dynamic_pointer_cast<kavrel::platform::services::StoreProductViewController>(top),
                      nullptr);
            break;
          default:
            ASSERT_NE(std::dynamic_pointer_cast<KavrelComplianceDetailViewController>(top), nullptr);
        }
        ASSERT_TRUE(onScreen(top));

        if (destroy) {
          c->destroy();
        } else {
          c->closePresentedAd();
        }
        // Three transition lengths and an idle run give every stacked dismissal time to finish.
        env.advanceBy(ui::ViewController::kTransitionDurationMs * 3);
        env.runUntilIdle();
        EXPECT_FALSE(onScreen(top));
        EXPECT_FALSE(onScreen(vc));
        EXPECT_EQ(screen.root->presentedViewController(), nullptr);
        // The publisher's screen is back, even from under two full screens.
        EXPECT_EQ(screen.root->view()->window(), screen.window);
        // Destroy reports nothing to the listener; close reports closed exactly once even with a
        // screen over the ad.
        EXPECT_EQ(listener->closed, destroy ? 0 : 1);
      }
    }
  }
}

}  // namespace

/*
 * Checks how the compliance row of a full-screen ad reacts to each element in both formats, and
 * that the detail sheet goes away with the ad. App name, version and developer open the detail
 * sheet over the ad's screen. Privacy and permission go to the compliance link opener, with the
 * ad's screen as the origin. The link opener is replaced by a handler that records each URL and
 * origin. Remote config supplies the publisher's terms link, which the sheet's terms button is
 * expected to use. A second test closes or destroys the ad while the sheet is up, then checks that
 * later compliance calls on the closed controller reach nothing.
 */
#include <KavrelAdSDK/KavrelRewardVideoAd.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Ads/Controller/ControllerTestSupport.h"
#include "Ads/FullScreen/FullScreenTestSupport.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/TestSupport.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "Sources/Ads/FullScreen/KavrelFullScreenAdController.h"
#include "Sources/Ads/FullScreen/KavrelFullScreenViewController.h"
#include "Sources/Model/KavrelAdConfig.h"
#include "Sources/Model/KavrelAdResponseParts.h"
#include "Sources/Model/KavrelAppInfo.h"
#include "Sources/Template/KavrelComplianceDetailViewController.h"
#include "Sources/Template/KavrelComplianceInfoView.h"
#include "Sources/Template/KavrelComplianceLinkOpener.h"
#include "Sources/Template/KavrelTemplateComponents.h"
#include "Sources/Template/KavrelTemplateEngine.h"
#include "Sources/Template/KavrelTemplateStrategyFactory.h"
#include "Sources/Template/Strategies/KavrelBuiltInTemplateStrategies.h"
#include "Template/TemplateTestSupport.h"

namespace ui = kavrel::platform::ui;
using namespace kavrel::test::controller;

namespace {

// The advertiser's links come from the ad's app info; the terms link comes only from remote
// config.
constexpr const char* kPrivacy = "https://advertiser.test/privacy";
constexpr const char* kPermission = "https://advertiser.test/permission";
constexpr const char* kTerms = "https://publisher.test/terms";

using Controller = kavrel::test::fullscreen::FormatController;

// Turns listener callbacks into log strings so tests compare whole sequences; a show failure
// carries the error's message.
struct ComplianceListener : KavrelRewardVideoAdListener {
  explicit ComplianceListener(Log* log) : log(log) {}
  void onAdShow() override { log->push_back("show"); }
  void onAdClosed() override { log->push_back("closed"); }
  void onAdShowFailed(const std::shared_ptr<const KavrelError>& e) override {
    log->push_back("showFailed " + e->message());
  }
  // Points at the fixture's log, which is declared before the listener.
  Log* log;
};

// An image ad (no video to fetch) with the advertiser's compliance information; the end card follows
// the video's completion in both formats.
std::shared_ptr<const KavrelAdResponseData> compliantAd(bool reward) {
  return kavrel::test::fullscreen::imageAd(
      reward, "ad-c",
      KavrelAppInfo::infoWithAppName("Kavrel Run", "Kavrel Studio", "3.2.1", kPrivacy, kPermission,
                                     "京ICP备00000000号"),
      true);
}

// Both formats through the real view controller, its templates and the default presentation, on a
// visible window; the link opener records where it was asked to open from.
class FullScreenComplianceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kavrel::test::fullscreen::useRealScreens();
    // Every open request is recorded with its URL and the screen it came from, and the handler
    // returns true to report success without opening anything.
    KavrelComplianceLinkOpener::setOpenHandlerForTesting(
        [this](const std::string& url, const std::shared_ptr<ui::ViewController>& from) {
          opened.push_back({url, from});
          return true;
        });
    // A publisher privacy URL is set too, yet the row's privacy element is still expected to open
    // the advertiser's kPrivacy; only the sheet's terms link takes the remote kTerms.
    KavrelRemoteConfigManager::sharedInstance()->applyConfigDictionaryForTesting(
        {{"privacy_url", "https://publisher.test/privacy"}, {"terms_url", kTerms}});
    KavrelSdkInternal::setStateForTesting(*KavrelSdk::sharedInstance(), KavrelSdkStateInitialized,
                                          KavrelSdkConfig::builderWithAppId("app", "key")->build());
  }
  void TearDown() override {
    // Clears the recording handler, which captures this fixture, before the fixture goes away.
    KavrelComplianceLinkOpener::setOpenHandlerForTesting(nullptr);
    KavrelTemplateStrategyFactory::reset();
  }

  // A format's ad presented from the window's root and settled on screen.
  std::shared_ptr<Controller> showAd(bool reward) {
    env.advanceBy(5000);  // out of the slot's request-rate window of the ad before
    auto c = std::make_shared<Controller>(reward, &loader);
    c->setListener(listener);
    c->load();
    loader.requests.back().success({compliantAd(reward)});
    env.runUntilIdle();
    c->showFromViewController(screen.root);
    env.advanceBy(ui::ViewController::kTransitionDurationMs);
    screen.window->layoutIfNeeded();
    // The log is cleared after showing so each test sees only the callbacks its own actions cause.
    log.clear();
    return c;
  }
  static std::shared_ptr<KavrelFullScreenViewController> adScreen(const std::shared_ptr<Controller>& c) {
    return std::dynamic_pointer_cast<KavrelFullScreenViewController>(c->presentedViewForTesting());
  }
  static std::shared_ptr<KavrelComplianceInfoView> row(
      const std::shared_ptr<KavrelFullScreenViewController>& vc) {
    // Yields null when there is no screen or no engine, so the caller's ASSERT reports it instead
    // of crashing.
    auto engine = vc ? vc->templateEngine() : nullptr;
    return engine
               ? std::dynamic_pointer_cast<KavrelComplianceInfoView>(engine->components()->complianceInfoView)
               : nullptr;
  }
  // The sheet the ad's screen presents, once its presentation finished.
  std::shared_ptr<KavrelComplianceDetailViewController> sheetOver(
      const std::shared_ptr<KavrelFullScreenViewController>& vc) {
    // Waits one transition so a sheet being presented has arrived before it is read.
    env.advanceBy(ui::ViewController::kTransitionDurationMs);
    return std::dynamic_pointer_cast<KavrelComplianceDetailViewController>(vc->presentedViewController());
  }
  // A screen counts as on screen while anything still presents it or its loaded view sits in a
  // window; it is gone only when both are false.
  static bool onScreen(const std::shared_ptr<ui::ViewController>& vc) {
    return vc->presentingViewController() != nullptr || (vc->viewIfLoaded() && vc->viewIfLoaded()->window());
  }

  struct Opened {
    std::string url;
    std::shared_ptr<ui::ViewController> from;
  };

  kavrel::test::TestEnvironment env;
  kavrel::test::TestScreen screen;
  FakeLoader loader;
  Log log;
  std::shared_ptr<ComplianceListener> listener = std::make_shared<ComplianceListener>(&log);
  std::vector<Opened> opened;
};

TEST_F(FullScreenComplianceTest, EveryElementOpensItsLinkOrTheSheetFromTheAdsScreen) {
  const struct {
    const char* element;
    const char* link;  // null: the sheet
  } elements[] = {
      {KavrelComplianceElementAppName, nullptr},        {KavrelComplianceElementVersion, nullptr},
      {KavrelComplianceElementDeveloper, nullptr},      {KavrelComplianceElementPrivacy, kPrivacy},
      {KavrelComplianceElementPermission, kPermission},
  };
  for (bool reward : {true, false}) {
    for (bool endCard : {false, true}) {
      SCOPED_TRACE(std::string(reward ? "reward video" : "interstitial") + (endCard ? ", end card" : ""));
      auto c = showAd(reward);
      if (endCard) c->handleVideoCompleted();
      auto vc = adScreen(c);
      ASSERT_NE(vc, nullptr);
      ASSERT_TRUE(onScreen(vc));
      // The engine's ad type names the end card after completion, otherwise the format.
      EXPECT_EQ(vc->templateEngine()->adType(),
                endCard ? "endcard" : (reward ? "reward_video" : "interstitial"));
      auto compliance = row(vc);
      ASSERT_NE(compliance, nullptr);
      EXPECT_FALSE(compliance->isHidden());

      for (const auto& e : elements) {
        SCOPED_TRACE(e.element);
        // Clearing per element lets the size checks count only this tap's requests.
        opened.clear();
        auto button = compliance->buttonForElementType(e.element);
        ASSERT_NE(button, nullptr);
        button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        // Time is advanced even for link elements, so a sheet that arrived late would still be
        // seen and fail the null check.
        auto sheet = sheetOver(vc);
        if (e.link) {
          ASSERT_EQ(opened.size(), 1u);
          EXPECT_EQ(opened[0].url, e.link);
          EXPECT_EQ(opened[0].from, vc);
          EXPECT_EQ(sheet, nullptr);
          continue;
        }
        EXPECT_TRUE(opened.empty());
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->presentingViewController(), vc);
        EXPECT_TRUE(ui::isEffectivelyVisible(sheet->view()));
        EXPECT_EQ(sheet->appInfo()->appName(), "Kavrel Run");
        // Rows are expected in exactly this order, with these labels.
        EXPECT_EQ(sheet->visibleRowLabels(), (std::vector<std::string>{"应用名称", "开发者", "版本", "ICP"}));
        // The sheet's links open over the sheet, which the ad's screen is busy presenting; its terms link
        // is the remote one.
        ASSERT_NE(sheet->termsButton(), nullptr);
        // The terms request must originate from the sheet, the topmost screen.
        sheet->termsButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].url, kTerms);
        EXPECT_EQ(opened[0].from, sheet);
        // Dismissing without animation and running until idle leaves the ad's screen presenting
        // nothing before the next element is tapped.
        sheet->dismissViewControllerAnimated(false);
        env.runUntilIdle();
      }
      // After all five elements the ad is still showing.
      EXPECT_TRUE(c->isShowing());
      c->destroy();
      env.advanceBy(ui::ViewController::kTransitionDurationMs);
      EXPECT_FALSE(onScreen(vc));
    }
  }
}

TEST_F(FullScreenComplianceTest, TheSheetLeavesWithTheAdOnCloseAndOnDestroy) {
  for (bool reward : {true, false}) {
    for (bool destroy : {false, true}) {
      SCOPED_TRACE(std::string(reward ? "reward video" : "interstitial") +
                   (destroy ? ", destroy" : ", close"));
      auto c = showAd(reward);
      auto vc = adScreen(c);
      ASSERT_NE(vc, nullptr);
      // The version element opens the detail sheet.
      row(vc)
          ->buttonForElementType(KavrelComplianceElementVersion)
          ->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
      auto sheet = sheetOver(vc);
      ASSERT_NE(sheet, nullptr);
      ASSERT_TRUE(onScreen(sheet));

      if (destroy) {
        c->destroy();
      } else {
        c->closePresentedAd();
      }
      // Two transition lengths give both the sheet and the ad's screen time to leave.
      env.advanceBy(ui::ViewController::kTransitionDurationMs * 2);
      EXPECT_FALSE(onScreen(sheet));
      EXPECT_FALSE(onScreen(vc));
      EXPECT_EQ(screen.root->presentedViewController(), nullptr);
      // Only close reports closed; destroy reports nothing, and the show callback was cleared by
      // showAd.
      EXPECT_EQ(log, destroy ? Log{} : Log{"closed"});
      log.clear();

      // The row of a closed ad reaches nothing.
      opened.clear();
      // Both compliance entry points are driven on the closed controller; neither may open a link
      // or present anything from the root.
      c->handleComplianceInfoClick(sheet->appInfo(), KavrelComplianceElementPrivacy);
      c->presentComplianceDetailWithAppInfo(sheet->appInfo());
      env.advanceBy(ui::ViewController::kTransitionDurationMs);
      EXPECT_TRUE(opened.empty());
      EXPECT_EQ(screen.root->presentedViewController(), nullptr);
    }
  }
}

}  // namespace

/*
 * Checks that the compliance detail sheet, opened by tapping the version element of a splash's
 * compliance row, is dismissed when the splash is destroyed. The version element is tapped twice,
 * either while the first sheet is still sliding in or after it has arrived. The fixture forces
 * every view to count as visible and marks the SDK initialized. show() builds a fresh strategy and
 * controller, loads and shows the ad, and must run before tapVersion().
 */
#include <gtest/gtest.h>

#include "Ads/SplashBanner/SplashTestSupport.h"
#include "Platform/Services/MotionManager.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "Sources/Ads/SplashBanner/KavrelSplashShakeRuntime.h"
#include "Sources/Ads/SplashBanner/KavrelSplashStrategy.h"
#include "Sources/Model/KavrelAdConfig.h"
#include "Sources/Model/KavrelAdResponseParts.h"
#include "Sources/Model/KavrelAppInfo.h"
#include "Sources/Template/KavrelComplianceDetailViewController.h"
#include "Sources/Template/KavrelComplianceInfoView.h"
#include "Sources/Template/KavrelTemplateComponents.h"
#include "Sources/Template/KavrelTemplateEngine.h"
#include "Sources/Template/KavrelTemplateStrategyFactory.h"
#include "Sources/Template/Strategies/KavrelBuiltInTemplateStrategies.h"
#include "Sources/Tracking/KavrelExposureDetector.h"
#include "Template/TemplateTestSupport.h"

namespace {

using namespace kavrel::test::controller;
namespace ui = kavrel::platform::ui;

// A portrait 30010 splash of 5000 ms with shake off and no image URL; its app info is what fills
// the compliance row tapped below.
std::shared_ptr<const KavrelAdResponseData> splashAdWithAppInfo() {
  KavrelAdResponseData::Fields fields;
  KavrelAdResponseBaseInfo::Fields base;
  base.adId = "splash-c";
  base.requestId = "req-c";
  base.adType = 1;
  fields.baseInfo = KavrelAdResponseBaseInfo::create(base);
  KavrelAdResponseMaterial::Fields material;
  material.creativeType = 1;
  fields.material = KavrelAdResponseMaterial::create(material);
  fields.templateInfo = KavrelAdResponseTemplateInfo::create("30010", std::nullopt);
  fields.adConfig = KavrelAdConfig::builder()->withSplashDurationMs(5000)->withShakeEnabled(false)->build();
  fields.appInfo = KavrelAppInfo::infoWithAppName("Kavrel Run", "Kavrel Studio", "3.2.1",
                                                  "https://advertiser.test/privacy",
                                                  "https://advertiser.test/permission", "");
  return KavrelAdResponseData::create(fields);
}

struct SplashComplianceSheetTest : ::testing::Test {
  kavrel::test::TestEnvironment env;
  kavrel::test::TestScreen screen;
  std::shared_ptr<ui::View> container = ui::View::create({0, 0, 390, 844});
  std::shared_ptr<KavrelSplashStrategy> strategy;
  FakeLoader loader;
  Log log;
  std::shared_ptr<SplashListener> listener = std::make_shared<SplashListener>(&log);
  std::shared_ptr<TestSplashController> controller;

  // No motion or shake hooks are installed here, because the ad has shake disabled.
  void SetUp() override {
    KavrelBuiltInTemplateStrategies::registerAll();
    KavrelExposureDetector::setVisibilityEvaluatorForTesting([](const auto&, double) { return true; });
    KavrelSdkInternal::setStateForTesting(*KavrelSdk::sharedInstance(), KavrelSdkStateInitialized,
                                          KavrelSdkConfig::builderWithAppId("app", "key")->build());
    screen.root->view()->addSubview(container);
  }
  // Restores the visibility hook and clears the template registrations made in SetUp.
  void TearDown() override {
    KavrelExposureDetector::setVisibilityEvaluatorForTesting(nullptr);
    KavrelTemplateStrategyFactory::reset();
  }
  void show() {
    env.advanceBy(5000);  // out of the slot's request-rate window of the ad before
    // A new strategy and controller for each call, since each loop iteration destroys the previous
    // controller.
    strategy = KavrelSplashStrategy::create();
    controller = std::make_shared<TestSplashController>(&loader, strategy);
    controller->setSplashListener(listener);
    controller->load();
    loader.requests.back().success({splashAdWithAppInfo()});
    env.runUntilIdle();
    controller->showInContainer(container, nullptr);
    screen.window->layoutIfNeeded();
    env.runUntilIdle();
  }
  // A failed ASSERT here ends only this helper; the caller goes on and then fails on the sheet
  // assertion.
  void tapVersion() {
    auto row = std::dynamic_pointer_cast<KavrelComplianceInfoView>(
        strategy->templateEngine()->components()->complianceInfoView);
    ASSERT_NE(row, nullptr);
    ASSERT_FALSE(row->isHidden());
    // Sends touch-up-inside straight to the version button, bypassing hit-testing.
    row->buttonForElementType(KavrelComplianceElementVersion)
        ->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
  }
};

// A double tap asks for the sheet twice; the platform shows only the first, and that one must leave with
// the splash.
TEST_F(SplashComplianceSheetTest, TheSheetThatShowsLeavesWithTheSplashAfterADoubleTap) {
  // false sends the second tap while the first sheet's present transition is running; true sends
  // it after the transition has ended.
  for (bool afterSlide : {false, true}) {
    SCOPED_TRACE(afterSlide ? "second tap after the slide" : "second tap during the slide");
    show();
    tapVersion();
    if (afterSlide) env.advanceBy(ui::ViewController::kTransitionDurationMs);
    tapVersion();
    // Lets the outstanding presentation finish before root's presented controller is read.
    env.advanceBy(ui::ViewController::kTransitionDurationMs);
    // The cast gives null unless root is presenting the compliance detail sheet, so the assertion
    // below also checks the sheet's type.
    auto sheet = std::dynamic_pointer_cast<KavrelComplianceDetailViewController>(
        screen.root->presentedViewController());
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->presentingViewController(), nullptr);

    controller->destroy();
    // Allows two transition lengths for the dismissal before the sheet's detachment is checked.
    env.advanceBy(ui::ViewController::kTransitionDurationMs * 2);
    env.runUntilIdle();
    // The sheet must be detached, have its view out of every window, and leave root presenting
    // nothing, so the next iteration starts from a clean screen.
    EXPECT_EQ(sheet->presentingViewController(), nullptr);
    EXPECT_EQ(sheet->viewIfLoaded()->window(), nullptr);
    EXPECT_EQ(screen.root->presentedViewController(), nullptr);
  }
}

}  // namespace

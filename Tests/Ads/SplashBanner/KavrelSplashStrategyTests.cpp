#include <gtest/gtest.h>

#include "Ads/SplashBanner/SplashTestSupport.h"
#include "Platform/Services/MotionManager.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TestSupport.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "Sources/Ads/SplashBanner/KavrelSplashShakeRuntime.h"
#include "Sources/Ads/SplashBanner/KavrelSplashStrategy.h"
#include "Sources/Core/Errors/KavrelException.h"
#include "Sources/Media/KavrelAVVideoPlayer.h"
#include "Sources/Media/KavrelVideoPlayerView.h"
#include "Sources/Model/KavrelAdConfig.h"
#include "Sources/Model/KavrelAdResponseParts.h"
#include "Sources/Template/KavrelCountdownHelper.h"
#include "Sources/Template/KavrelTemplateComponents.h"
#include "Sources/Template/KavrelTemplateEngine.h"
#include "Sources/Template/KavrelTemplateInflateResult.h"
#include "Sources/Template/KavrelTemplateStrategyFactory.h"
#include "Sources/Template/Strategies/KavrelBuiltInTemplateStrategies.h"
#include "Sources/Tracking/KavrelExposureDetector.h"
#include "Template/TemplateTestSupport.h"

namespace {

using namespace kavrel::test::controller;
namespace ui = kavrel::platform::ui;
using kavrel::platform::services::ScriptedMotionManager;

struct AdSpec {
  std::string templateNumber;
  std::string orientation = "portrait";
  int64_t splashDurationMs = 5000;
  bool shake = true;
  bool video = false;
};

std::shared_ptr<const KavrelAdResponseData> splashAd(const AdSpec& spec) {
  KavrelAdResponseData::Fields fields;
  KavrelAdResponseBaseInfo::Fields base;
  base.adId = "splash-1";
  base.requestId = "req-1";
  base.adType = 1;
  fields.baseInfo = KavrelAdResponseBaseInfo::create(base);
  KavrelAdResponseMaterial::Fields material;
  material.creativeType = 1;
  material.imageUrl = "https://media.kavrel.example/s.jpg";
  if (spec.video) {
    material.creativeType = 3;
    material.videoUrl = "https://media.kavrel.example/v.mp4";
  }
  fields.material = KavrelAdResponseMaterial::create(material);
  fields.templateInfo = KavrelAdResponseTemplateInfo::create(spec.templateNumber, std::nullopt);
  fields.adConfig = KavrelAdConfig::builder()
                        ->withOrientation(spec.orientation)
                        ->withSplashDurationMs(spec.splashDurationMs)
                        ->withShakeEnabled(spec.shake)
                        ->build();
  return KavrelAdResponseData::create(fields);
}

// Records the display events of one show, as the controller's adapter would receive them.
struct RecordingDisplayCallback : KavrelSplashDisplayCallback {
  void onShow() override { log.push_back("show"); }
  void onAdClicked() override { log.push_back("clicked"); }
  void onAdSkipped() override { log.push_back("skipped"); }
  void onAdClosed() override { log.push_back("closed"); }
  void onCountdownTick(int64_t s) override { log.push_back("tick:" + std::to_string(s)); }
  void onCountdownFinish() override { log.push_back("finish"); }
  void onRenderSuccess() override {
    log.push_back("rendered");
    if (throwOnRenderSuccess) throw KavrelException("NSGenericException", "publisher code threw");
  }
  void onRenderFail(const std::shared_ptr<const KavrelError>& e) override {
    log.push_back("renderFail:" + std::to_string(e->code()) + " " + e->message());
  }
  bool throwOnRenderSuccess = false;
  Log log;
};

// A splash template that raises while being built.
struct ThrowingSplashTemplate : KavrelTemplateStrategy {
  std::shared_ptr<const KavrelTemplateInflateResult> inflateWithContext(const KavrelTemplateContext&,
                                                                        const std::string&,
                                                                        const std::string&) override {
    throw KavrelException("NSRangeException", "layout broke");
  }
  void bindInflateResult(const std::shared_ptr<const KavrelTemplateInflateResult>&,
                         const std::shared_ptr<const KavrelAdDataReading>&,
                         const std::shared_ptr<const KavrelTemplateConfig>&) override {}
  std::string adType() const override { return "splash"; }
  bool supportsVideo() const override { return true; }
  bool supportsCountdown() const override { return true; }
};

struct SplashStrategyTest : ::testing::Test {
  kavrel::test::TestEnvironment env;
  kavrel::test::TestScreen screen;
  std::shared_ptr<ScriptedMotionManager> motion = std::make_shared<ScriptedMotionManager>();
  std::shared_ptr<ui::View> container = ui::View::create({0, 0, 390, 844});
  std::shared_ptr<KavrelSplashStrategy> strategy = KavrelSplashStrategy::create();
  FakeLoader loader;
  Log log;
  std::shared_ptr<SplashListener> listener = std::make_shared<SplashListener>(&log);
  std::shared_ptr<TestSplashController> controller;

  void SetUp() override {
    KavrelBuiltInTemplateStrategies::registerAll();
    kavrel::platform::services::setMotionManagerFactory([this] { return motion; });
    KavrelSplashShakeRuntime::setDelegateForTesting(
        std::make_shared<KavrelSplashShakeFactoryDelegate>([] { return true; }));
    KavrelExposureDetector::setVisibilityEvaluatorForTesting([](const auto&, double) { return true; });
    KavrelSdkInternal::setStateForTesting(*KavrelSdk::sharedInstance(), KavrelSdkStateInitialized,
                                          KavrelSdkConfig::builderWithAppId("app", "key")->build());
    screen.root->view()->addSubview(container);
    controller = std::make_shared<TestSplashController>(&loader, strategy);
    controller->setSplashListener(listener);
  }
  void TearDown() override {
    KavrelExposureDetector::setVisibilityEvaluatorForTesting(nullptr);
    KavrelSplashShakeRuntime::setDelegateForTesting(nullptr);
    KavrelTemplateStrategyFactory::reset();
  }
  void show(const AdSpec& spec) {
    controller->load();
    loader.requests.back().success({splashAd(spec)});
    env.runUntilIdle();
    controller->showInContainer(container, nullptr);
    screen.window->layoutIfNeeded();
    env.runUntilIdle();
  }
  // A fresh strategy and controller for the next case of a table.
  void restart() {
    log.clear();
    strategy = KavrelSplashStrategy::create();
    controller = std::make_shared<TestSplashController>(&loader, strategy);
    controller->setSplashListener(listener);
  }
  const KavrelTemplateComponents& components() const { return *strategy->templateEngine()->components(); }
  std::string skipTitle() const {
    return std::static_pointer_cast<ui::Button>(components().closeButton)
        ->titleForState(ui::ControlStateNormal)
        .value_or("");
  }
};

// A splash left alone counts its seconds down and closes itself; the close ends the ad and empties the
// container. The portrait "30010" layout (also chosen for an empty template number) always counts 5 s and
// shows the seconds on its skip control.
TEST_F(SplashStrategyTest, CountdownRunsToTheCloseWhichEndsTheAd) {
  struct Case {
    AdSpec ad;
    Log expected;
  };
  const std::vector<Case> cases = {
      {{"30110", "landscape", 3000},
       {"loaded", "rendered", "countdown:3", "countdown:2", "show", "countdown:1", "closed"}},
      {{"", "portrait", 3000},
       {"loaded", "rendered", "countdown:5", "countdown:4", "show", "countdown:3", "countdown:2",
        "countdown:1", "closed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ad.templateNumber);
    restart();
    show(c.ad);
    ASSERT_NE(strategy->templateEngine(), nullptr);
    const bool portrait = c.ad.orientation == "portrait";
    EXPECT_EQ(strategy->templateEngine()->templateNumber(), portrait ? "30010" : "30110");
    if (portrait) {
      EXPECT_EQ(skipTitle(), "跳过 5");
    }
    env.advanceBy(10'000);
    EXPECT_EQ(log, c.expected);
    EXPECT_EQ(controller->state(), KavrelSplashAdControllerStateDestroyed);
    EXPECT_TRUE(container->subviews().empty());
    EXPECT_FALSE(strategy->hasDisplayCallback());
  }
}

// Skip and a tap on the ad end the splash in the turn they happen; a tap on the torn-down views does nothing.
TEST_F(SplashStrategyTest, SkipAndTapCloseTheAd) {
  struct Case {
    const char* name;
    std::shared_ptr<ui::View> KavrelTemplateComponents::*view;
    const char* event;
  };
  for (const auto& c : {Case{"skip", &KavrelTemplateComponents::closeButton, "skipped"},
                        Case{"tap", &KavrelTemplateComponents::coverImage, "clicked"}}) {
    SCOPED_TRACE(c.name);
    restart();
    show({"30010"});
    auto target = components().*c.view;
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(ui::tap(target), target);
    env.runUntilIdle();
    EXPECT_EQ(log, (Log{"loaded", "rendered", "countdown:5", c.event, "closed"}));
    EXPECT_EQ(controller->state(), KavrelSplashAdControllerStateDestroyed);
    ui::tap(target);
    env.advanceBy(6000);
    EXPECT_EQ(log.back(), "closed");
    EXPECT_EQ(log.size(), 5u);
  }
}

// A hard enough shake after the start delay clicks the ad through the shake session the strategy attached.
TEST_F(SplashStrategyTest, ShakeClicksTheAd) {
  show({"30010", "portrait", 5000, true});
  auto area = strategy->templateEngine()->extraViewForKey(KavrelTemplateExtraSplashShakeArea);
  ASSERT_NE(area, nullptr);
  EXPECT_FALSE(area->isHidden());
  EXPECT_NE(strategy->shakeSession(), KavrelSplashShakeRuntime::noOpSession());
  motion->deliverAfter(3100, {0, 0, 1});
  motion->deliverAfter(3200, {2, 0, 1});
  env.advanceBy(3300);
  EXPECT_EQ(log, (Log{"loaded", "rendered", "countdown:5", "countdown:4", "show", "countdown:3",
                      "countdown:2", "clicked", "closed"}));
  EXPECT_EQ(strategy->shakeSession(), KavrelSplashShakeRuntime::noOpSession());
}

// A video splash plays muted. When its video fails, a full-form splash falls back to the ad's own countdown;
// the portrait "30010" form counts its 5 s from the start whatever the video does.
TEST_F(SplashStrategyTest, VideoErrorFallsBackToTheCountdown) {
  struct Case {
    AdSpec ad;
    Log expected;
  };
  const std::vector<Case> cases = {
      {{"30110", "landscape", 3000, true, true},
       {"loaded", "rendered", "countdown:3", "countdown:2", "show", "countdown:1", "closed"}},
      {{"30010", "portrait", 3000, true, true},
       {"loaded", "rendered", "countdown:5", "countdown:4", "show", "countdown:3", "countdown:2",
        "countdown:1", "closed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ad.templateNumber);
    restart();
    show(c.ad);
    auto view = strategy->videoPlayerView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isMuted());
    auto player = std::dynamic_pointer_cast<KavrelAVVideoPlayer>(view->videoPlayer());
    ASSERT_NE(player, nullptr);
    // Only the first failure counts (the test host may already have refused the URL).
    player->simulateErrorForTestingWithCode(-1, std::string("unplayable"));
    env.runUntilIdle();
    EXPECT_TRUE(view->isHidden());
    env.advanceBy(10'000);
    EXPECT_EQ(log, c.expected);
  }
}

// Pausing holds the countdown and ignores shakes; resuming carries on where it stopped.
TEST_F(SplashStrategyTest, PauseHoldsCountdownAndShake) {
  show({"30010"});
  env.advanceBy(1000);
  controller->onPause();
  motion->deliverAfter(3100, {0, 0, 1});
  motion->deliverAfter(3200, {2, 0, 1});
  env.advanceBy(5000);
  EXPECT_EQ(log, (Log{"loaded", "rendered", "countdown:5", "countdown:4", "show"}));
  controller->onResume();
  env.advanceBy(10'000);
  // The resumed countdown repeats the second it stopped in.
  EXPECT_EQ(log, (Log{"loaded", "rendered", "countdown:5", "countdown:4", "show", "countdown:4",
                      "countdown:3", "countdown:2", "countdown:1", "closed"}));
}

// A render that raises reports the failure and stops what it had started: no countdown, shake or exposure
// acts afterwards and the display callback is dropped.
TEST_F(SplashStrategyTest, RenderFailureStopsWhatTheRenderStarted) {
  auto callback = std::make_shared<RecordingDisplayCallback>();
  callback->throwOnRenderSuccess = true;
  strategy->showInContainer(container, nullptr, std::string("load-1"), kSlotId, splashAd({"30010"}),
                            callback);
  ASSERT_EQ(callback->log.size(), 2u);
  EXPECT_EQ(callback->log[0], "rendered");
  EXPECT_EQ(callback->log[1].rfind("renderFail:30101 ", 0), 0u) << callback->log[1];
  EXPECT_NE(callback->log[1].find("publisher code threw"), std::string::npos) << callback->log[1];
  EXPECT_FALSE(strategy->countdownHelper()->isRunning());
  EXPECT_EQ(strategy->shakeSession(), KavrelSplashShakeRuntime::noOpSession());
  EXPECT_EQ(strategy->exposureDetector(), nullptr);
  EXPECT_FALSE(strategy->hasDisplayCallback());
  motion->deliverAfter(3100, {0, 0, 1});
  motion->deliverAfter(3200, {2, 0, 1});
  env.advanceBy(10'000);
  EXPECT_EQ(callback->log.size(), 2u);
  EXPECT_EQ(motion->isAccelerometerActive(), false);
}

// Through the controller: a template that raises while inflating gives onRenderFail only, and the object
// may load again.
TEST_F(SplashStrategyTest, TemplateThatRaisesFailsTheRenderOnly) {
  KavrelTemplateStrategyFactory::registerStrategy(std::make_shared<ThrowingSplashTemplate>(), "splash");
  show({"30010"});
  env.advanceBy(10'000);
  EXPECT_EQ(log, (Log{"loaded", "renderFail:30101"}));
  EXPECT_EQ(controller->state(), KavrelSplashAdControllerStateIdle);
  controller->load();
  EXPECT_EQ(loader.requests.size(), 2u);
}

// Destroying the ad on screen tears the show down at once: nothing further reaches the publisher.
TEST_F(SplashStrategyTest, DestroyTearsTheShowDown) {
  show({"30010"});
  controller->destroy();
  EXPECT_TRUE(container->subviews().empty());
  EXPECT_FALSE(strategy->countdownHelper()->isRunning());
  env.advanceBy(10'000);
  EXPECT_EQ(log, (Log{"loaded", "rendered", "countdown:5"}));
}

// The exposure must be reachable before the splash ends itself.
TEST(SplashStrategyExposureTest, DurationFitsInsideTheSplash) {
  struct Case {
    int64_t duration, splash, expected;
  };
  for (const auto& c : {Case{1000, 5000, 1000}, Case{5000, 3000, 2000}, Case{1500, 1000, 200},
                        Case{1000, 0, 1000}, Case{6000, -1, 4000}}) {
    EXPECT_EQ(KavrelSplashStrategy::exposureDurationMs(c.duration, c.splash), c.expected)
        << c.duration << " " << c.splash;
  }
}

}  // namespace

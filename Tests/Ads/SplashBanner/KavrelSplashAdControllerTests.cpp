/*
 * Tests the splash controller's load, show and teardown lifecycle and what it reports. FakeDisplay
 * records each call and keeps the display callback so tests can replay display events; loader
 * requests are answered by hand; SplashListener writes listener calls to the log. The monitor's
 * track handler copies events into events, from which showResults pulls the show outcomes. SetUp
 * marks the SDK initialised before building the controller. loadAd and showAd chain the steps:
 * load, answer the latest request, run until idle, then show.
 */
#include <KavrelAdSDK/KavrelAdMeta.h>
#include <KavrelAdSDK/KavrelSdkError.h>
#include <KavrelAdSDK/KavrelSplashAdListener.h>
#include <KavrelAdSDK/KavrelSplashAdSlot.h>
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "Ads/SplashBanner/SplashTestSupport.h"
#include "Platform/UI/View.h"
#include "Sources/Ads/SplashBanner/KavrelSplashAdController.h"
#include "Sources/Ads/SplashBanner/KavrelSplashDisplay.h"
#include "Support/LogCapture.h"

namespace {

using namespace kavrel::test::controller;
using nlohmann::json;
namespace ui = kavrel::platform::ui;

// Plays the splash display: remembers the callback of each show and records what the controller asked.
struct FakeDisplay : KavrelSplashDisplay {
  void showInContainer(const std::shared_ptr<ui::View>& container, const std::shared_ptr<ui::View>& brandView,
                       const std::optional<std::string>& loadId, const std::string& slotId,
                       const std::shared_ptr<const KavrelAdResponseData>& adData,
                       std::shared_ptr<KavrelSplashDisplayCallback> displayCallback) override {
    // The "+brand" suffix lets tests see whether a brand view reached the display.
    calls.push_back("show:" + loadId.value_or("") + (brandView ? "+brand" : ""));
    callback = std::move(displayCallback);
  }
  void onPause() override { calls.push_back("pause"); }
  void onResume() override { calls.push_back("resume"); }
  void onDestroy() override { calls.push_back("destroy"); }

  std::vector<std::string> calls;
  std::shared_ptr<KavrelSplashDisplayCallback> callback;
};

struct SplashControllerTest : ::testing::Test {
  kavrel::test::TestEnvironment env;
  FakeLoader loader;
  Log log;
  std::vector<std::pair<std::string, json>> events;
  std::shared_ptr<FakeDisplay> display = std::make_shared<FakeDisplay>();
  std::shared_ptr<SplashListener> listener = std::make_shared<SplashListener>(&log);
  std::shared_ptr<TestSplashController> controller;
  std::shared_ptr<ui::View> container = ui::View::create({0, 0, 390, 844});

  // The track hook is installed before the controller exists, so every event it reports is
  // captured.
  void SetUp() override {
    KavrelSdkMonitor::sharedMonitor()->setTrackHandlerForTesting(
        [this](const std::string& key, const json& params) {
          events.push_back({key, params});
        });
    KavrelSdkInternal::setStateForTesting(*KavrelSdk::sharedInstance(), KavrelSdkStateInitialized,
                                          KavrelSdkConfig::builderWithAppId("app", "key")->build());
    controller = std::make_shared<TestSplashController>(&loader, display);
    controller->setSplashListener(listener);
  }
  void loadAd() {
    controller->load();
    loader.requests.back().success({makeAd()});
    env.runUntilIdle();
  }
  void showAd() {
    loadAd();
    controller->showInContainer(container, nullptr);
    env.runUntilIdle();
  }
  // Each show result becomes "ok" when its success parameter is the string "true", and otherwise
  // its error code, which is empty when absent.
  std::vector<std::string> showResults() const {
    std::vector<std::string> out;
    for (const auto& [key, params] : events) {
      if (key == "ad_show_result")
        out.push_back(params.value("success", "") == "true" ? "ok" : params.value("error_code", ""));
    }
    return out;
  }
};

// The countdown of an image splash left alone: ticks, exposure, then the close that ends the ad.
TEST_F(SplashControllerTest, CountdownRunsToTheCloseWhichEndsTheAd) {
  showAd();
  ASSERT_EQ(display->calls, std::vector<std::string>{"show:" + *controller->loadId()});
  EXPECT_TRUE(controller->isShowing());
  auto cb = display->callback;
  // Each event in a main-queue turn of its own, as the display sends them; the tick to 0 shares its turn
  // with the close.
  for (const auto& event : std::vector<std::function<void()>>{
           [&] { cb->onRenderSuccess(); }, [&] { cb->onCountdownTick(5); }, [&] { cb->onShow(); },
           [&] { cb->onCountdownTick(4); }, [&] { cb->onShow(); }}) {
    event();
    env.runUntilIdle();
  }
  // Neither the tick to 0 nor the finish appears in the log; the repeated onShow is logged and
  // tracked once.
  cb->onCountdownTick(0);
  cb->onCountdownFinish();
  cb->onAdClosed();
  env.runUntilIdle();
  EXPECT_EQ(log, (Log{"loaded", "rendered", "countdown:5", "show", "countdown:4", "closed"}));
  EXPECT_EQ(showResults(), std::vector<std::string>{"ok"});
  EXPECT_FALSE(controller->isShowing());
  EXPECT_EQ(controller->state(), KavrelSplashAdControllerStateDestroyed);
  EXPECT_EQ(display->calls.back(), "destroy");

  // After the close, a load on the destroyed controller sends no request, and a late tick reaches
  // no listener, not even a newly set one.
  controller->load();
  controller->setSplashListener(std::make_shared<SplashListener>(&log));
  cb->onCountdownTick(3);  // a late event of the closed show
  env.runUntilIdle();
  EXPECT_EQ(loader.requests.size(), 1u);
  EXPECT_EQ(log.back(), "closed");
}

// The closing turn's click and close are delivered although the ad is DESTROYED by then, even when the
// publisher lets go of its listener before that turn.
TEST_F(SplashControllerTest, ClickAndSkipReachTheListenerBeforeTheClose) {
  for (const char* trigger : {"click", "skip"}) {
    log.clear();
    display = std::make_shared<FakeDisplay>();
    controller = std::make_shared<TestSplashController>(&loader, display);
    auto held = std::make_shared<SplashListener>(&log);
    controller->setSplashListener(held);
    loadAd();
    controller->showInContainer(container, ui::View::create());
    ASSERT_NE(display->callback, nullptr);
    if (std::string(trigger) == "click") {
      display->callback->onAdClicked();
    } else {
      display->callback->onAdSkipped();
    }
    display->callback->onAdClosed();
    // The publisher drops its listener before the turn runs, and the click or skip and the close
    // are still delivered.
    held.reset();
    env.runUntilIdle();
    EXPECT_EQ(log, (Log{"loaded", std::string(trigger) == "click" ? "clicked" : "skipped", "closed"}))
        << trigger;
    EXPECT_EQ(display->calls.front(), "show:" + *controller->loadId() + "+brand");
  }
}

// Showing before a load and during a load both fail with the same code and leave the load running.
// A missing container fails with another code and keeps the ad ready. A later show with a
// container succeeds at once.
TEST_F(SplashControllerTest, ShowPreconditionsReportShowFailures) {
  controller->showInContainer(container, nullptr);  // nothing loaded
  controller->load();
  controller->showInContainer(container, nullptr);  // still loading
  env.runUntilIdle();
  EXPECT_EQ(log, (Log{"showFailed:30001", "showFailed:30001"}));
  EXPECT_EQ(controller->state(), KavrelSplashAdControllerStateLoading);

  log.clear();
  loader.requests.back().success({makeAd()});
  controller->showInContainer(nullptr, nullptr);
  env.runUntilIdle();
  EXPECT_EQ(log, (Log{"loaded", "showFailed:30003"}));
  EXPECT_TRUE(controller->isReady()) << "a missing container leaves the ad loaded";
  controller->showInContainer(nullptr, nullptr);
  controller->showInContainer(container, nullptr);
  EXPECT_TRUE(controller->isShowing());
  // One show result per load id; the success of a load starts its bookkeeping afresh.
  EXPECT_EQ(showResults(), (std::vector<std::string>{"30001", "30003"}));
}

// A slot disabled remotely after the load fails the show, drops the loaded data and never calls
// the display.
TEST_F(SplashControllerTest, ShowOnARemotelyDisabledSlotDropsTheAd) {
  loadAd();
  KavrelRemoteConfigManager::sharedManager()->applyConfigDictionaryForTesting(
      json{{"ad_slots", json::array({{{"slot_id", kSlotId}, {"enabled", false}}})}});
  controller->showInContainer(container, nullptr);
  env.runUntilIdle();
  EXPECT_EQ(log, (Log{"loaded", "showFailed:20101"}));
  EXPECT_FALSE(controller->isReady());
  EXPECT_EQ(controller->loadedAdData(), nullptr);
  EXPECT_TRUE(display->calls.empty());
}

// A render failure is reported once; the failed show's later events reach nobody and the ad may load
// again.
TEST_F(SplashControllerTest, RenderFailureCutsTheShowOffAndAllowsANewLoad) {
  // After the render failure, the tick and the close reach no listener, the state goes back to
  // idle, and a new load issues a second request.
  showAd();
  auto cb = display->callback;
  cb->onRenderFail(KavrelSdkError::renderFailed("Splash template inflate failed"));
  cb->onCountdownTick(5);
  cb->onAdClosed();
  env.runUntilIdle();
  EXPECT_EQ(log, (Log{"loaded", "renderFail:30101"}));
  EXPECT_EQ(controller->state(), KavrelSplashAdControllerStateIdle);
  EXPECT_EQ(showResults(), std::vector<std::string>{"30101"});
  controller->load();
  EXPECT_EQ(loader.requests.size(), 2u);
}

// splash_timeout is used when positive; 0 and -1 fall back to 5000 ms. The failure fires exactly
// at the limit, one millisecond after the silent check.
TEST_F(SplashControllerTest, LoadTimeoutUsesSplashTimeoutAndTreatsZeroAsMissing) {
  struct Case {
    json remote;
    int64_t expectedMs;
  } cases[] = {{json{{"splash_timeout", 3000}}, 3000},
               {json{{"splash_timeout", 0}}, 5000},
               {json{{"splash_timeout", -1}}, 5000}};
  for (const auto& c : cases) {
    KavrelRemoteConfigManager::sharedManager()->applyConfigDictionaryForTesting(c.remote);
    auto fresh = std::make_shared<TestSplashController>(&loader, display);
    log.clear();
    fresh->setSplashListener(listener);
    fresh->load();
    env.advanceBy(c.expectedMs - 1);
    EXPECT_TRUE(log.empty()) << c.remote.dump();
    env.advanceBy(1);
    EXPECT_EQ(log, Log{"loadFailed:20402"}) << c.remote.dump();
  }
}

// Destroying a showing ad calls no listener, reports the show with -999 and destroys the display;
// a click after that is ignored. Destroying during a load reports the load with -999 at the
// "destroyed" stage.
TEST_F(SplashControllerTest, DestroyReportsTheInterruptedStepAndCallsNoListener) {
  showAd();
  controller->destroy();
  env.runUntilIdle();
  EXPECT_EQ(log, Log{"loaded"});
  EXPECT_EQ(showResults(), std::vector<std::string>{"-999"});
  EXPECT_EQ(display->calls.back(), "destroy");
  display->callback->onAdClicked();
  env.runUntilIdle();
  EXPECT_EQ(log, Log{"loaded"});

  auto loading = std::make_shared<TestSplashController>(&loader, display);
  loading->load();
  loading->destroy();
  bool reported = false;
  for (const auto& [key, params] : events) {
    reported = reported || (key == "ad_load_result" && params.value("error_code", "") == "-999" &&
                            params.value("stage", "") == "destroyed");
  }
  EXPECT_TRUE(reported);
}

// An ad that ended itself (a skip, say) before its impression is still a show without result when the
// publisher destroys it; once, and not when the impression came first.
TEST_F(SplashControllerTest, DestroyAfterTheAdClosedItselfReportsAShowThatNeverGotItsImpression) {
  for (const bool exposed : {false, true}) {
    SCOPED_TRACE(exposed ? "exposed first" : "closed before exposure");
    events.clear();
    display = std::make_shared<FakeDisplay>();
    controller = std::make_shared<TestSplashController>(&loader, display);
    controller->setSplashListener(listener);
    showAd();
    if (exposed) display->callback->onShow();
    display->callback->onAdSkipped();
    display->callback->onAdClosed();
    env.runUntilIdle();
    ASSERT_EQ(controller->state(), KavrelSplashAdControllerStateDestroyed);
    EXPECT_EQ(showResults(), exposed ? std::vector<std::string>{"ok"} : std::vector<std::string>{});
    // The second destroy adds no second report.
    controller->destroy();
    controller->destroy();
    env.runUntilIdle();
    EXPECT_EQ(showResults(), std::vector<std::string>{exposed ? "ok" : "-999"});
  }
}

// The second load while the first is running is ignored and logged with the state value.
TEST_F(SplashControllerTest, LoadLogsItsStartAndAnIgnoredSecondLoad) {
  kavrel::test::LogCapture logs;
  controller->load();
  ASSERT_TRUE(controller->loadId());
  controller->load();
  EXPECT_TRUE(
      logs.contains("load started: slotId=" + std::string(kSlotId) + ", loadId=" + *controller->loadId()));
  EXPECT_TRUE(logs.contains("load ignored: state=1, slotId=" + std::string(kSlotId)));
}

// The meta carries the ad id but no ecpm. Pause and resume are forwarded to the display even
// without a show.
TEST_F(SplashControllerTest, MetaHasNoEcpmAndPauseResumeReachTheDisplay) {
  loadAd();
  auto meta = controller->adMeta();
  EXPECT_EQ(meta->adId(), "ad-1");
  EXPECT_FALSE(meta->ecpm().has_value());
  controller->onPause();
  controller->onResume();
  EXPECT_EQ(display->calls, (std::vector<std::string>{"pause", "resume"}));
}

}  // namespace

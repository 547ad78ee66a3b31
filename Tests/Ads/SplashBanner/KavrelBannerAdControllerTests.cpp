#include <gtest/gtest.h>

#include "Ads/SplashBanner/BannerTestSupport.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/TestSupport.h"

namespace ui = kavrel::platform::ui;
using namespace kavrel::test::banner;
using kavrel::test::controller::kSlotId;

namespace {

std::shared_ptr<const KavrelBannerAdSlot> slotWith(bool autoRefresh, int64_t intervalSec) {
  return KavrelBannerAdSlot::builder()
      ->withSlotId(kSlotId)
      ->withAutoRefreshEnabled(autoRefresh)
      ->withRefreshIntervalSec(intervalSec)
      ->build();
}

TEST(BannerControllerTest, ViewHoldsTheAdBeforeOnAdLoadedAndExposureCountsOnlyOnceVisibleLongEnough) {
  BannerHarness h;
  EXPECT_EQ(h.ad->bannerView(), nullptr);
  h.ad->load();
  ASSERT_EQ(h.loader.requests.size(), 1u);
  std::shared_ptr<ui::View> viewAtLoaded;
  h.loader.requests[0].success({makeBannerAd()});
  viewAtLoaded = h.ad->bannerView();
  ASSERT_NE(viewAtLoaded, nullptr);
  EXPECT_FALSE(viewAtLoaded->subviews().empty());  // the content is in before the listener hears
  EXPECT_EQ(h.take(), Log{"loaded"});
  EXPECT_EQ(viewAtLoaded->frame().size, (ui::Size{640, 100}));
  EXPECT_EQ(h.controller->state(), KavrelBannerAdControllerStateLoaded);
  EXPECT_TRUE(h.ad->isReady());
  EXPECT_FALSE(h.ad->isShowing());

  // In a window but hidden from view: showing, no impression.
  h.visible = false;
  h.mount();
  EXPECT_TRUE(h.ad->isShowing());
  h.env.advanceBy(3000);
  EXPECT_EQ(h.take(), Log{});
  EXPECT_EQ(h.hits(impressionURL("ad-1")), 0u);

  h.visible = true;
  h.env.advanceBy(800);
  EXPECT_EQ(h.take(), Log{});
  h.env.advanceBy(400);
  EXPECT_EQ(h.take(), Log{"show"});
  EXPECT_EQ(h.hits(impressionURL("ad-1")), 1u);

  // Out of the window and back: still SHOWING, no second show for the same ad.
  h.ad->bannerView()->removeFromSuperview();
  EXPECT_TRUE(h.ad->isShowing());
  h.mount();
  h.env.advanceBy(2000);
  EXPECT_EQ(h.take(), Log{});
  EXPECT_EQ(h.hits(impressionURL("ad-1")), 1u);
  EXPECT_EQ(h.count("ad_show_result"), 1u);
}

TEST(BannerControllerTest, RefreshesOnItsIntervalAndAFailedRefreshKeepsTheBanner) {
  BannerHarness h;
  h.showWith();
  // 15 s from the exposure (which came 1 to 1.2 s after mounting).
  h.env.advanceBy(14700);
  EXPECT_EQ(h.loader.requests.size(), 1u);
  h.env.advanceBy(400);
  ASSERT_EQ(h.loader.requests.size(), 2u);
  EXPECT_EQ(h.controller->state(), KavrelBannerAdControllerStateRefreshing);
  EXPECT_TRUE(h.ad->isShowing());
  EXPECT_FALSE(h.ad->isReady());

  h.loader.requests[1].failure(20201, "网络请求失败: down");
  EXPECT_EQ(h.take(), Log{"refreshFailed:20201"});
  EXPECT_EQ(h.controller->state(), KavrelBannerAdControllerStateShowing);
  EXPECT_EQ(h.adId(), "ad-1");
  auto firstContent = h.controller->renderedViewForTesting();

  // The next try 15 s after the failure; this one succeeds and swaps the ad in the same view.
  auto view = h.ad->bannerView();
  h.env.advanceBy(15000);
  ASSERT_EQ(h.loader.requests.size(), 3u);
  h.loader.requests[2].success({makeBannerAd(adSpec([&](AdSpec& s) { s.adId = "ad-2"; }))});
  EXPECT_EQ(h.take(), Log{"refreshed"});
  EXPECT_EQ(h.adId(), "ad-2");
  EXPECT_EQ(h.ad->bannerView(), view);
  EXPECT_NE(h.controller->renderedViewForTesting(), firstContent);
  EXPECT_EQ(h.controller->loadId(), h.loader.requests[2].loadId);
  h.env.advanceBy(1200);
  EXPECT_EQ(h.take(), Log{"show"});
  EXPECT_EQ(h.hits(impressionURL("ad-2")), 1u);

  // A refresh answered with nothing is a render failure (30101); the old ad stays.
  h.env.advanceBy(15000);
  ASSERT_EQ(h.loader.requests.size(), 4u);
  h.loader.requests[3].success({nullptr});
  EXPECT_EQ(h.take(), Log{"refreshFailed:30101"});
  EXPECT_EQ(h.adId(), "ad-2");
}

TEST(BannerControllerTest, RefreshIntervalFollowsSlotAndServer) {
  struct Case {
    const char* name;
    bool slotAuto;
    int64_t slotSec;
    std::optional<bool> serverAuto;
    std::optional<int64_t> serverSec;
    int64_t expected;
  };
  const Case cases[] = {
      {"defaults", true, 0, std::nullopt, std::nullopt, 15},
      {"server larger", true, 10, std::nullopt, 30, 30},
      {"slot larger", true, 60, std::nullopt, 20, 60},
      {"server zero", true, 60, std::nullopt, 0, 0},
      {"server negative", true, 60, std::nullopt, -5, 0},
      {"server off", true, 60, false, 30, 0},
      {"slot off", false, 60, true, 30, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BannerHarness h(slotWith(c.slotAuto, c.slotSec));
    EXPECT_EQ(h.controller->calculateRefreshIntervalSec(), 0);  // nothing loaded
    h.loadWith(adSpec([&](AdSpec& s) {
      s.serverAutoRefresh = c.serverAuto;
      s.serverIntervalSec = c.serverSec;
    }));
    EXPECT_EQ(h.controller->calculateRefreshIntervalSec(), c.expected);
  }
  // No refresh means no timer at all.
  BannerHarness off(slotWith(false, 0));
  off.showWith();
  off.env.advanceBy(120000);
  EXPECT_EQ(off.loader.requests.size(), 1u);
}

TEST(BannerControllerTest, NoRefreshWhilePausedOrInTheBackground) {
  BannerHarness h;
  h.showWith();
  h.ad->pauseRefresh();
  h.env.advanceBy(60000);
  EXPECT_EQ(h.loader.requests.size(), 1u);
  h.ad->resumeRefresh();
  h.env.advanceBy(15000);
  ASSERT_EQ(h.loader.requests.size(), 2u);

  // A pause during a refresh lets it finish, but no timer follows until resumed.
  h.ad->pauseRefresh();
  h.loader.requests[1].success({makeBannerAd(adSpec([&](AdSpec& s) { s.adId = "ad-2"; }))});
  EXPECT_EQ(h.take(), Log{"refreshed"});
  h.env.advanceBy(60000);
  EXPECT_EQ(h.loader.requests.size(), 2u);
  h.ad->resumeRefresh();
  h.take();

  // The background (after the helper's delay) stops the timer; the return restarts it.
  auto app = ui::Application::sharedApplication();
  app->setApplicationState(ui::ApplicationState::Background);
  h.env.advanceBy(60000);
  EXPECT_EQ(h.loader.requests.size(), 2u);
  app->setApplicationState(ui::ApplicationState::Active);
  h.env.advanceBy(15000);
  EXPECT_EQ(h.loader.requests.size(), 3u);

  // Back from the background while out of the window: no timer.
  h.loader.requests[2].failure(20201, "down");
  h.take();
  h.ad->bannerView()->removeFromSuperview();
  app->setApplicationState(ui::ApplicationState::Background);
  h.env.advanceBy(1000);
  app->setApplicationState(ui::ApplicationState::Active);
  h.env.advanceBy(60000);
  EXPECT_EQ(h.loader.requests.size(), 3u);
}

TEST(BannerControllerTest, DestroyWhileRefreshingSendsOnAdDestroyedOnceAndNothingAfter) {
  BannerHarness h;
  h.showWith();
  h.env.advanceBy(15000);
  ASSERT_EQ(h.loader.requests.size(), 2u);
  auto task = h.loader.requests[1].task;
  auto view = h.ad->bannerView();
  h.ad->destroy();
  h.ad->destroy();
  EXPECT_EQ(h.take(), Log{"destroyed"});
  EXPECT_TRUE(task->isCancelled());
  EXPECT_EQ(h.controller->state(), KavrelBannerAdControllerStateDestroyed);
  EXPECT_EQ(h.ad->bannerView(), nullptr);
  EXPECT_TRUE(view->subviews().empty());  // left where it was, empty
  EXPECT_NE(view->superview(), nullptr);

  // The late answer of the refresh, timers, taps: nothing.
  h.loader.requests[1].success({makeBannerAd(adSpec([&](AdSpec& s) { s.adId = "ad-2"; }))});
  h.env.advanceBy(60000);
  h.controller->simulateBannerClickForTesting();
  EXPECT_EQ(h.take(), Log{});
  EXPECT_EQ(h.loader.requests.size(), 2u);
  bool destroyedReport = false;
  for (const auto& [key, params] : h.events) {
    if (key == "ad_load_result" && params.value("error_code", "") == "-999" &&
        params.value("stage", "") == "destroyed")
      destroyedReport = true;
  }
  EXPECT_TRUE(destroyedReport);
}

TEST(BannerControllerTest, OnAdDestroyedOnlyForABannerThatWasOnScreen) {
  {
    BannerHarness loaded;
    loaded.loadWith();
    loaded.take();
    loaded.ad->destroy();
    EXPECT_EQ(loaded.take(), Log{});
  }
  // On screen but not yet exposed: destroyed, and the show is reported as failed.
  BannerHarness mounted;
  mounted.loadWith();
  mounted.mount();
  mounted.take();
  mounted.ad->destroy();
  EXPECT_EQ(mounted.take(), Log{"destroyed"});
  bool showFailure = false;
  for (const auto& [key, params] : mounted.events) {
    if (key == "ad_show_result" && params.value("error_code", "") == "-999") showFailure = true;
  }
  EXPECT_TRUE(showFailure);
}

TEST(BannerControllerTest, DestroyedWhenTheHostViewGoesAway) {
  BannerHarness h;
  h.showWith();
  // The host screen goes: window and view controller released, and with them the host view.
  h.window->setRootViewController(nullptr);
  h.window.reset();
  h.host.reset();
  EXPECT_EQ(h.take(), Log{"destroyed"});
  EXPECT_EQ(h.controller->state(), KavrelBannerAdControllerStateDestroyed);
  h.env.advanceBy(60000);
  EXPECT_EQ(h.loader.requests.size(), 1u);
}

TEST(BannerControllerTest, RefreshFailureWithAnExpiredAdDestroysTheBanner) {
  BannerHarness h;
  h.showWith(adSpec([&](AdSpec& s) { s.expireMs = 10000; }));
  h.env.advanceBy(15000);
  ASSERT_EQ(h.loader.requests.size(), 2u);
  h.loader.requests[1].failure(20201, "down");
  EXPECT_EQ(h.take(), Log{"destroyed"});
  EXPECT_EQ(h.controller->state(), KavrelBannerAdControllerStateDestroyed);
}

TEST(BannerControllerTest, TapIsOneClickThroughThePipeline) {
  BannerHarness h;
  h.showWith();
  ASSERT_NE(h.controller->tapRecognizerForTesting(), nullptr);
  ui::tap(h.ad->bannerView());
  EXPECT_EQ(h.take(), Log{"clicked"});
  EXPECT_EQ(h.hits(clickURL("ad-1")), 1u);
  // A second tap inside the click cooldown is dropped.
  ui::tap(h.ad->bannerView());
  EXPECT_EQ(h.take(), Log{});
  // A load on a showing banner is ignored.
  h.ad->load();
  EXPECT_EQ(h.loader.requests.size(), 1u);
}

TEST(BannerControllerTest, FailedFirstLoadLeavesNoView) {
  BannerHarness h;
  h.ad->load();
  h.loader.requests[0].failure(20201, "down");
  EXPECT_EQ(h.take(), Log{"loadFailed:20201"});
  EXPECT_EQ(h.ad->bannerView(), nullptr);
  EXPECT_EQ(h.controller->state(), KavrelBannerAdControllerStateIdle);
}

}  // namespace

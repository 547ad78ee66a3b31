/*
 * Tests the full-screen controller's show path for the reward-video and interstitial formats with
 * its outside parts replaced. A FakeView stands in for the screen and records render, end card,
 * progress, pause, resume and destroy calls into the same log the Listener writes to. Fixture
 * lambdas replace presentation and the skip-retention dialog, the track engine's URL reporter
 * collects every reported URL, and the exposure detector always reports the view as visible. Each
 * test drives the ad through the events object the controller hands to renderTemplate, advances
 * fake time and calls take() to flush queued callbacks and read the log in order. SetUp sets these
 * hooks on the classes, not on one controller, so TearDown resets each one to keep them from
 * carrying into later tests.
 */
#include <KavrelAdSDK/KavrelInterstitialAd.h>
#include <KavrelAdSDK/KavrelRewardVideoAd.h>
#include <KavrelAdSDK/KavrelSdkError.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "Ads/Controller/ControllerTestSupport.h"
#include "Platform/UI/View.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "Sources/Ads/FullScreen/KavrelFullScreenAdController.h"
#include "Sources/Model/KavrelAdConfig.h"
#include "Sources/Model/KavrelAdResponseParts.h"
#include "Sources/Model/KavrelAdTracking.h"
#include "Sources/Template/KavrelSkipRetentionDialog.h"
#include "Sources/Tracking/KavrelExposureDetector.h"
#include "Sources/Tracking/KavrelTrackEngine.h"

namespace ui = kavrel::platform::ui;
using namespace kavrel::test::controller;

namespace {

// The view controller as the controller drives it; records the calls into the shared log.
class FakeView : public KavrelFullScreenAdView {
 public:
  // Each FakeView owns a fresh view controller, and that controller's view is the one the exposure
  // detector is asked about.
  explicit FakeView(Log* log) : log_(log), controller_(ui::ViewController::create()) {}
  std::shared_ptr<ui::ViewController> viewController() override { return controller_; }
  std::shared_ptr<ui::View> exposureView() override { return controller_->view(); }
  // Keeps the events object the controller passes in, so tests can play the template. It returns
  // renderOutcome, which RenderFailureReportsThenClosesAndEndsTheAd changes to make rendering
  // fail.
  RenderOutcome renderTemplate(const std::shared_ptr<const KavrelAdResponseData>&, const std::string& adType,
                               std::shared_ptr<KavrelFullScreenAdEvents> events) override {
    log_->push_back("view:render " + adType);
    events_ = events;
    return renderOutcome;
  }
  // endCardOutcome lets EndCardThatCannotRenderCloses make the end card fail.
  RenderOutcome showEndCard(const std::shared_ptr<const KavrelAdResponseData>&) override {
    log_->push_back("view:endcard");
    return endCardOutcome;
  }
  void updateRewardProgress(int64_t position, int64_t) override {
    log_->push_back("view:progress " + std::to_string(position));
  }
  void markRewardVideoCompleted() override { log_->push_back("view:completed"); }
  void pauseVideo() override { log_->push_back("view:pause"); }
  void resumeVideo() override { log_->push_back("view:resume"); }
  // The handler is only stored; CompletionWithoutProgressRewardsThenShowsTheEndCard calls it
  // itself when it is set.
  void setCloseHandler(std::function<void()> handler) override { closeHandler = std::move(handler); }
  void destroy() override { log_->push_back("view:destroy"); }

  // Valid only after renderTemplate has run; before that events_ is null.
  KavrelFullScreenAdEvents& events() { return *events_; }
  RenderOutcome renderOutcome{true, true, nullptr};
  RenderOutcome endCardOutcome{true, true, nullptr};
  std::function<void()> closeHandler;

 private:
  Log* log_;
  std::shared_ptr<ui::ViewController> controller_;
  std::shared_ptr<KavrelFullScreenAdEvents> events_;
};

class FakeLoaderController : public WithFakeLoader<KavrelFullScreenAdController> {
 public:
  // Both formats use a reward-video slot built with kSlotId; the flag only picks the format's ad
  // type, listener name and final flag.
  FakeLoaderController(bool reward, FakeLoader* loader)
      : WithFakeLoader(loader, KavrelRewardVideoAdSlot::builder()->withSlotId(kSlotId)->build(),
                       reward
                           ? KavrelFullScreenFormat{"reward_video", "KavrelRewardVideoAdListener", true}
                           : KavrelFullScreenFormat{"interstitial", "KavrelInterstitialAdListener", false}) {}
};

// Logs each callback as a short line. onClosed and onShowFailed let a test act inside the
// callback, for example to destroy the ad.
struct Listener : KavrelRewardVideoAdListener {
  explicit Listener(Log* log) : log(log) {}
  void onAdLoaded() override { log->push_back("loaded"); }
  void onAdShow() override { log->push_back("show"); }
  void onAdShowFailed(const std::shared_ptr<const KavrelError>& e) override {
    log->push_back("showFailed:" + std::to_string(e->code()) + " " + e->message());
    if (onShowFailed) onShowFailed();
  }
  void onAdClosed() override {
    log->push_back("closed");
    if (onClosed) onClosed();
  }
  void onAdSkipped() override { log->push_back("skipped"); }
  void onAdClicked() override { log->push_back("clicked"); }
  void onVideoPlayStart() override { log->push_back("playStart"); }
  void onVideoPlayComplete() override { log->push_back("playComplete"); }
  void onVideoPlayError(const std::shared_ptr<const KavrelError>& e) override {
    log->push_back("playError:" + std::to_string(e->code()));
  }
  void onRenderSuccess() override { log->push_back("renderSuccess"); }
  void onRenderFail(const std::shared_ptr<const KavrelError>& e) override {
    log->push_back("renderFail:" + std::to_string(e->code()));
  }
  void onRewardVerify(const std::shared_ptr<const KavrelRewardVerifyResult>& r) override {
    // The description is compared whole against kReward.
    log->push_back("reward:" + r->description());
  }
  Log* log;
  std::function<void()> onClosed, onShowFailed;
};

// An ad with every tracking event, a reward and (optionally) a configuration.
std::shared_ptr<const KavrelAdResponseData> trackedAd(std::shared_ptr<const KavrelAdConfig> config,
                                                      int64_t adType = 6) {
  KavrelAdResponseData::Fields fields;
  KavrelAdResponseBaseInfo::Fields base;
  base.adId = "ad-1";
  base.requestId = "req-1";
  base.adType = adType;
  fields.baseInfo = KavrelAdResponseBaseInfo::create(base);
  KavrelAdResponseMaterial::Fields material;
  material.creativeType = 3;
  material.videoUrl = "https://media.kavrel.example/v.mp4";
  fields.material = KavrelAdResponseMaterial::create(material);
  fields.adConfig = std::move(config);
  // These reward values are what kReward's description spells out.
  fields.rewardInfo = KavrelAdResponseRewardInfo::create(std::string("金币"), 10, std::string("tx-1"));
  fields.adTracking = KavrelAdTracking::trackingWithImpressionURLs(
      {"https://t/imp"}, {"https://t/click"}, {}, {"https://t/complete"}, {"https://t/close"},
      {"https://t/reward"}, {"https://t/endcard"});
  return KavrelAdResponseData::create(fields);
}

// Builds a config with the reward percentage and the two end-card flags; the other settings are
// left at the builder's defaults.
std::shared_ptr<const KavrelAdConfig> config(int64_t percent, bool autoEndCard, bool endCardOnSkip) {
  return KavrelAdConfigBuilder::create()
      ->withRewardConditionPercent(percent)
      ->withAutoEndCard(autoEndCard)
      ->withShowEndCardOnSkip(endCardOnSkip)
      ->build();
}

class FullScreenControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Collects each URL the track engine would report, in order, for hits().
    KavrelTrackEngine::setURLReporterForTesting(
        [this](const std::string& url, std::shared_ptr<KavrelTrackCallback>) { urls.push_back(url); });
    // Logs "present" and completes at once, failing when presentFails is set, so presentation
    // order shows in the log.
    KavrelFullScreenAdController::setPresentationHandlerForTesting(
        [this](const std::shared_ptr<ui::ViewController>&, const std::shared_ptr<ui::ViewController>&,
               KavrelFullScreenAdController::PresentationCompletion completion) {
          log.push_back("present");
          if (presentFails) {
            completion(false, nullptr);
          } else {
            completion(true, nullptr);
          }
        });
    // Creates a real dialog but keeps its callback, so tests decide between continue and exit by
    // calling skipRetentionDialogDidContinue or skipRetentionDialogDidExit.
    KavrelFullScreenAdController::setSkipRetentionDialogHandlerForTesting(
        [this](const std::shared_ptr<ui::ViewController>& presenting, int64_t seconds,
               std::shared_ptr<KavrelSkipRetentionDialogCallback> callback) {
          log.push_back("dialog " + std::to_string(seconds));
          dialog = KavrelSkipRetentionDialog::create(presenting, seconds, callback);
          dialogCallback = callback;
          return dialog;
        });
    KavrelExposureDetector::setVisibilityEvaluatorForTesting(
        [](const std::shared_ptr<ui::View>&, double) { return true; });
    // Each show makes a new FakeView, and `view` always points at the latest one.
    for (const char* type : {"reward_video", "interstitial"}) {
      KavrelFullScreenAdController::setViewFactory(
          type, [this](const std::string&, const std::string&, const std::shared_ptr<const KavrelAdSlot>&) {
            view = std::make_shared<FakeView>(&log);
            return view;
          });
    }
    // Marks the SDK initialized so loads are not refused.
    KavrelSdkInternal::setStateForTesting(*KavrelSdk::sharedInstance(), KavrelSdkStateInitialized,
                                          KavrelSdkConfig::builderWithAppId("app", "key")->build());
  }
  void TearDown() override {
    KavrelTrackEngine::setURLReporterForTesting({});
    KavrelFullScreenAdController::resetPresentationHandlerForTesting();
    KavrelFullScreenAdController::resetSkipRetentionDialogHandlerForTesting();
    KavrelFullScreenAdController::setViewFactory("reward_video", nullptr);
    KavrelFullScreenAdController::setViewFactory("interstitial", nullptr);
    KavrelExposureDetector::setVisibilityEvaluatorForTesting({});
  }

  // A loaded controller of the format, with `ad`.
  std::shared_ptr<FakeLoaderController> loaded(bool reward, std::shared_ptr<const KavrelAdResponseData> ad) {
    // Loads, answers the newest request with `ad` and runs the queue, then clears the log so a
    // test sees only what happens after loading.
    auto c = std::make_shared<FakeLoaderController>(reward, &loader);
    c->setListener(listener);
    c->load();
    loader.requests.back().success({std::move(ad)});
    env.runUntilIdle();
    log.clear();
    return c;
  }
  std::shared_ptr<FakeLoaderController> shown(bool reward, std::shared_ptr<const KavrelAdConfig> cfg) {
    auto c = loaded(reward, trackedAd(std::move(cfg), reward ? 6 : 3));
    c->showFromViewController(presenter);
    // The advance has to pass the one-second visibility needed before the impression is reported.
    env.advanceBy(1100);  // the impression's second
    return c;
  }
  size_t hits(const std::string& url) const { return std::count(urls.begin(), urls.end(), url); }
  // Runs queued callbacks first, so the returned log includes them, then leaves the log empty.
  Log take() {
    env.runUntilIdle();
    return std::exchange(log, {});
  }

  kavrel::test::TestEnvironment env;
  FakeLoader loader;
  Log log;
  std::vector<std::string> urls;
  std::shared_ptr<Listener> listener = std::make_shared<Listener>(&log);
  std::shared_ptr<ui::ViewController> presenter = ui::ViewController::create();
  std::shared_ptr<FakeView> view;
  std::shared_ptr<KavrelSkipRetentionDialog> dialog;
  std::shared_ptr<KavrelSkipRetentionDialogCallback> dialogCallback;
  bool presentFails = false;
};

// Built from trackedAd's reward of name, amount 10 and transaction "tx-1".
const std::string kReward =
    "reward:KavrelRewardVerifyResult{rewardItem=KavrelRewardItem{name='金币', amount=10}, transId='tx-1', "
    "verified=YES, extra={}}";

TEST_F(FullScreenControllerTest, ShowIsRefusedWithoutPresenterOrBeforeLoad) {
  auto idle = std::make_shared<FakeLoaderController>(true, &loader);
  idle->setListener(listener);
  idle->showFromViewController(presenter);
  // A controller that never loaded refuses to show with 30001, and the message names the IDLE
  // state.
  EXPECT_EQ(take(), Log{"showFailed:30001 " + KavrelSdkError::adNotReady("IDLE")->message()});

  auto c = loaded(true, trackedAd(nullptr));
  c->showFromViewController(nullptr);
  // A null presenter fails with 30002 but keeps the ad ready.
  EXPECT_EQ(take(), Log{"showFailed:30002 " + KavrelSdkError::invalidActivity()->message()});
  EXPECT_TRUE(c->isReady());

  // Still showable; the impression follows the presentation.
  c->showFromViewController(presenter);
  env.advanceBy(1100);
  // Rendering comes before presentation, and renderSuccess and show are delivered after it.
  EXPECT_EQ(take(), (Log{"view:render reward_video", "present", "renderSuccess", "show"}));
  EXPECT_EQ(hits("https://t/imp"), 1u);
  // A second show does not disturb the first.
  c->showFromViewController(presenter);
  // The second show is refused with the SHOWING state and the first presented view stays in place.
  EXPECT_EQ(take(), Log{"showFailed:30001 " + KavrelSdkError::adNotReady("SHOWING")->message()});
  EXPECT_NE(c->presentedViewForTesting(), nullptr);
}

TEST_F(FullScreenControllerTest, RewardAtTheConditionPercentOncePerShow) {
  struct Case {
    const char* name;
    std::shared_ptr<const KavrelAdConfig> cfg;
    // With 90 the reward comes at 9000 of 10000 ms; 0 rewards at the first position, 0; 150 is
    // held to 100, so the reward comes only at 10000.
    int64_t rewardAt;  // first position (of 10000 ms, in steps of 500) that hands out the reward
  };
  const Case cases[] = {
      {"default 90", nullptr, 9000},
      {"zero", config(0, true, false), 0},
      {"above 100 is 100", config(150, true, false), 10000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    urls.clear();
    auto controller = shown(true, c.cfg);
    take();
    int64_t firstReward = -1;
    // Steps of 500 ms up to and including 10000, so a 100% condition can still be met.
    for (int64_t position = 0; position <= 10000; position += 500) {
      view->events().onVideoPlaying(position, 10000);
      env.runUntilIdle();
      // Records the first position at which the reward line shows up in the log.
      if (firstReward < 0 && std::find(log.begin(), log.end(), kReward) != log.end()) firstReward = position;
    }
    EXPECT_EQ(firstReward, c.rewardAt);
    view->events().onRewardEarned();  // the template's report changes nothing
    take();
    // One reward report per show, even with the template's onRewardEarned on top.
    EXPECT_EQ(hits("https://t/reward"), 1u);
  }
}

TEST_F(FullScreenControllerTest, CompletionWithoutProgressRewardsThenShowsTheEndCard) {
  auto c = shown(true, nullptr);
  take();
  view->events().onVideoPlayStart();
  view->events().onVideoCompleted();
  // With no progress events, completion alone hands out the reward before showing the end card;
  // the view calls come first because listener callbacks are queued.
  EXPECT_EQ(take(), (Log{"view:completed", "view:endcard", "playStart", kReward, "playComplete"}));
  EXPECT_EQ(hits("https://t/reward"), 1u);
  EXPECT_EQ(hits("https://t/complete"), 1u);
  EXPECT_EQ(hits("https://t/endcard"), 1u);
  EXPECT_TRUE(c->isShowing());
  view->events().onCloseClick();
  // The ad stays on screen with its end card until the close; repeated close clicks give a single
  // close.
  view->events().onCloseClick();  // twice: one close
  if (view->closeHandler) view->closeHandler();
  EXPECT_EQ(take(), (Log{"view:destroy", "closed"}));
  EXPECT_EQ(c->state(), KavrelAdControllerStateCompleted);
  EXPECT_EQ(hits("https://t/close"), 1u);
}

TEST_F(FullScreenControllerTest, EndCardThatCannotRenderCloses) {
  auto c = shown(true, nullptr);
  // Rendering is reported, but the end card cannot be shown.
  view->endCardOutcome = {true, false, nullptr};
  take();
  view->events().onVideoCompleted();
  // An end card that cannot be shown destroys the view and closes the ad after the reward.
  EXPECT_EQ(take(),
            (Log{"view:completed", "view:endcard", "view:destroy", kReward, "playComplete", "closed"}));
}

TEST_F(FullScreenControllerTest, SkipBeforeTheRewardAsksToKeepWatching) {
  auto c = shown(true, config(90, true, true));
  take();
  // A skip before the reward opens the dialog with the given seconds and pauses the video.
  view->events().onSkipClick(7, false);
  EXPECT_EQ(take(), (Log{"dialog 7", "view:pause"}));
  dialogCallback->skipRetentionDialogDidContinue(*dialog);
  EXPECT_EQ(take(), Log{"view:resume"});

  view->events().onSkipClick(5, false);
  take();
  dialogCallback->skipRetentionDialogDidExit(*dialog);
  // With show-end-card-on-skip set, exiting the dialog shows the end card and reports skipped, and
  // no reward is handed out.
  EXPECT_EQ(take(), (Log{"view:endcard", "skipped"}));  // show-end-card-on-skip; no reward
  EXPECT_EQ(hits("https://t/reward"), 0u);
}

TEST_F(FullScreenControllerTest, SkipAfterTheRewardClosesOrShowsTheEndCard) {
  for (bool endCardOnSkip : {false, true}) {
    SCOPED_TRACE(endCardOnSkip);
    auto c = shown(true, config(90, true, endCardOnSkip));
    // The reward is already earned, so the skip below closes or shows the end card without any
    // dialog.
    view->events().onRewardEarned();
    take();
    view->events().onSkipClick(0, true);
    EXPECT_EQ(take(),
              endCardOnSkip ? (Log{"view:endcard", "skipped"}) : (Log{"view:destroy", "skipped", "closed"}));
  }
}

TEST_F(FullScreenControllerTest, RenderFailureReportsThenClosesAndEndsTheAd) {
  auto failing = loaded(true, trackedAd(nullptr));
  // Swaps the factory only after loading so that this show renders through a failing view;
  // TearDown resets it.
  KavrelFullScreenAdController::setViewFactory(
      "reward_video",
      [this](const std::string&, const std::string&, const std::shared_ptr<const KavrelAdSlot>&) {
        view = std::make_shared<FakeView>(&log);
        view->renderOutcome = {false, false, nullptr};
        return view;
      });
  failing->showFromViewController(presenter);
  // A failed render reports 30101, destroys the view and closes the ad.
  EXPECT_EQ(take(), (Log{"view:render reward_video", "view:destroy", "renderFail:30101", "closed"}));
  EXPECT_EQ(failing->state(), KavrelAdControllerStateCompleted);
  failing->load();
  // A failed render ends the ad just as a completed show does, so a new load is ignored.
  EXPECT_EQ(failing->state(), KavrelAdControllerStateCompleted);
}

TEST_F(FullScreenControllerTest, FailedPresentationRestoresLoaded) {
  presentFails = true;
  auto c = loaded(false, trackedAd(nullptr));
  c->showFromViewController(presenter);
  // A failed presentation destroys the view and reports a show failure, and the ad goes back to
  // ready with no presented view.
  EXPECT_EQ(take(), (Log{"view:render interstitial", "present", "view:destroy", "renderSuccess",
                         "showFailed:30101 " + KavrelSdkError::renderFailed("present failed")->message()}));
  EXPECT_TRUE(c->isReady());
  EXPECT_EQ(c->presentedViewForTesting(), nullptr);
}

// The platform refuses to present (it logs and never completes): the show fails as a presentation that
// threw does, and the ad can be shown again.
TEST_F(FullScreenControllerTest, RefusedPresentationFailsTheShowAndKeepsTheAdReady) {
  // Uses the real presentation path, so the platform itself refuses: the presenter is in no
  // window, or the presenter is already presenting.
  KavrelFullScreenAdController::resetPresentationHandlerForTesting();
  auto window = ui::Window::create();
  auto busy = ui::ViewController::create();
  window->setRootViewController(busy);
  window->makeKeyAndVisible();
  busy->presentViewController(ui::ViewController::create(), false);
  env.runUntilIdle();
  struct Case {
    const char* name;
    std::shared_ptr<ui::ViewController> presenter;
  };
  const Case cases[] = {{"in no window", ui::ViewController::create()}, {"already presenting", busy}};
  const std::string failed = "showFailed:30101 " + KavrelSdkError::renderFailed("present failed")->message();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool reward : {true, false}) {
      env.advanceBy(5000);  // out of the slot's request-rate window
      auto controller = loaded(reward, trackedAd(nullptr, reward ? 6 : 3));
      controller->showFromViewController(c.presenter);
      env.advanceBy(1100);
      EXPECT_EQ(take(), (Log{std::string("view:render ") + (reward ? "reward_video" : "interstitial"),
                             "renderSuccess", "view:destroy", failed}));
      EXPECT_TRUE(controller->isReady());
      EXPECT_EQ(controller->presentedViewForTesting(), nullptr);
      // The refused view controller is left with no presenting view controller.
      EXPECT_EQ(view->viewController()->presentingViewController(), nullptr);
    }
  }
}

TEST_F(FullScreenControllerTest, RewardVideoGivesThePlayersDurationToTheAdInterstitialDoesNot) {
  for (bool reward : {true, false}) {
    SCOPED_TRACE(reward);
    auto ad = trackedAd(nullptr, reward ? 6 : 3);
    ASSERT_EQ(ad->videoDuration(), 0);
    auto c = loaded(reward, ad);
    c->showFromViewController(presenter);
    // A zero duration is not stored; only a positive duration is written, and only for the reward
    // format.
    view->events().onVideoPlaying(500, 0);
    EXPECT_EQ(ad->videoDuration(), 0);
    view->events().onVideoPlaying(1000, 15'000);
    view->events().onVideoPlaying(2000, 16'000);  // a duration already known stays
    EXPECT_EQ(ad->videoDuration(), reward ? 15'000 : 0);
  }
}

TEST_F(FullScreenControllerTest, DestroyWhileOnScreenOrInsideACallback) {
  auto c = shown(true, nullptr);
  take();
  // After destroy while on screen only the view's destroy is logged; later template events do
  // nothing.
  c->destroy();
  view->events().onVideoCompleted();
  EXPECT_EQ(take(), Log{"view:destroy"});
  EXPECT_EQ(c->state(), KavrelAdControllerStateDestroyed);

  // The publisher drops and destroys the ad in onAdClosed.
  auto held = shown(true, nullptr);
  // The listener destroys the ad and drops the test's last pointer inside onAdClosed;
  // weak.expired() after take() shows it was freed once the callback returned.
  listener->onClosed = [&] {
    held->destroy();
    held.reset();
  };
  std::weak_ptr<FakeLoaderController> weak = held;
  view->events().onCloseClick();
  take();
  EXPECT_TRUE(weak.expired());
  // Clears the hook so no later callback reaches the dropped pointer.
  listener->onClosed = nullptr;
}

TEST_F(FullScreenControllerTest, InterstitialNeverRewardsOrSkipsAndClosesAtTheEndByDefault) {
  // The interstitial's own defaults ask for no end card.
  auto c = shown(false, KavrelAdConfigBuilder::create(std::string("interstitial"))->build());
  take();
  view->events().onVideoPlaying(9500, 10000);
  view->events().onRewardEarned();
  view->events().onSkipClick(0, true);
  view->events().onVideoCompleted();
  // The interstitial ignores progress, rewards and skips; with its default config, completion
  // closes instead of showing an end card.
  EXPECT_EQ(take(), (Log{"view:destroy", "playComplete", "closed"}));
  EXPECT_EQ(hits("https://t/reward"), 0u);

  auto withEndCard = shown(false, config(90, true, false));
  take();
  view->events().onVideoCompleted();
  // A config asking for an auto end card makes the interstitial show one on completion instead of
  // closing.
  EXPECT_EQ(take(), (Log{"view:endcard", "playComplete"}));
}

TEST_F(FullScreenControllerTest, TapGoesThroughTheClickPipelineOnce) {
  auto c = shown(false, nullptr);
  take();
  view->events().onTemplateClick("cta");
  // Later taps on the same ad fall within the click cooldown, so the listener hears one click and
  // the click URL is reported once.
  view->events().onTemplateClick("card");  // within the cooldown of the same ad
  view->events().onTemplateClick("");
  EXPECT_EQ(take(), Log{"clicked"});
  EXPECT_EQ(hits("https://t/click"), 1u);
  c->destroy();
  view->events().onTemplateClick("cta");
  // After destroy a tap reaches neither the listener nor the click URL.
  EXPECT_EQ(take(), Log{"view:destroy"});
  EXPECT_EQ(hits("https://t/click"), 1u);
}

TEST_F(FullScreenControllerTest, RewardValuesDescribeThemselves) {
  // An empty name, amount and transaction id still give the full description with empty quotes.
  auto empty = KavrelRewardVerifyResult::create(KavrelRewardItem::create("", 0), "", true, {});
  EXPECT_EQ(
      empty->description(),
      "KavrelRewardVerifyResult{rewardItem=KavrelRewardItem{name='', amount=0}, transId='', verified=YES, "
      "extra={}}");
}

}  // namespace

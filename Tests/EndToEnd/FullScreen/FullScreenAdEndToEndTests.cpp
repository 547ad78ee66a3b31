/*
 * Shows reward-video and interstitial ads end to end from a host root view controller. The
 * reference server supplies config, ads, video, images, tracking and a log-report sink. SetUp
 * installs every route and scripts https opens to succeed. It registers the built-in template
 * strategies, makes every view count as visible for exposure, and starts the SDK, waiting for its
 * start callback. TearDown removes the visibility override and resets the strategy factory before
 * destroying the SDK. Each test calls loadAndShow, then playThrough, which moves the manual clock
 * through showing, a call-to-action tap, the whole video, the end card and closing. Last,
 * expectTracked checks the tracking hits and log events of the run.
 */
#include <KavrelAdSDK/KavrelAdMeta.h>
#include <KavrelAdSDK/KavrelInterstitialAd.h>
#include <KavrelAdSDK/KavrelInterstitialAdSlot.h>
#include <KavrelAdSDK/KavrelRewardVideoAd.h>
#include <KavrelAdSDK/KavrelRewardVideoAdSlot.h>
#include <KavrelAdSDK/KavrelSdk.h>
#include <KavrelAdSDK/KavrelSdkConfig.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <nlohmann/json.hpp>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Services/URLOpener.h"
#include "Platform/UI/TestSupport.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "Sdk/SdkTestSupport.h"
#include "Sources/Ads/FullScreen/KavrelFullScreenViewController.h"
#include "Sources/Core/Network/KavrelRequestQueue.h"
#include "Sources/Loading/KavrelAdLoader.h"
#include "Sources/Media/KavrelVideoPlayerView.h"
#include "Sources/Template/KavrelTemplateComponents.h"
#include "Sources/Template/KavrelTemplateEngine.h"
#include "Sources/Template/KavrelTemplateStrategyFactory.h"
#include "Sources/Template/Strategies/KavrelBuiltInTemplateStrategies.h"
#include "Sources/Tracking/KavrelExposureDetector.h"
#include "Sources/Tracking/KavrelLogReporter.h"
#include "Support/AdServerFixture.h"
#include "Support/Platform/TestEnvironment.h"
#include "Support/VideoTestSupport.h"
#include "Template/TemplateTestSupport.h"
#include "Tools/AdServer/AdEndpoint.h"
#include "Tools/AdServer/AdFixtures.h"
#include "Tools/AdServer/ConfigEndpoint.h"
#include "Tools/AdServer/ImageEndpoint.h"
#include "Tools/AdServer/LogReportEndpoint.h"
#include "Tools/AdServer/MediaEndpoint.h"
#include "Tools/AdServer/TrackingEndpoint.h"

namespace kavrel::test {
namespace {

namespace ui = kavrel::platform::ui;
namespace services = kavrel::platform::services;
using kavrel::platform::dispatch::MainQueue;
using kavrel::tools::MediaEndpoint;
using Strings = std::vector<std::string>;

constexpr const char* kAppId = "e2e-fullscreen-app";
constexpr const char* kAppKey = "e2e-fullscreen-key";

// Keeps the callbacks as strings in arrival order. count matches whole entries only, so
// "loadFailed ..." never counts as "loaded".
struct Journal {
  bool heard(const std::string& event) const { return count(event) > 0; }
  size_t count(const std::string& event) const {
    return static_cast<size_t>(std::count(log.begin(), log.end(), event));
  }
  Strings log;
};

// One template serves both listener interfaces, which share these callbacks. Each callback records
// a fixed word, with the error message appended for failures.
template <typename Base>
struct Listener : Base, Journal {
  void onAdLoaded() override { log.push_back("loaded"); }
  void onAdLoadFailed(const std::shared_ptr<const KavrelError>& e) override {
    log.push_back("loadFailed " + e->message());
  }
  void onAdShow() override { log.push_back("show"); }
  void onAdShowFailed(const std::shared_ptr<const KavrelError>& e) override {
    log.push_back("showFailed " + e->message());
  }
  void onAdClicked() override { log.push_back("clicked"); }
  void onAdClosed() override { log.push_back("closed"); }
  void onVideoPlayStart() override { log.push_back("videoStart"); }
  void onVideoPlayComplete() override { log.push_back("videoComplete"); }
  void onVideoPlayError(const std::shared_ptr<const KavrelError>& e) override {
    log.push_back("videoError " + e->message());
  }
  void onRenderSuccess() override { log.push_back("rendered"); }
  void onRenderFail(const std::shared_ptr<const KavrelError>& e) override {
    log.push_back("renderFailed " + e->message());
  }
};

// Adds the reward callback, so a reward play-through can count "reward" entries.
struct RewardListener : Listener<KavrelRewardVideoAdListener> {
  void onRewardVerify(const std::shared_ptr<const KavrelRewardVerifyResult>&) override {
    log.push_back("reward");
  }
};
using InterstitialListener = Listener<KavrelInterstitialAdListener>;

// A host app with the library started against the reference server, showing full-screen ads from its
// root view controller; the video comes from the server's /media/ over the real player.
class FullScreenAdEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    configEndpoint_.install(server_.server());
    configEndpoint_.registerApp(kAppId, kAppKey, nlohmann::json::object());
    logEndpoint_.setAppKey(kAppId, kAppKey);
    logEndpoint_.registerRoutes(server_.server());
    ads_.install(server_.server());
    ads_.registerApp(kAppId, kAppKey);
    media_.registerRoutes(server_.server());
    images_.registerRoutes(server_.server());
    tracking_.registerRoutes(server_.server());
    services::setURLOpener(opener_);
    opener_->setAnswer("https", services::ScriptedURLOpener::Answer::Opens);
    KavrelAdLoader::configureForTestingWithRequestQueue(KavrelRequestQueue::create(), nullptr, 0);
    KavrelBuiltInTemplateStrategies::registerAll();
    // Exposure is measured by its own tests; here the ad on screen counts as seen.
    KavrelExposureDetector::setVisibilityEvaluatorForTesting(
        [](const std::shared_ptr<ui::View>&, double) { return true; });
    auto sdk = KavrelSdk::sharedInstance();
    ASSERT_TRUE(sdk->initWithConfig(KavrelSdkConfig::builderWithAppId(kAppId, kAppKey)->build()));
    Strings heard;
    sdk->startWithCallback(std::make_shared<sdk::RecordingInitCallback>(&heard));
    ASSERT_TRUE(waitFor([&] { return !heard.empty(); }));
  }
  void TearDown() override {
    // An empty function removes the visibility override set in SetUp.
    KavrelExposureDetector::setVisibilityEvaluatorForTesting({});
    KavrelTemplateStrategyFactory::reset();
    KavrelSdk::sharedInstance()->destroy();
    KavrelLogReporter::waitForReleases();
  }

  static bool waitFor(const std::function<bool()>& pred) {
    return MainQueue::shared().runUntil(pred, 20'000);
  }

  std::shared_ptr<KavrelFullScreenViewController> presented() const {
    return std::dynamic_pointer_cast<KavrelFullScreenViewController>(screen_.root->presentedViewController());
  }
  // Tracking hits are kept per path /track/<adId>/<event>, so one path counts one kind of event
  // for one ad.
  size_t hits(const std::string& adId, const std::string& event) const {
    return tracking_.hitsForPath("/track/" + adId + "/" + event).size();
  }
  Strings progressQueries(const std::string& adId) const {
    Strings out;
    for (const auto& hit : tracking_.hitsForPath("/track/" + adId + "/progress")) out.push_back(hit.query);
    // Sorted so the comparison does not depend on arrival order. Lexical order suits these values,
    // since p=0, p=25, p=50 and p=75 sort the same as their numbers.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Flushes the log pipeline until the server accepted an event whose key holds `key`.
  bool logServerHas(const std::string& key) {
    auto has = [&] {
      for (const auto& event : logEndpoint_.events()) {
        if (event.value("event_key", "").find(key) != std::string::npos) return true;
      }
      return false;
    };
    // At most ten flushes, each awaited until its completion runs. A flush that never completes
    // ends the search with false.
    for (int pass = 0; pass < 10 && !has(); ++pass) {
      auto done = std::make_shared<std::atomic<bool>>(false);
      KavrelLogReporter::sharedReporter()->flushWithCompletion([done] { done->store(true); });
      if (!waitFor([done] { return done->load(); })) return false;
    }
    return has();
  }

  // Loads `ad` and shows it from the root view controller; the ad's id, or "" when that failed.
  template <typename Ad, typename AdListener>
  std::string loadAndShow(Ad& ad, const std::shared_ptr<AdListener>& listener) {
    ad.setListener(listener);
    ad.load();
    // A first callback other than a lone "loaded" fails the test and returns an empty id, which
    // callers assert against.
    if (!waitFor([&] { return !listener->log.empty(); }) || listener->log != Strings{"loaded"}) {
      ADD_FAILURE() << ::testing::PrintToString(listener->log);
      return "";
    }
    ad.showFromViewController(screen_.root);
    if (!waitFor([&] { return presented() != nullptr; })) return "";
    // An ad meta without an id also yields an empty string.
    return ad.getAdMeta()->adId().value_or("");
  }

  // Until the shown ad's video item holds the whole movie (see holdsWholeVideo).
  bool waitForVideoFullyLoaded() {
    // Depth-first search for the first video player view under the template's video container. It
    // is held in a std::function so the lambda can call itself.
    std::function<std::shared_ptr<KavrelVideoPlayerView>(const std::shared_ptr<ui::View>&)> find =
        [&](const std::shared_ptr<ui::View>& view) -> std::shared_ptr<KavrelVideoPlayerView> {
      if (auto video = std::dynamic_pointer_cast<KavrelVideoPlayerView>(view)) return video;
      for (const auto& sub : view->subviews()) {
        if (auto video = find(sub)) return video;
      }
      return nullptr;
    };
    auto container = presented()->templateEngine()->components()->videoPlayer;
    auto view = container ? find(container) : nullptr;
    // holdsWholeVideo takes a KavrelAVVideoPlayer. A missing container, a missing view or any
    // other player type fails the test.
    auto player = view ? std::dynamic_pointer_cast<KavrelAVVideoPlayer>(view->videoPlayer()) : nullptr;
    if (!player) {
      ADD_FAILURE() << "no video player on screen";
      return false;
    }
    return waitFor([&] { return holdsWholeVideo(*player); });
  }

  // Plays the shown ad from start to its end card, taps the call-to-action on the way, and closes it.
  void playThrough(const Journal& listener, const std::function<std::shared_ptr<ui::View>()>& cta) {
    ASSERT_TRUE(waitFor([&] { return listener.heard("videoStart"); }))
        << ::testing::PrintToString(listener.log);
    // The presentation's transition, then the exposure's minimum duration.
    for (int step = 0; step < 30 && !listener.heard("show"); ++step) {
      // Steps of 100, at most 30 times, so no more than 3000 of clock time passes before "show"
      // must have been heard.
      env_.advanceBy(100);
      MainQueue::shared().runUntilIdle();
    }
    ASSERT_TRUE(listener.heard("show")) << ::testing::PrintToString(listener.log);
    // Lays out the window so the call-to-action has a frame before the tap; the tap must return a
    // view.
    screen_.window->layoutIfNeeded();
    ASSERT_NE(ui::tap(cta()), nullptr);
    ASSERT_TRUE(waitFor([&] { return listener.heard("clicked"); }));
    // Waits for the whole video before advancing the clock through its duration.
    ASSERT_TRUE(waitForVideoFullyLoaded());
    // Advances in steps of 500 until the full duration has passed, overshooting to the next step.
    // A duration of 1200 takes three steps, 1500 in all.
    for (int64_t played = 0; played < MediaEndpoint::kVideoDurationMs; played += 500) env_.advanceBy(500);
    ASSERT_TRUE(waitFor([&] {
      auto vc = presented();
      // Completion alone is not enough; the template engine must also have switched to the end
      // card.
      return listener.heard("videoComplete") && vc && vc->templateEngine() &&
             vc->templateEngine()->adType() == "endcard";
    })) << ::testing::PrintToString(listener.log);
    auto close = presented()->templateEngine()->components()->closeButton;
    ASSERT_NE(close, nullptr);
    env_.advanceBy(2000);  // the close control's delay
    screen_.window->layoutIfNeeded();
    ASSERT_NE(ui::tap(close), nullptr);
    ASSERT_TRUE(waitFor([&] { return listener.heard("closed"); })) << ::testing::PrintToString(listener.log);
    env_.advanceBy(ui::ViewController::kTransitionDurationMs);  // the dismissal's transition
    MainQueue::shared().runUntilIdle();
    // Once the dismissal transition ends, nothing is presented and exactly one close was reported.
    EXPECT_EQ(screen_.root->presentedViewController(), nullptr);
    EXPECT_EQ(listener.count("closed"), 1u);
  }
  void expectTracked(const std::string& adId, const Strings& progress) {
    // Waits for at least one of each hit and three progress hits. It then drains the queue so that
    // any late duplicate is caught by the exact counts below.
    ASSERT_TRUE(waitFor([&] {
      return hits(adId, "impression") && hits(adId, "click") && hits(adId, "complete") &&
             hits(adId, "close") && progressQueries(adId).size() >= 3;
    }));
    MainQueue::shared().runUntilIdle();
    EXPECT_EQ(hits(adId, "impression"), 1u);
    EXPECT_EQ(hits(adId, "click"), 1u);
    EXPECT_EQ(hits(adId, "complete"), 1u);
    EXPECT_EQ(hits(adId, "close"), 1u);
    EXPECT_EQ(progressQueries(adId), progress);
    // The show result and lifecycle events must reach the log server too; logServerHas flushes
    // until they arrive.
    EXPECT_TRUE(logServerHas("show_result"));
    EXPECT_TRUE(logServerHas("lifecycle"));
  }

  TestEnvironment env_{TestEnvironment::Options{.manualClock = true, .manualQueues = false}};
  AdServerFixture server_;
  tools::ConfigEndpoint configEndpoint_;
  tools::LogReportEndpoint logEndpoint_;
  tools::AdEndpoint ads_;
  tools::MediaEndpoint media_;
  tools::ImageEndpoint images_;
  tools::TrackingEndpoint tracking_;
  std::shared_ptr<services::ScriptedURLOpener> opener_ = std::make_shared<services::ScriptedURLOpener>();
  // TestScreen supplies the window and the root view controller that ads are shown from.
  TestScreen screen_;
};

TEST_F(FullScreenAdEndToEndTest, RewardVideoPlaysRewardsShowsItsEndCardAndCloses) {
  auto listener = std::make_shared<RewardListener>();
  // The ad lives on the test's stack and is destroyed explicitly once the checks are done.
  KavrelRewardVideoAd ad(
      KavrelRewardVideoAdSlot::builder()->withSlotId(tools::fixtures::kRewardVideoSlotId)->build());
  const std::string adId = loadAndShow(ad, listener);
  ASSERT_FALSE(adId.empty());
  EXPECT_EQ(presented()->templateEngine()->adType(), "reward_video");
  // The reward video's call-to-action is the download button, while the interstitial test taps the
  // CTA button.
  playThrough(*listener, [&] { return presented()->templateEngine()->components()->downloadButton; });
  // Exactly one reward verification is expected over the whole play-through.
  EXPECT_EQ(listener->count("reward"), 1u);
  // The reward video also reports the start of its progress.
  expectTracked(adId, {"p=0", "p=25", "p=50", "p=75"});
  ad.destroy();
}

TEST_F(FullScreenAdEndToEndTest, InterstitialPlaysShowsItsEndCardAndCloses) {
  auto listener = std::make_shared<InterstitialListener>();
  KavrelInterstitialAd ad(
      KavrelInterstitialAdSlot::builder()->withSlotId(tools::fixtures::kInterstitialSlotId)->build());
  const std::string adId = loadAndShow(ad, listener);
  ASSERT_FALSE(adId.empty());
  EXPECT_EQ(presented()->templateEngine()->adType(), "interstitial");
  EXPECT_EQ(presented()->displayMode(), "fullscreen");
  playThrough(*listener, [&] { return presented()->templateEngine()->components()->ctaButton; });
  // Unlike the reward video, the interstitial is expected to send no p=0 progress hit.
  expectTracked(adId, {"p=25", "p=50", "p=75"});
  ad.destroy();
}

}  // namespace
}  // namespace kavrel::test

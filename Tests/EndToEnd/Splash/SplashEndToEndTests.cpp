/*
 * Plays the splash format end to end as a host app would: the reference server serves the ad, its
 * image or video media and its tracking, and a test screen hosts the container. SetUp registers
 * every route, gives the ad loader a fresh request queue, registers the built-in templates,
 * injects a scripted motion manager and initialises the SDK with sensors allowed. TearDown
 * destroys the SDK, waits for the reporter and resets the template registry. loadAndShow loads the
 * slot and lays the ad out full screen; tests then move the test clock and read the listener's log
 * and the tracking hits recorded for the ad's id.
 */
#include <KavrelAdSDK/KavrelAdMeta.h>
#include <KavrelAdSDK/KavrelPrivacyProvider.h>
#include <KavrelAdSDK/KavrelSdk.h>
#include <KavrelAdSDK/KavrelSdkConfig.h>
#include <KavrelAdSDK/KavrelSplashAd.h>
#include <KavrelAdSDK/KavrelSplashAdListener.h>
#include <KavrelAdSDK/KavrelSplashAdSlot.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Services/MotionManager.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "Sources/Core/Network/KavrelRequestQueue.h"
#include "Sources/Loading/KavrelAdLoader.h"
#include "Sources/Proto/ad_response.pb.h"
#include "Sources/Template/KavrelTemplateStrategyFactory.h"
#include "Sources/Template/Strategies/KavrelBuiltInTemplateStrategies.h"
#include "Sources/Tracking/KavrelLogReporter.h"
#include "Support/AdServerFixture.h"
#include "Support/Platform/TestEnvironment.h"
#include "Template/TemplateTestSupport.h"
#include "Tools/AdServer/AdEndpoint.h"
#include "Tools/AdServer/AdFixtures.h"
#include "Tools/AdServer/ImageEndpoint.h"
#include "Tools/AdServer/MediaEndpoint.h"
#include "Tools/AdServer/TrackingEndpoint.h"

namespace {

namespace ui = kavrel::platform::ui;
namespace fixtures = kavrel::tools::fixtures;
using kavrel::platform::dispatch::MainQueue;
using kavrel::platform::services::ScriptedMotionManager;
using kavrel::tools::MediaEndpoint;
using Log = std::vector<std::string>;

constexpr const char* kAppId = "e2e-splash-app";
constexpr const char* kAppKey = "e2e-splash-key";

// Passed to the config alongside withUseSensor(true), giving the shake test a provider that
// permits sensor data.
struct SensorAllowed : KavrelPrivacyProvider {
  std::optional<bool> canCollectSensorData() override { return true; }
};

// Records each callback as one string in call order. Countdown ticks are the bare number of
// seconds, which the video test picks out by their leading digit.
struct Listener : KavrelSplashAdListener {
  void onAdLoaded() override { log.push_back("loaded"); }
  void onAdLoadFailed(const std::shared_ptr<const KavrelError>& e) override {
    log.push_back("loadFailed:" + e->message());
  }
  void onAdShow() override { log.push_back("show"); }
  void onAdShowFailed(const std::shared_ptr<const KavrelError>& e) override {
    log.push_back("showFailed:" + e->message());
  }
  void onAdClicked() override { log.push_back("clicked"); }
  void onAdClosed() override { log.push_back("closed"); }
  void onAdCountdown(int64_t seconds) override { log.push_back(std::to_string(seconds)); }
  void onRenderSuccess() override { log.push_back("rendered"); }
  void onRenderFail(const std::shared_ptr<const KavrelError>& e) override {
    log.push_back("renderFail:" + e->message());
  }
  bool has(const std::string& entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }
  Log log;
};

// A host app showing the splash served by the reference server in its launch view controller.
class SplashEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    media_.registerRoutes(server_.server());
    images_.registerRoutes(server_.server());
    tracking_.registerRoutes(server_.server());
    ads_.install(server_.server());
    ads_.registerApp(kAppId, kAppKey);
    KavrelAdLoader::configureForTestingWithRequestQueue(KavrelRequestQueue::create(), nullptr, 0);
    KavrelBuiltInTemplateStrategies::registerAll();
    // Every motion manager the SDK creates is this test's scripted one, so deliverAfter decides
    // which motion samples arrive and when.
    kavrel::platform::services::setMotionManagerFactory([this] { return motion_; });
    ASSERT_TRUE(KavrelSdk::sharedInstance()->initWithConfig(KavrelSdkConfig::builderWithAppId(kAppId, kAppKey)
                                                                ->withUseSensor(true)
                                                                ->withPrivacyProvider(privacy_)
                                                                ->build()));
  }
  void TearDown() override {
    KavrelSdk::sharedInstance()->destroy();
    KavrelLogReporter::waitForReleases();
    KavrelTemplateStrategyFactory::reset();
  }

  // Pumps the main queue until pred holds, giving up after 20'000 ms.
  static bool waitFor(const std::function<bool()>& pred) {
    return MainQueue::shared().runUntil(pred, 20'000);
  }

  // Loads the splash slot and shows it full screen in the host's view controller.
  std::unique_ptr<KavrelSplashAd> loadAndShow() {
    auto ad = std::make_unique<KavrelSplashAd>(
        KavrelSplashAdSlot::builder()->withSlotId(fixtures::kSplashSlotId)->build());
    ad->setListener(listener_);
    ad->load();
    // The load must end with exactly one entry, "loaded", before the container is sized to the
    // root view and shown; layoutIfNeeded then gives the template its frames.
    EXPECT_TRUE(waitFor([&] { return !listener_->log.empty(); }));
    EXPECT_EQ(listener_->log, Log{"loaded"});
    container_->setFrame(screen_.root->view()->bounds());
    screen_.root->view()->addSubview(container_);
    ad->showInContainer(container_);
    screen_.window->layoutIfNeeded();
    return ad;
  }
  // Moves the clock in small steps, letting the network and media threads answer in between.
  bool advanceUntil(const std::function<bool()>& pred, int64_t maxMs) {
    // Each step first pumps the main queue for up to 100 ms, then advances the test clock by 250
    // ms. For example, a maxMs of 20000 allows 81 steps (0 through 20000 inclusive), followed by
    // one last check of pred.
    for (int64_t elapsed = 0; elapsed <= maxMs; elapsed += 250) {
      if (MainQueue::shared().runUntil(pred, 100)) return true;
      env_.advanceBy(250);
    }
    return pred();
  }
  std::string trackPrefix(const KavrelSplashAd& ad) const {
    // Tracking paths are /track/<ad id>/<event>, so impression, click and close hits are counted
    // per ad. adId is dereferenced, so the ad must have loaded.
    return "/track/" + *ad.getAdMeta()->adId() + "/";
  }
  size_t hits(const std::string& path) const { return tracking_.hitsForPath(path).size(); }

  kavrel::test::TestEnvironment env_;
  kavrel::test::AdServerFixture server_;
  kavrel::tools::MediaEndpoint media_;
  kavrel::tools::ImageEndpoint images_;
  kavrel::tools::TrackingEndpoint tracking_;
  kavrel::tools::AdEndpoint ads_;
  kavrel::test::TestScreen screen_;
  std::shared_ptr<ScriptedMotionManager> motion_ = std::make_shared<ScriptedMotionManager>();
  std::shared_ptr<SensorAllowed> privacy_ = std::make_shared<SensorAllowed>();
  std::shared_ptr<Listener> listener_ = std::make_shared<Listener>();
  std::shared_ptr<ui::View> container_ = ui::View::create();
};

// The served image splash counts its five seconds down, is seen once and closes itself.
TEST_F(SplashEndToEndTest, ImageSplashCountsDownAndCloses) {
  auto ad = loadAndShow();
  // Six seconds cover the five-second countdown with margin. The expected log places "show"
  // between ticks 4 and 3 and "closed" right after 1.
  env_.advanceBy(6000);
  ASSERT_TRUE(waitFor([&] { return listener_->has("closed"); }));
  EXPECT_EQ(listener_->log, (Log{"loaded", "rendered", "5", "4", "show", "3", "2", "1", "closed"}));
  EXPECT_FALSE(ad->isShowing());
  const auto prefix = trackPrefix(*ad);
  EXPECT_TRUE(waitFor([&] { return hits(prefix + "impression") == 1 && hits(prefix + "close") == 1; }));
  EXPECT_EQ(hits(prefix + "click"), 0u);
  // A second load after the close must produce no new callback and no second impression, which the
  // next lines check.
  ad->load();  // the splash ended itself for good
  MainQueue::shared().runUntilIdle();
  EXPECT_EQ(listener_->log.back(), "closed");
  EXPECT_EQ(hits(prefix + "impression"), 1u);
}

// A hard shake, once the start delay has passed, opens the ad: the server records the user's click.
TEST_F(SplashEndToEndTest, ShakeClicksTheImageSplash) {
  auto ad = loadAndShow();
  // Sends a resting reading at 3100 ms, then 2.5 on the first axis at 3200 ms. The clock stops at
  // 3300 ms, before the countdown would end, so "clicked" follows tick 2 in the log.
  motion_->deliverAfter(3100, {0, 0, 1});
  motion_->deliverAfter(3200, {2.5, 0, 1});
  env_.advanceBy(3300);
  ASSERT_TRUE(waitFor([&] { return listener_->has("closed"); }));
  EXPECT_EQ(listener_->log, (Log{"loaded", "rendered", "5", "4", "show", "3", "2", "clicked", "closed"}));
  const auto prefix = trackPrefix(*ad);
  ASSERT_TRUE(waitFor([&] { return hits(prefix + "click") == 1; }));
  // "ur": a user's click; the time is the shake's.
  EXPECT_EQ(tracking_.hitsForPath(prefix + "click").at(0).query, "src=ur&ts=1700000003200");
  EXPECT_TRUE(waitFor([&] { return hits(prefix + "impression") == 1; }));
}

// A served video splash counts the video's remaining seconds down and closes when the video ends.
TEST_F(SplashEndToEndTest, VideoSplashCountsTheVideoDownAndCloses) {
  // Rewrites the served answer into a video creative. The video URL reuses the image URL's origin
  // (everything before /media/), so it points at this server's media endpoint with that endpoint's
  // size and duration, and the template number becomes 30110.
  ads_.editFixtureAnswers(fixtures::kSplashSlotId, [](fixtures::pb::AdResponse& answer) {
    auto* ad = answer.mutable_data()->mutable_ad();
    auto* material = ad->mutable_material();
    const std::string origin = material->image_url().substr(0, material->image_url().find("/media/"));
    material->set_creative_type(fixtures::pb::CREATIVE_TYPE_VIDEO);
    material->set_video_url(origin + MediaEndpoint::kVideoPath);
    material->set_video_width(MediaEndpoint::kVideoWidth);
    material->set_video_height(MediaEndpoint::kVideoHeight);
    material->set_video_duration_ms(MediaEndpoint::kVideoDurationMs);
    ad->mutable_template_info()->set_template_number("30110");
  });
  auto ad = loadAndShow();
  // Waits until the player has requested the video before moving the clock.
  ASSERT_TRUE(waitFor([&] { return !server_.server().requestsForPath(MediaEndpoint::kVideoPath).empty(); }));
  // Allows the whole video plus 5000 ms of stepped clock for the close to arrive.
  ASSERT_TRUE(advanceUntil([&] { return listener_->has("closed"); }, MediaEndpoint::kVideoDurationMs + 5000));
  Log seconds;
  // Countdown entries are the only log strings that start with a digit. The first must be 15 and
  // the last 1, following the video's remaining seconds.
  for (const auto& entry : listener_->log) {
    if (!entry.empty() && std::isdigit(static_cast<unsigned char>(entry[0]))) seconds.push_back(entry);
  }
  EXPECT_EQ(seconds.front(), "15");
  EXPECT_EQ(seconds.back(), "1");
  // Exactly one "show" must appear, however many ticks come before it.
  EXPECT_EQ(std::count(listener_->log.begin(), listener_->log.end(), "show"), 1);
  EXPECT_EQ(listener_->log.back(), "closed");
  const auto prefix = trackPrefix(*ad);
  EXPECT_TRUE(waitFor([&] { return hits(prefix + "impression") == 1 && hits(prefix + "close") == 1; }));
}

}  // namespace

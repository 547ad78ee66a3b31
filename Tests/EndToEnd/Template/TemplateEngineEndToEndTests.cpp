/*
 * Binds a reward-video ad served by the reference server into the built-in template engine and
 * drives it as a reward format would. The constructor registers the media, image and ad routes, a
 * fresh loader queue and the built-in strategies; the destructor resets the strategy registry. The
 * test loads through KavrelAdLoader, inflates a template into the test screen and binds the ad
 * with recording callbacks. ProgressForwarder feeds a real video player's progress and completion
 * into the engine, after which the test taps the controls and repeats the binding with an end
 * card.
 */
#include <KavrelAdSDK/KavrelRewardVideoAdSlot.h>
#include <KavrelAdSDK/KavrelSdkConfig.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TestSupport.h"
#include "Sources/Core/Network/KavrelRequestQueue.h"
#include "Sources/Loading/KavrelAdLoader.h"
#include "Sources/Media/KavrelVideoPlayerView.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Template/KavrelTemplateConfig.h"
#include "Sources/Template/KavrelTemplateEngine.h"
#include "Sources/Template/KavrelTemplateStrategyFactory.h"
#include "Sources/Template/Strategies/KavrelBuiltInTemplateStrategies.h"
#include "Support/AdServerFixture.h"
#include "Support/Platform/TestEnvironment.h"
#include "Support/VideoTestSupport.h"
#include "Template/Engine/TemplateEngineTestSupport.h"
#include "Tools/AdServer/AdEndpoint.h"
#include "Tools/AdServer/AdFixtures.h"
#include "Tools/AdServer/ImageEndpoint.h"
#include "Tools/AdServer/MediaEndpoint.h"

namespace kavrel::test {
namespace {

namespace ui = kavrel::platform::ui;
using kavrel::platform::dispatch::MainQueue;
using kavrel::tools::MediaEndpoint;
using Strings = std::vector<std::string>;

constexpr const char* kAppId = "e2e-template-app";
constexpr const char* kAppKey = "e2e-template-key";

// What a reward-video format does with its player: progress and the end go to the engine.
class ProgressForwarder : public KavrelVideoPlayerViewCallback {
 public:
  explicit ProgressForwarder(std::shared_ptr<KavrelTemplateEngine> engine) : engine_(std::move(engine)) {}
  void onPrepared() override {}
  void onPlayStart() override { started = true; }
  void onResume() override {}
  void onPlayingWithCurrentPositionMs(int64_t positionMs, int64_t durationMs) override {
    engine_->updateRewardVideoProgress(positionMs, durationMs);
  }
  void onCompleted() override { engine_->markRewardVideoCompleted(); }
  void onFirstFrameRendered() override {}
  void onMuteStateChanged(bool) override {}
  void onErrorWithCode(int64_t code, const std::string& message) override {
    ADD_FAILURE() << code << " " << message;
  }
  bool started = false;

 private:
  std::shared_ptr<KavrelTemplateEngine> engine_;
};

class TemplateEngineEndToEndTest : public ::testing::Test {
 protected:
  TemplateEngineEndToEndTest() {
    media_.registerRoutes(server_.server());
    images_.registerRoutes(server_.server());
    ads_.install(server_.server());
    ads_.registerApp(kAppId, kAppKey);
    KavrelAdLoader::configureForTestingWithRequestQueue(KavrelRequestQueue::create(), nullptr, 0);
    KavrelBuiltInTemplateStrategies::registerAll();
  }
  ~TemplateEngineEndToEndTest() override { KavrelTemplateStrategyFactory::reset(); }

  static bool waitFor(const std::function<bool()>& pred) {
    return MainQueue::shared().runUntil(pred, 20'000);
  }
  // Casts without checking, so the view must be an ImageView. An image that has not loaded yet
  // counts as no match, so waitFor keeps polling.
  static bool hasImageOfWidth(const std::shared_ptr<ui::View>& view, int pixelWidth) {
    auto image = std::static_pointer_cast<ui::ImageView>(view)->image();
    return image && image->pixelWidth() == pixelWidth;
  }
  // Labels return their text; any other view is taken to be a button and returns its normal-state
  // title, or an empty string when none is set.
  static std::string text(const std::shared_ptr<ui::View>& view) {
    if (auto label = std::dynamic_pointer_cast<ui::Label>(view)) return label->text();
    return std::static_pointer_cast<ui::Button>(view)->titleForState(ui::ControlStateNormal).value_or("");
  }
  // Creates the engine for the given ad type in portrait with template 10010 and returns null if
  // inflation fails. Otherwise it sizes the root view to the screen and adds it there, so layout
  // and taps reach the components.
  std::shared_ptr<KavrelTemplateEngine> inflated(const std::string& adType) {
    auto engine = KavrelTemplateEngine::create(KavrelTemplateContext::withViewController(screen_.root),
                                               adType, "portrait", "10010");
    if (!engine->inflate()) return nullptr;
    engine->rootView()->setFrame(screen_.root->view()->bounds());
    screen_.root->view()->addSubview(engine->rootView());
    return engine;
  }

  TestEnvironment env_;
  AdServerFixture server_;
  tools::MediaEndpoint media_;
  tools::ImageEndpoint images_;
  tools::AdEndpoint ads_;
  TestScreen screen_;
};

TEST_F(TemplateEngineEndToEndTest, BindsAServedRewardAdAndReportsItsProgressAndTaps) {
  std::shared_ptr<const KavrelAdResponseData> ad;
  KavrelAdLoader::loadRewardVideoAdWithSlot(
      KavrelRewardVideoAdSlot::builder()->withSlotId(tools::fixtures::kRewardVideoSlotId)->build(),
      KavrelSdkConfig::builderWithAppId(kAppId, kAppKey)->build(), std::string("e2e-template-load"),
      [&](const std::shared_ptr<const KavrelAdResponseData>& loaded) { ad = loaded; },
      [&](int64_t code, const std::string& message) { FAIL() << code << " " << message; });
  // Pumps until the success callback has stored the ad; the failure callback fails the test.
  ASSERT_TRUE(waitFor([&] { return ad != nullptr; }));

  auto engine = inflated("reward_video");
  ASSERT_NE(engine, nullptr);
  const auto& c = *engine->components();
  // The player is sized to the template's video slot and added into it before the ad is bound.
  auto player = KavrelVideoPlayerView::create(c.videoPlayer->bounds());
  c.videoPlayer->addSubview(player);
  auto callbacks = std::make_shared<RecordingCallbacks>();
  engine->bindAdData(ad, KavrelTemplateConfig::builderWithTemplateId(engine->fullTemplateId())->build(),
                     std::static_pointer_cast<KavrelRewardVideoTemplateCallback>(callbacks));

  EXPECT_EQ(text(c.appName), *ad->title());
  EXPECT_EQ(text(c.appDesc), "A fixture of the reference ad server");
  EXPECT_EQ(text(c.downloadButton), "查看详情");
  EXPECT_TRUE(player->isMuted()) << "the served ad starts muted";
  // The icon (128 px) and the video cover (720 px) arrive through the image loader.
  EXPECT_TRUE(waitFor([&] { return hasImageOfWidth(c.appIcon, 128) && hasImageOfWidth(c.videoCover, 720); }));

  // The forwarder is attached before start so every progress update from the player reaches the
  // engine.
  auto forwarder = std::make_shared<ProgressForwarder>(engine);
  player->setCallback(forwarder);
  player->setVideoUrl(*ad->videoUrl());
  player->start();
  ASSERT_TRUE(waitFor([&] { return forwarder->started; }));
  // The clock steps through the whole video below (see holdsWholeVideo).
  auto avPlayer = std::dynamic_pointer_cast<KavrelAVVideoPlayer>(player->videoPlayer());
  ASSERT_NE(avPlayer, nullptr);
  ASSERT_TRUE(waitFor([&] { return holdsWholeVideo(*avPlayer); }));
  // 80 % of 15 s: the countdown runs from 12 and the reward comes once, at 12 s.
  env_.advanceBy(MediaEndpoint::kVideoDurationMs);
  ASSERT_TRUE(waitFor([&] { return engine->isRewardVideoCompleted(); }));
  // Builds the expected callback sequence: "tick 12" down to "tick 1", then "reward" exactly once.
  Strings expected;
  for (int remaining = 12; remaining >= 1; --remaining)
    expected.push_back("tick " + std::to_string(remaining));
  expected.push_back("reward");
  EXPECT_EQ(callbacks->take(), expected);
  EXPECT_EQ(text(c.rewardTip), "已获取奖励");

  // Layout comes first so the buttons have frames to receive the taps.
  screen_.window->layoutIfNeeded();
  ui::tap(c.muteButton);
  EXPECT_FALSE(player->isMuted());
  ui::tap(c.downloadButton);
  ui::tap(c.rewardSkipButton);
  // take returns the recorded strings and clears them, so each check sees only what happened since
  // the previous one; the skip entry ends with earned because the reward came before the tap.
  EXPECT_EQ(callbacks->take(), (Strings{"mute", "download", "skip 0 0 0 earned"}));

  // The end card after the video: its cover and taps, close included.
  auto endCard = inflated("endcard");
  ASSERT_NE(endCard, nullptr);
  endCard->bindAdData(ad, KavrelTemplateConfig::builderWithTemplateId(endCard->fullTemplateId())->build(),
                      std::static_pointer_cast<KavrelEndCardTemplateCallback>(callbacks));
  EXPECT_TRUE(waitFor([&] { return hasImageOfWidth(endCard->components()->coverImage, 720); }));
  screen_.window->layoutIfNeeded();
  ui::tap(endCard->components()->ctaButton);
  ui::tap(endCard->components()->closeButton);
  EXPECT_EQ(callbacks->take(), (Strings{"cta", "close"}));
  // Both engines are destroyed here, before the fixture's destructor resets the strategy registry.
  endCard->destroy();
  engine->destroy();
}

}  // namespace
}  // namespace kavrel::test

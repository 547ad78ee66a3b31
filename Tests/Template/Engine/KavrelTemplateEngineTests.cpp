/*
 * Exercises KavrelTemplateEngine through its public calls: argument checks at creation, inflate
 * and bind order, how ad texts and image URLs land in the named components, the reward countdown
 * and its callbacks, the delayed call-to-action card, the mute button, and how each format routes
 * taps. Some engines run over PlainViewsStrategy registered for their ad type, others over the
 * built-in strategies registered in SetUp. RecordingCallbacks records each callback as a short
 * string that take() returns and clears, and the environment's manual clock drives the timed
 * steps.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/Animation.h"
#include "Platform/UI/TestSupport.h"
#include "Sources/Core/Errors/KavrelException.h"
#include "Sources/Media/KavrelImageViewTarget.h"
#include "Sources/Media/KavrelVideoPlayerView.h"
#include "Sources/Model/KavrelAdConfig.h"
#include "Sources/Model/KavrelAppInfo.h"
#include "Sources/Template/KavrelAdChoiceView.h"
#include "Sources/Template/KavrelComplianceInfoView.h"
#include "Sources/Template/KavrelComplianceLinkOpener.h"
#include "Sources/Template/KavrelTemplate.h"
#include "Sources/Template/KavrelTemplateConfig.h"
#include "Sources/Template/KavrelTemplateEngine.h"
#include "Sources/Template/KavrelTemplateStrategyFactory.h"
#include "Sources/Template/Strategies/KavrelBuiltInTemplateStrategies.h"
#include "Support/Platform/TestEnvironment.h"
#include "Template/Engine/TemplateEngineTestSupport.h"

namespace ui = kavrel::platform::ui;
using kavrel::test::PlainViewsStrategy;
using kavrel::test::RecordingCallbacks;
using kavrel::test::ScriptedAd;
using Strings = std::vector<std::string>;

namespace {

// An empty result means no URL load was bound to the view, which is what the library-icon checks
// expect.
std::optional<std::string> boundURL(const std::shared_ptr<ui::View>& view) {
  return KavrelImageViewTarget::boundURLStringForImageView(std::dynamic_pointer_cast<ui::ImageView>(view));
}

// Precondition: the view is a Label.
std::string labelText(const std::shared_ptr<ui::View>& view) {
  return std::dynamic_pointer_cast<ui::Label>(view)->text();
}

class TemplateEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Strategies are registered per test and the factory is reset in TearDown, so a strategy
    // swapped in by plainEngine doesn't carry over into the next test.
    kavrel::test::registerShippedResourceBundle();
    KavrelBuiltInTemplateStrategies::registerAll();
  }
  void TearDown() override { KavrelTemplateStrategyFactory::reset(); }

  std::shared_ptr<KavrelTemplateEngine> engine(const std::string& adType,
                                               const std::string& orientation = "portrait",
                                               const std::string& number = "10010") {
    // Not inflated: callers decide when to inflate, which lets tests see the state before it.
    return KavrelTemplateEngine::create(KavrelTemplateContext::withViewController(screen_.root), adType,
                                        orientation, number);
  }
  // An engine of `adType` over the plain-views strategy, inflated.
  std::shared_ptr<KavrelTemplateEngine> plainEngine(const std::string& adType,
                                                    const std::string& number = "1") {
    plain_ = std::make_shared<PlainViewsStrategy>(adType);
    // Registered under adType so that the engine created next uses it instead of the built-in one.
    KavrelTemplateStrategyFactory::registerStrategy(plain_, adType);
    auto result = engine(adType, "portrait", number);
    result->inflate();
    return result;
  }
  // A bare template configuration; the bind only needs it to be non-null.
  static std::shared_ptr<const KavrelTemplateConfig> config() {
    return KavrelTemplateConfig::builderWithTemplateId("t")->build();
  }
  static std::shared_ptr<const KavrelAdConfig> adConfig(
      const std::function<void(KavrelAdConfigBuilder&)>& edit) {
    auto builder = KavrelAdConfig::builder();
    edit(*builder);
    return builder->build();
  }
  void show(const std::shared_ptr<KavrelTemplateEngine>& e) {
    auto root = e->rootView();
    // Sized to the root view and laid out so that taps hit-test and frame-dependent values, such
    // as the card height, are real.
    root->setFrame(screen_.root->view()->bounds());
    screen_.root->view()->addSubview(root);
    screen_.window->layoutIfNeeded();
  }

  kavrel::test::TestEnvironment env_;
  kavrel::test::TestScreen screen_;
  std::shared_ptr<PlainViewsStrategy> plain_;
};

TEST_F(TemplateEngineTest, CreationChecksArgumentsAndNormalisesTheOrientation) {
  // Each case blanks one of the four arguments, and all of them must throw the same
  // invalid-argument reason.
  const std::string reason = "context, adType, orientation and templateNumber cannot be nil or empty";
  const auto context = KavrelTemplateContext::withViewController(screen_.root);
  const struct {
    KavrelTemplateContext context;
    std::string type, orientation, number;
  } bad[] = {{{}, "banner", "portrait", "1"},
             {context, "", "portrait", "1"},
             {context, "banner", "", "1"},
             {context, "banner", "portrait", ""}};
  for (const auto& c : bad) {
    try {
      KavrelTemplateEngine::create(c.context, c.type, c.orientation, c.number);
      ADD_FAILURE() << "no exception for '" << c.type << "' '" << c.orientation << "' '" << c.number << "'";
    } catch (const KavrelException& e) {
      EXPECT_EQ(e.name(), "NSInvalidArgumentException");
      EXPECT_EQ(e.reason(), reason);
    }
  }

  // A reward video is forced to portrait whatever orientation is asked for, and its full id joins
  // type, orientation and number; a banner keeps landscape.
  auto reward = engine("reward_video", "landscape", "10110");
  EXPECT_EQ(reward->orientation(), "portrait");
  EXPECT_EQ(reward->fullTemplateId(), "reward_video_portrait_10110");
  EXPECT_EQ(engine("banner", "landscape", "1")->orientation(), "landscape");

  // No strategy is registered for native_template, so creation succeeds with a null strategy and
  // the failure comes only at inflate.
  auto unknown = engine("native_template");
  EXPECT_EQ(unknown->strategy(), nullptr);
  try {
    unknown->inflate();
    ADD_FAILURE() << "inflate without a strategy did not throw";
  } catch (const KavrelException& e) {
    EXPECT_EQ(e.name(), "NSInternalInconsistencyException");
    EXPECT_EQ(e.reason(), "No strategy available for adType: native_template");
  }
}

TEST_F(TemplateEngineTest, InflateFailureClearsStateButKeepsAnEarlierWrapperAndBindNeedsInflate) {
  auto ad = std::make_shared<ScriptedAd>();
  ad->titleText = "Title";
  auto e = plainEngine("splash");
  // The first inflate created the template wrapper, whose root view and id come from the engine's
  // type, orientation and number.
  auto wrapper = e->templateObject();
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(e->rootView(), wrapper->rootView());
  EXPECT_EQ(wrapper->templateId(), "splash_portrait_1");

  // A strategy answer without components makes inflate return null and clears the components and
  // the inflate result, while the wrapper from the first inflate stays.
  plain_->answerWithoutComponents = true;
  EXPECT_EQ(e->inflate(), nullptr);
  EXPECT_EQ(e->components(), nullptr);
  EXPECT_EQ(e->inflateResult(), nullptr);
  EXPECT_EQ(e->templateObject(), wrapper);

  // With the wrapper but no inflate result, and with a missing configuration, binding does nothing.
  e->bindAdData(ad, config());
  EXPECT_EQ(plain_->bindCount, 0);
  plain_->answerWithoutComponents = false;
  ASSERT_NE(e->inflate(), nullptr);
  e->bindAdData(ad, nullptr);
  e->bindAdData(nullptr, config());
  EXPECT_EQ(plain_->bindCount, 0);
  e->bindAdData(ad, config());
  EXPECT_EQ(plain_->bindCount, 1);

  // Binding an engine that was never inflated leaves its components null.
  auto before = engine("banner");
  auto callbacks = std::make_shared<RecordingCallbacks>();
  before->bindAdData(ad, config(), std::static_pointer_cast<KavrelBannerTemplateCallback>(callbacks));
  EXPECT_EQ(before->components(), nullptr);
}

TEST_F(TemplateEngineTest, BindsTextsAndImagesIntoTheNamedComponents) {
  auto ad = std::make_shared<ScriptedAd>();
  // A blank title keeps the strategy's text, the other texts are trimmed, and the call-to-action
  // loses its trailing " >".
  ad->titleText = " \n ";
  ad->descriptionText = "  A description ";
  ad->sourceText = "Source";
  ad->cta = "立即下载 > ";
  ad->image = "https://img.test/main.png";
  ad->icon = "https://img.test/icon.png";
  ad->images = {"https://img.test/1.png", "https://img.test/2.png", "https://img.test/3.png",
                "https://img.test/4.png", "https://img.test/5.png"};
  auto e = plainEngine("interstitial");
  e->bindAdData(ad, config());
  const auto& c = *e->components();
  EXPECT_EQ(labelText(c.appName), "strategy title") << "blank title replaced the strategy's text";
  EXPECT_EQ(labelText(c.appDesc), "A description");
  EXPECT_EQ(labelText(c.appSource), "Source");
  EXPECT_EQ(std::dynamic_pointer_cast<ui::Button>(c.ctaButton)->titleForState(ui::ControlStateNormal),
            "立即下载");
  EXPECT_EQ(boundURL(c.coverImage), "https://img.test/main.png");
  // The main image also fills the interstitial media extra view, and the third of the five images
  // fills native image 3.
  EXPECT_EQ(boundURL(e->extraViewForKey(KavrelTemplateExtraInterstitialMediaImage)),
            "https://img.test/main.png");
  EXPECT_EQ(boundURL(e->extraViewForKey(KavrelTemplateExtraNativeImage3)), "https://img.test/3.png");
  // The interstitial bottom bar keeps the library's own icon.
  auto barIcon = std::dynamic_pointer_cast<ui::ImageView>(c.interstitialAdIcon);
  EXPECT_TRUE(kavrel::test::isLibraryLogo(barIcon->image()));
  EXPECT_FALSE(barIcon->isHidden());
  EXPECT_FALSE(boundURL(barIcon).has_value());

  // A video ad's cover shows the video cover, else the icon (the end card falls back to the image).
  ad->video = "https://video.test/v.mp4";
  auto video = plainEngine("reward_video");
  video->bindAdData(ad, config());
  EXPECT_EQ(boundURL(video->components()->videoCover), "https://img.test/icon.png");
  ad->videoCover = "https://img.test/cover.png";
  video->bindAdData(ad, config());
  EXPECT_EQ(boundURL(video->components()->videoCover), "https://img.test/cover.png");
  ad->videoCover.reset();
  auto endCard = plainEngine("endcard");
  endCard->bindAdData(ad, config());
  EXPECT_EQ(boundURL(endCard->components()->coverImage), "https://img.test/main.png");

  // Banner: the image doubles as the app icon.
  auto banner = plainEngine("banner");
  banner->bindAdData(ad, config());
  EXPECT_EQ(boundURL(banner->components()->appIcon), "https://img.test/main.png");
  EXPECT_EQ(boundURL(banner->extraViewForKey(KavrelTemplateExtraBannerImage)), "https://img.test/main.png");
}

TEST_F(TemplateEngineTest, PortraitSplashShowsTheLibraryTextsAndNativeFallsBackToTheMainImage) {
  auto ad = std::make_shared<ScriptedAd>();
  ad->titleText = "Ad title";
  ad->descriptionText = "Ad description";
  ad->cta = "Go";
  ad->image = "https://img.test/main.png";
  ad->icon = "https://img.test/icon.png";
  // The same format with number 30011, below, shows the ad's own title, so the library texts
  // depend on the template number.
  auto splash = plainEngine("splash", "30010");
  splash->bindAdData(ad, config());
  const auto& c = *splash->components();
  EXPECT_EQ(labelText(c.appName), "Kavrel SDK");
  EXPECT_EQ(labelText(c.appDesc), "Kavrel 广告SDK");
  EXPECT_EQ(std::dynamic_pointer_cast<ui::Button>(c.ctaButton)->titleForState(ui::ControlStateNormal),
            "点击跳转详情页或第三方应用  ›");
  EXPECT_FALSE(boundURL(c.appIcon).has_value()) << "the icon load must give way to the library icon";
  EXPECT_TRUE(kavrel::test::isLibraryLogo(std::dynamic_pointer_cast<ui::ImageView>(c.appIcon)->image()));

  auto other = plainEngine("splash", "30011");
  other->bindAdData(ad, config());
  EXPECT_EQ(labelText(other->components()->appName), "Ad title");

  // Native has only the main image to fall back on: image 1 takes it and image 2 stays unbound.
  auto native = plainEngine("native");
  native->bindAdData(ad, config());
  EXPECT_EQ(boundURL(native->extraViewForKey(KavrelTemplateExtraNativeImage1)), "https://img.test/main.png");
  EXPECT_FALSE(boundURL(native->extraViewForKey(KavrelTemplateExtraNativeImage2)).has_value());
}

// Reports are (position ms, duration ms); the expected log holds the callbacks they cause.
TEST_F(TemplateEngineTest, RewardProgressCountsDownToTheThreshold) {
  struct Report {
    int64_t position;
    int64_t duration;
  };
  // The expectations imply a threshold of percent × duration rounded up to whole seconds, with a
  // tick of the seconds still left (rounded up) whenever that count changes. In the first case the
  // threshold is 7 000 ms: 5 999 leaves 1 001 ms and ticks 2, 6 999 leaves 1 ms and ticks 1, and 7
  // 000 earns. At 90 % of 15 s, 13.5 s rounds up to 14 s, so 13 999 still ticks 1.
  const struct {
    const char* name;
    int64_t percent;
    int64_t knownDurationMs;
    std::vector<Report> reports;
    Strings expected;
    std::string tip;
  } cases[] = {
      // 28 % of 25 s is exactly 7 s, not 8.
      {"28% of 25 s",
       28,
       25'000,
       {{5'999, 25'000}, {6'999, 25'000}, {7'000, 25'000}},
       {"tick 2", "tick 1", "reward"},
       "已获取奖励"},
      {"90% of 15 s",
       90,
       15'000,
       {{13'999, 15'000}, {14'000, 15'000}, {14'500, 15'000}},
       {"tick 1", "reward"},
       "已获取奖励"},
      {"100% of 30.5 s never reached by progress",
       100,
       30'500,
       {{30'500, 30'500}},
       {"tick 1"},
       "1秒后领取奖励"},
      {"same remaining seconds tick once",
       90,
       20'000,
       {{0, 20'000}, {100, 20'000}, {999, 20'000}},
       {"tick 18"},
       "18秒后领取奖励"},
      {"0% with a known duration is earned at bind", 0, 10'000, {{0, 10'000}}, {"reward"}, "已获取奖励"},
      {"0% with an unknown duration at the first report", 0, 0, {{-50, 10'000}}, {"reward"}, "已获取奖励"},
      {"150% counts as 100", 150, 10'000, {{9'000, 10'000}}, {"tick 1"}, "1秒后领取奖励"},
      {"-5% counts as 0", -5, 10'000, {}, {"reward"}, "已获取奖励"},
      {"zero duration reports are ignored", 90, 0, {{1'000, 0}, {1'000, -5}}, {}, ""},
  };
  // For 100 % of 30.5 s the threshold rounds up to 31 s, past the video's end, so the tip stays at
  // one second. Reports with a non-positive duration are skipped and leave no tip.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ad = std::make_shared<ScriptedAd>("video");
    ad->durationMs = c.knownDurationMs;
    ad->config = adConfig([&](KavrelAdConfigBuilder& b) { b.setRewardConditionPercent(c.percent); });
    auto callbacks = std::make_shared<RecordingCallbacks>();
    auto e = engine("reward_video");
    ASSERT_NE(e->inflate(), nullptr);
    e->bindAdData(ad, config(), std::static_pointer_cast<KavrelRewardVideoTemplateCallback>(callbacks));
    // Reports reach the engine directly, with no clock involved, so every callback is recorded by
    // the time take() runs.
    for (const auto& r : c.reports) e->updateRewardVideoProgress(r.position, r.duration);
    EXPECT_EQ(callbacks->take(), c.expected);
    EXPECT_EQ(labelText(e->components()->rewardTip), c.tip);
  }
}

TEST_F(TemplateEngineTest, StatusTapReportsProgressAndCompletionEndsTheCountdown) {
  auto ad = std::make_shared<ScriptedAd>("video");
  ad->durationMs = 20'000;
  auto callbacks = std::make_shared<RecordingCallbacks>();
  auto e = engine("reward_video");
  ASSERT_NE(e->inflate(), nullptr);
  e->bindAdData(ad, config(), std::static_pointer_cast<KavrelRewardVideoTemplateCallback>(callbacks));
  show(e);
  const auto& c = *e->components();
  // The status label's text switches once the reward is earned, as checked after the second tap.
  EXPECT_EQ(labelText(c.rewardStatus), "跳过");
  ui::tap(c.rewardSkipButton);
  EXPECT_EQ(callbacks->take(), (Strings{"skip 2 18 20 not-earned"}));

  // With the default condition, 18 s of 20 earns the reward; seeking back to 5 s ticks the 13 s
  // left, and reaching 19 s earns it again.
  e->updateRewardVideoProgress(18'000, 20'000);
  e->updateRewardVideoProgress(5'000, 20'000);  // seeking back counts down (and rewards) again
  e->updateRewardVideoProgress(19'000, 20'000);
  ui::tap(c.rewardSkipButton);
  EXPECT_EQ(callbacks->take(), (Strings{"reward", "tick 13", "reward", "skip 20 0 20 earned"}));
  EXPECT_EQ(labelText(c.rewardStatus), "关闭");

  // After completion, progress reports are ignored and a skip reports zeros with the reward
  // earned.
  e->markRewardVideoCompleted();
  e->updateRewardVideoProgress(1'000, 20'000);
  ui::tap(c.rewardSkipButton);
  EXPECT_EQ(callbacks->take(), (Strings{"skip 0 0 0 earned"}));

  // Completion alone earns an unearned reward; nothing reacts after destroy.
  auto second = engine("reward_video");
  ASSERT_NE(second->inflate(), nullptr);
  // A duration of 0 hides the tip at bind.
  ad->durationMs = 0;
  second->bindAdData(ad, config(), std::static_pointer_cast<KavrelRewardVideoTemplateCallback>(callbacks));
  EXPECT_TRUE(second->components()->rewardTip->isHidden());
  second->markRewardVideoCompleted();
  EXPECT_EQ(callbacks->take(), (Strings{"reward"}));
  // destroy clears the root view and the components and cuts later progress and completion off
  // from the callback.
  second->destroy();
  second->updateRewardVideoProgress(0, 10'000);
  second->markRewardVideoCompleted();
  EXPECT_TRUE(callbacks->take().empty());
  EXPECT_EQ(second->rootView(), nullptr);
  EXPECT_EQ(second->components(), nullptr);
}

// With a condition of 0 the reward is earned while the bind sets up the status; an owner may end the
// template right there.
TEST_F(TemplateEngineTest, RewardEarnedDuringTheBindMayDestroyTheEngine) {
  // Destroys the engine from inside its own reward callback, which the 0 % condition fires during
  // bind; bindAdData must cope with the engine being torn down under it.
  struct DestroyingCallbacks : RecordingCallbacks {
    void onRewardEarned() override {
      RecordingCallbacks::onRewardEarned();
      if (auto e = engine.lock()) e->destroy();
    }
    std::weak_ptr<KavrelTemplateEngine> engine;
  };
  auto ad = std::make_shared<ScriptedAd>("video");
  ad->durationMs = 10'000;
  ad->config = adConfig([](KavrelAdConfigBuilder& b) { b.setRewardConditionPercent(0); });
  auto callbacks = std::make_shared<DestroyingCallbacks>();
  auto e = plainEngine("reward_video");
  callbacks->engine = e;
  e->bindAdData(ad, config(), std::static_pointer_cast<KavrelRewardVideoTemplateCallback>(callbacks));
  // Only the reward is recorded, and the engine ends up destroyed, with no components or root
  // view.
  EXPECT_EQ(callbacks->take(), Strings{"reward"});
  EXPECT_EQ(e->components(), nullptr);
  EXPECT_EQ(e->rootView(), nullptr);
}

TEST_F(TemplateEngineTest, RewardTapsReachTheCallbackOnlyWhileItLives) {
  auto ad = std::make_shared<ScriptedAd>("video");
  ad->durationMs = 10'000;
  ad->config = adConfig([](KavrelAdConfigBuilder& b) { b.setFullScreenClickable(true); });
  ad->info = KavrelAppInfo::infoWithAppName("App", "Dev", "1.0", "https://p.test/privacy", "", "");
  auto callbacks = std::make_shared<RecordingCallbacks>();
  auto e = engine("reward_video");
  ASSERT_NE(e->inflate(), nullptr);
  e->bindAdData(ad, config(), std::static_pointer_cast<KavrelRewardVideoTemplateCallback>(callbacks));
  show(e);
  // The reveal is queued on the main queue even with no delay, so it runs only when the queue is
  // pumped.
  env_.runUntilIdle();  // the card reveal with no delay
  const auto& c = *e->components();
  // Discards anything recorded so far, so that only the taps below are compared.
  callbacks->take();
  std::static_pointer_cast<ui::Control>(c.downloadButton)
      ->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
  ui::tap(c.adCard);
  // The layout keeps its badge hidden; shown, the badge's own tap reaches the callback.
  c.adChoiceView->setHidden(false);
  screen_.window->layoutIfNeeded();
  ui::tap(c.adChoiceView);
  auto row = std::static_pointer_cast<KavrelComplianceInfoView>(c.complianceInfoView);
  ui::tap(row->buttonForElementType(KavrelComplianceElementAppName));
  // The download press, the card tap (full-screen clicks are on), the badge tap and the compliance
  // row each give one callback, in tap order.
  EXPECT_EQ(callbacks->take(), (Strings{"download", "card", "logo", "compliance app_name"}));

  // Once the test's only reference goes, the callback no longer exists for the engine to call.
  callbacks.reset();
  ui::tap(c.rewardSkipButton);  // the callback is gone: nothing to reach, nothing to crash
}

TEST_F(TemplateEngineTest, CallToActionCardAppearsAfterItsDelayUnlessDestroyed) {
  auto ad = std::make_shared<ScriptedAd>("video");
  ad->durationMs = 10'000;
  ad->config = adConfig([](KavrelAdConfigBuilder& b) { b.setCtaDelayMs(3'000); });
  auto callbacks = std::make_shared<RecordingCallbacks>();
  // Creates, inflates, binds and shows a fresh engine with the ad's current config, so later
  // config edits affect only later binds.
  auto bind = [&] {
    auto e = engine("reward_video");
    e->inflate();
    e->bindAdData(ad, config(), std::static_pointer_cast<KavrelRewardVideoTemplateCallback>(callbacks));
    show(e);
    return e;
  };
  auto e = bind();
  auto card = e->components()->adCard;
  // The card's laid-out height is the expected start offset of its slide-in.
  const double height = card->bounds().size.height;
  ASSERT_GT(height, 0);
  // Clears earlier records so that only the reveal's animations are scanned below.
  ui::Animation::clearRecordedAnimationsForTesting();
  // With the 3 000 ms delay, the card is still hidden at 2 999 ms, and one more millisecond
  // reveals it.
  env_.advanceBy(2'999);
  EXPECT_TRUE(card->isHidden());
  env_.advanceBy(1);
  EXPECT_FALSE(card->isHidden());
  EXPECT_DOUBLE_EQ(card->alpha(), 1);
  EXPECT_TRUE(card->transform().isIdentity());
  bool slid = false;
  for (const auto& record : ui::Animation::recordedAnimationsForTesting()) {
    // The last transform record for the card decides: it must start moved down by the card's
    // height and last 0.3 s.
    if (record.view.lock() == card && record.property == "transform") {
      slid = std::get<ui::AffineTransform>(record.from).ty == height && record.duration == 0.3;
    }
  }
  EXPECT_TRUE(slid) << "the card slides up from its own height";

  auto destroyed = bind();
  auto hiddenCard = destroyed->components()->adCard;
  // Destroying before the 3 s delay ends cancels the reveal, so advancing well past it leaves the
  // card hidden.
  env_.advanceBy(1'000);
  destroyed->destroy();
  env_.advanceBy(5'000);
  EXPECT_TRUE(hiddenCard->isHidden());

  // setCtaShow(false) keeps the card hidden however much time passes.
  ad->config = adConfig([](KavrelAdConfigBuilder& b) { b.setCtaShow(false); });
  auto off = bind();
  env_.advanceBy(5'000);
  EXPECT_TRUE(off->components()->adCard->isHidden());
}

TEST_F(TemplateEngineTest, MuteStartsFromTheAdAndTheButtonTogglesThePlayer) {
  auto ad = std::make_shared<ScriptedAd>("video");
  ad->config = adConfig([](KavrelAdConfigBuilder& b) { b.setMuted(true); });
  auto callbacks = std::make_shared<RecordingCallbacks>();
  auto e = plainEngine("interstitial");
  auto holder = ui::View::create();
  // Here the player is nested inside a holder, while in the loop below it is added directly; the
  // button reaches it in both layouts.
  auto player = KavrelVideoPlayerView::create(ui::Rect(0, 0, 40, 40));
  holder->addSubview(player);
  e->components()->videoPlayer->addSubview(holder);
  e->bindAdData(ad, config(), std::static_pointer_cast<KavrelInterstitialTemplateCallback>(callbacks));
  auto button = std::static_pointer_cast<ui::Button>(e->components()->muteButton);
  // The ad's muted flag is applied at bind, and the button shows the matching icon and
  // accessibility label.
  EXPECT_TRUE(player->isMuted());
  EXPECT_EQ(button->imageForState(ui::ControlStateNormal)->name(), "speaker.slash.fill");
  EXPECT_EQ(button->accessibilityLabel(), "取消静音");

  // One tap unmutes the player, swaps the icon and label, and reports mute to the interstitial
  // callback.
  button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
  EXPECT_FALSE(player->isMuted());
  EXPECT_EQ(button->imageForState(ui::ControlStateNormal)->name(), "speaker.wave.2.fill");
  EXPECT_EQ(button->accessibilityLabel(), "静音");
  EXPECT_EQ(callbacks->take(), (Strings{"mute"}));

  // Splash and native templates have no mute callback, but their button still toggles the player.
  for (const char* type : {"splash", "native"}) {
    auto other = plainEngine(type);
    auto otherPlayer = KavrelVideoPlayerView::create(ui::Rect(0, 0, 40, 40));
    other->components()->videoPlayer->addSubview(otherPlayer);
    // Each format takes its own callback interface, so the cast differs by type.
    if (std::string(type) == "splash") {
      other->bindAdData(ad, config(), std::static_pointer_cast<KavrelSplashTemplateCallback>(callbacks));
    } else {
      other->bindAdData(ad, config(), std::static_pointer_cast<KavrelNativeTemplateCallback>(callbacks));
    }
    std::static_pointer_cast<ui::Button>(other->components()->muteButton)
        ->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_TRUE(otherPlayer->isMuted()) << type;
    EXPECT_TRUE(callbacks->take().empty()) << type;
  }
}

TEST_F(TemplateEngineTest, FormatsRouteTheirTapsAsTheAdAllows) {
  auto callbacks = std::make_shared<RecordingCallbacks>();
  auto press = [](const std::shared_ptr<ui::View>& view) {
    std::static_pointer_cast<ui::Control>(view)->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
  };

  auto ad = std::make_shared<ScriptedAd>();
  // With full-screen clicks off, the card tap below reports nothing, while the button presses and
  // the ad-choice tap still report.
  ad->config = adConfig([](KavrelAdConfigBuilder& b) {
    b.setFullScreenClickable(false);
    b.setCtaShow(false);
  });
  auto interstitial = plainEngine("interstitial");
  interstitial->bindAdData(ad, config(),
                           std::static_pointer_cast<KavrelInterstitialTemplateCallback>(callbacks));
  show(interstitial);
  ui::tap(interstitial->components()->adCard);
  press(interstitial->components()->ctaButton);
  press(interstitial->components()->closeButton);
  ui::tap(interstitial->components()->adChoiceView);
  EXPECT_EQ(callbacks->take(), (Strings{"cta", "close", "adchoice"}));

  auto splash = plainEngine("splash");
  splash->bindAdData(ad, config(), std::static_pointer_cast<KavrelSplashTemplateCallback>(callbacks));
  show(splash);
  press(splash->components()->ctaButton);
  ui::tap(splash->components()->coverImage);
  press(splash->components()->closeButton);
  // In this splash only the close press reports, as a skip; the CTA press and the cover tap record
  // nothing.
  EXPECT_EQ(callbacks->take(), (Strings{"splash-skip"}));

  auto portraitSplash = plainEngine("splash", "30010");
  portraitSplash->bindAdData(ad, config(), std::static_pointer_cast<KavrelSplashTemplateCallback>(callbacks));
  show(portraitSplash);
  // With number 30010, a tap on the video area reports an ad click.
  ui::tap(portraitSplash->components()->videoPlayer);
  EXPECT_EQ(callbacks->take(), (Strings{"ad"}));

  // The splash compliance row hands out the privacy and permission pages by URL.
  ad->info = KavrelAppInfo::infoWithAppName("App", "Dev", "1.0", "https://p.test/privacy",
                                            "https://p.test/permissions", "");
  auto withRow = plainEngine("splash");
  withRow->bindAdData(ad, config(), std::static_pointer_cast<KavrelSplashTemplateCallback>(callbacks));
  show(withRow);
  auto row = std::static_pointer_cast<KavrelComplianceInfoView>(withRow->components()->complianceInfoView);
  for (const char* element :
       {KavrelComplianceElementPrivacy, KavrelComplianceElementPermission, KavrelComplianceElementAppName}) {
    ui::tap(row->buttonForElementType(element));
  }
  // Privacy and permission taps carry the page URL; the app-name tap is a plain compliance report.
  EXPECT_EQ(callbacks->take(), (Strings{"privacy https://p.test/privacy",
                                        "permission https://p.test/permissions", "compliance app_name"}));

  // Native: the ad-choice tap reports first, then opens the privacy page only when there is one.
  Strings opened;
  // Replaces link opening with a recorder for the native ad-choice checks; it is reset to null at
  // the end of the test.
  KavrelComplianceLinkOpener::setOpenHandlerForTesting(
      [&](const std::string& url, const std::shared_ptr<ui::ViewController>& controller) {
        opened.push_back(url + (controller == screen_.root ? " from root" : " from elsewhere"));
        return true;
      });
  ad->info = KavrelAppInfo::infoWithAppName("App", "Dev", "1.0", "", "", "");
  auto native = plainEngine("native");
  native->bindAdData(ad, config(), std::static_pointer_cast<KavrelNativeTemplateCallback>(callbacks));
  show(native);
  // With no privacy URL, the tap reports but opens nothing.
  ui::tap(native->components()->adChoiceView);
  ad->info = KavrelAppInfo::infoWithAppName("App", "Dev", "1.0", "https://p.test/privacy", "", "");
  auto withPrivacy = plainEngine("native");
  withPrivacy->bindAdData(ad, config(), std::static_pointer_cast<KavrelNativeTemplateCallback>(callbacks));
  show(withPrivacy);
  ui::tap(withPrivacy->components()->adChoiceView);
  EXPECT_EQ(callbacks->take(), (Strings{"native-adchoice", "native-adchoice"}));
  // Only the second native engine opened a page, and it did so from the root controller the engine
  // was created with.
  EXPECT_EQ(opened, (Strings{"https://p.test/privacy from root"}));
  KavrelComplianceLinkOpener::setOpenHandlerForTesting(nullptr);
}

}  // namespace

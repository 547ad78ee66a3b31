/*
 * Tests the full-screen ad view controller against a scripted media environment. It covers
 * template rendering, the placeholder fallback, the swap to an end card, the delayed close
 * control, lifecycle reporting and close handling. Each test builds an ad response with makeAd and
 * hands it to a controller made by rewardVideo or create. Results are read from the controller's
 * accessors, from the RecordingEvents log, and from the lifecycle_ and templateEvents_ lists that
 * the SetUp hook fills from the SDK monitor. Playback and timer outcomes depend on the inherited
 * becomeReady and env_ clock calls, so their order in each test matters.
 */
#include <KavrelAdSDK/KavrelError.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Media/MediaTestSupport.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "Sources/Ads/FullScreen/KavrelFullScreenViewController.h"
#include "Sources/Model/KavrelAdConfig.h"
#include "Sources/Model/KavrelAdResponseBaseInfo.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Model/KavrelAdResponseMaterial.h"
#include "Sources/Model/KavrelAdResponseParts.h"
#include "Sources/Template/KavrelTemplateComponents.h"
#include "Sources/Template/KavrelTemplateEngine.h"
#include "Sources/Template/KavrelTemplateStrategyFactory.h"
#include "Sources/Template/Strategies/KavrelBuiltInTemplateStrategies.h"
#include "Sources/Tracking/KavrelSdkMonitor.h"
#include "Template/Engine/TemplateEngineTestSupport.h"
#include "Template/TemplateTestSupport.h"

namespace kavrel::test {
namespace {

namespace ui = kavrel::platform::ui;
using Strings = std::vector<std::string>;

// Turns each callback into a short string so a whole ordered event sequence can be checked with
// one equality. Progress reports are only counted, because how many arrive depends on clock steps.
struct RecordingEvents : KavrelFullScreenAdEvents {
  void onCloseClick() override { log.push_back("close"); }
  void onSkipClick(int64_t remaining, bool earned) override {
    // For remaining 3000 this logs "skip 3000 earned" when earned is true, and "skip 3000"
    // otherwise.
    log.push_back("skip " + std::to_string(remaining) + (earned ? " earned" : ""));
  }
  void onTemplateClick(const std::string& area) override { log.push_back("click " + area); }
  void onRewardEarned() override { log.push_back("reward"); }
  void onVideoPlayStart() override { log.push_back("start"); }
  void onVideoPlaying(int64_t, int64_t) override { ++ticks; }
  void onVideoCompleted() override { log.push_back("completed"); }
  void onVideoError(int64_t code, const std::string&) override {
    log.push_back("error " + std::to_string(code));
  }
  void onComplianceInfoClick(const std::shared_ptr<const KavrelAppInfo>&, const std::string& type) override {
    log.push_back("compliance " + type);
  }
  void onComplianceLinkClick(const std::string& url) override { log.push_back("link " + url); }
  Strings log;
  int ticks = 0;
};

// The defaults describe a reward video using the test video URL, with no template or end-card
// numbers. A test overrides a single field to reach one case.
struct AdSpec {
  std::optional<std::string> video = kTestVideoUrl;
  std::optional<std::string> templateNumber;
  std::optional<std::string> endCardNumber;
  int64_t endCardCloseDelayMs = 0;
};

// Assembles an immutable ad response from fixed ids "ad-1" and "req-1", creative type 3, the
// spec's video URL and template numbers, and a "reward_video" ad config. The end-card close delay
// is the only config setting that varies.
std::shared_ptr<const KavrelAdResponseData> makeAd(const AdSpec& spec) {
  KavrelAdResponseData::Fields fields;
  KavrelAdResponseBaseInfo::Fields base;
  base.adId = "ad-1";
  base.requestId = "req-1";
  fields.baseInfo = KavrelAdResponseBaseInfo::create(base);
  KavrelAdResponseMaterial::Fields material;
  material.creativeType = 3;
  material.videoUrl = spec.video;
  fields.material = KavrelAdResponseMaterial::create(material);
  fields.templateInfo = KavrelAdResponseTemplateInfo::create(spec.templateNumber, spec.endCardNumber);
  auto config = KavrelAdConfigBuilder::create("reward_video");
  config->setEndCardCloseDelayMs(spec.endCardCloseDelayMs);
  fields.adConfig = config->build();
  return KavrelAdResponseData::create(fields);
}

std::shared_ptr<const KavrelAdResponseData> adWithCloseDelay(int64_t delayMs) {
  AdSpec spec;
  spec.endCardCloseDelayMs = delayMs;
  return makeAd(spec);
}

class FullScreenViewControllerTest : public ScriptedMediaTest {
 protected:
  // Built-in strategies are registered before each test so that "reward_video" resolves to a
  // template. The monitor hook keeps only two kinds of event. Keys containing "lifecycle" record
  // their lifecycle_event value. Keys containing "template_create" or starting with "render_"
  // record the key plus their success value, or "-" when it is absent.
  void SetUp() override {
    ScriptedMediaTest::SetUp();
    KavrelBuiltInTemplateStrategies::registerAll();
    KavrelSdkMonitor::sharedMonitor()->setTrackHandlerForTesting(
        [this](const std::string& key, const nlohmann::json& params) {
          if (key.find("lifecycle") != std::string::npos) {
            lifecycle_.push_back(params.value("lifecycle_event", ""));
          } else if (key.find("template_create") != std::string::npos || key.starts_with("render_")) {
            templateEvents_.push_back(key + " " + params.value("success", "-"));
          }
        });
  }
  // Clearing the hook stops later tracking from writing into a destroyed fixture. Resetting the
  // factory keeps strategies registered by one test, such as the broken interstitial, from
  // reaching the next.
  void TearDown() override {
    KavrelSdkMonitor::sharedMonitor()->setTrackHandlerForTesting({});
    KavrelTemplateStrategyFactory::reset();
  }

  // Passing an empty load id exercises the path where nothing is reported to the monitor.
  static std::shared_ptr<KavrelFullScreenViewController> rewardVideo(const std::string& loadId = "load-1") {
    return KavrelFullScreenViewController::create(loadId, "req-1", "slot-1",
                                                  KavrelFullScreenViewSettings::rewardVideo());
  }
  // Recognises the fallback view by a direct subview label that reads "Ad". Nested subviews are
  // not searched.
  static bool showsPlaceholder(const std::shared_ptr<KavrelFullScreenViewController>& vc) {
    for (const auto& subview : vc->view()->subviews()) {
      auto label = std::dynamic_pointer_cast<ui::Label>(subview);
      if (label && label->text() == "Ad") return true;
    }
    return false;
  }
  // Presents without animation, drains pending work so the lifecycle callbacks run, then forces
  // layout so that frames are final before anything is measured.
  void present(const std::shared_ptr<ui::ViewController>& vc) {
    screen_.root->presentViewController(vc, false);
    env_.runUntilIdle();
    screen_.window->layoutIfNeeded();
  }

  TestScreen screen_;
  std::shared_ptr<RecordingEvents> events_ = std::make_shared<RecordingEvents>();
  Strings lifecycle_;
  Strings templateEvents_;
};

TEST_F(FullScreenViewControllerTest, RewardVideoRendersItsTemplateAndPlaysTheAdVideo) {
  auto vc = rewardVideo();
  auto outcome = vc->renderTemplate(makeAd({}), "reward_video", events_);
  ASSERT_TRUE(outcome.ok);
  EXPECT_TRUE(outcome.rendered);
  ASSERT_NE(vc->templateEngine(), nullptr);
  EXPECT_EQ(vc->templateEngine()->templateNumber(), "default") << "no template number asks for the default";
  EXPECT_EQ(vc->view()->subviews(), std::vector<std::shared_ptr<ui::View>>{vc->templateRootView()});
  EXPECT_EQ(vc->exposureView(), vc->templateRootView());
  EXPECT_EQ(templateEvents_.size(), 2u);

  // Playback starts before the presentation; its reports go to the owner's events.
  auto player = vc->templateVideoPlayerView();
  ASSERT_NE(player, nullptr);
  ASSERT_NE(load(), nullptr);
  EXPECT_EQ(load()->asset()->URL(), kTestVideoUrl);
  // Once the scripted media becomes ready, advancing the clock 2000 ms yields exactly one start
  // report and some progress ticks, but no completion.
  becomeReady(10'000);
  env_.advanceBy(2000);
  EXPECT_EQ(events_->log, Strings{"start"});
  EXPECT_GT(events_->ticks, 0);
  // The owner feeds progress to the engine; the reward is reported once.
  vc->updateRewardProgress(9000, 10'000);
  vc->markRewardVideoCompleted();
  EXPECT_EQ(events_->log, (Strings{"start", "reward"}));

  vc->pauseVideo();
  EXPECT_FALSE(player->isPlaying());
  vc->resumeVideo();
  EXPECT_TRUE(player->isPlaying());
  // The test keeps its own reference to the player view so it can still check, after destroy
  // clears the controller's references, that the underlying player was released.
  vc->destroy();
  EXPECT_EQ(vc->templateEngine(), nullptr);
  EXPECT_EQ(vc->templateVideoPlayerView(), nullptr);
  EXPECT_EQ(player->videoPlayer(), nullptr) << "the player is released";
}

TEST_F(FullScreenViewControllerTest, WhatCannotBeRenderedKeepsThePlaceholderOrFails) {
  auto broken = std::make_shared<PlainViewsStrategy>("interstitial");
  // A strategy that answers without components makes inflation fail, which is the only case here
  // that surfaces error 30101.
  broken->answerWithoutComponents = true;
  KavrelTemplateStrategyFactory::registerStrategy(broken, "interstitial");
  struct Case {
    const char* name;
    std::shared_ptr<const KavrelAdResponseData> ad;
    std::string adType;
    bool ok;
    size_t templateEvents;
  };
  // The first three cases stop before any template is created, so ok stays true and no template
  // events appear. Only the broken strategy reaches creation: it reports two template events, the
  // last marked false.
  const Case cases[] = {
      {"no ad", nullptr, "reward_video", true, 0},
      {"no ad type", makeAd({}), "", true, 0},
      {"no strategy", makeAd({}), "banner_of_nobody", true, 0},
      {"inflate fails", makeAd({}), "interstitial", false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's event list accumulates across loop iterations, so it is emptied for each case.
    templateEvents_.clear();
    auto vc = rewardVideo();
    auto outcome = vc->renderTemplate(c.ad, c.adType, events_);
    EXPECT_EQ(outcome.ok, c.ok);
    EXPECT_FALSE(outcome.rendered);
    EXPECT_EQ(vc->templateEngine(), nullptr);
    EXPECT_EQ(vc->templateVideoPlayerView(), nullptr);
    EXPECT_TRUE(showsPlaceholder(vc));
    EXPECT_EQ(templateEvents_.size(), c.templateEvents);
    if (!c.ok) {
      ASSERT_NE(outcome.error, nullptr);
      EXPECT_EQ(outcome.error->code(), 30101);
      EXPECT_NE(outcome.error->message().find("Template inflate failed"), std::string::npos);
      EXPECT_NE(templateEvents_.back().find("false"), std::string::npos);
    }
  }
}

TEST_F(FullScreenViewControllerTest, EndCardReplacesTheVideoAndRevealsItsCloseControlAfterTheDelay) {
  struct Case {
    int64_t delayMs;
    bool visibleAtOnce;
  };
  // With delay 0 the close button is visible immediately and advancing by 0 changes nothing. With
  // delay 2000 it stays hidden until the clock moves by 2000 ms, after which it is shown at full
  // alpha.
  for (const Case c : {Case{0, true}, Case{2000, false}}) {
    SCOPED_TRACE(c.delayMs);
    auto vc = rewardVideo();
    auto ad = adWithCloseDelay(c.delayMs);
    ASSERT_TRUE(vc->renderTemplate(ad, "reward_video", events_).rendered);
    auto video = vc->templateVideoPlayerView();
    auto outcome = vc->showEndCard(ad);
    ASSERT_TRUE(outcome.ok && outcome.rendered);
    EXPECT_EQ(vc->templateVideoPlayerView(), nullptr);
    EXPECT_EQ(video->videoPlayer(), nullptr) << "the video is stopped and released";
    // The end card switches the engine to ad type "endcard" with template "90010", even though the
    // ad spec sets no end-card number.
    EXPECT_EQ(vc->templateEngine()->adType(), "endcard");
    EXPECT_EQ(vc->templateEngine()->templateNumber(), "90010");
    auto close = vc->templateEngine()->components()->closeButton;
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->isHidden(), !c.visibleAtOnce);
    env_.advanceBy(c.delayMs);
    EXPECT_FALSE(close->isHidden());
    EXPECT_DOUBLE_EQ(close->alpha(), 1);
  }

  // A reveal whose end card was replaced, or whose view controller was destroyed, does nothing.
  auto vc = rewardVideo();
  auto ad = adWithCloseDelay(2000);
  // showEndCard works without an earlier renderTemplate call.
  ASSERT_TRUE(vc->showEndCard(ad).rendered);
  auto first = vc->templateEngine()->components()->closeButton;
  // The second end card replaces the first. The destroy that follows means neither of the two
  // pending 2000 ms reveals may unhide its button.
  ASSERT_TRUE(vc->showEndCard(ad).rendered);
  auto second = vc->templateEngine()->components()->closeButton;
  vc->destroy();
  env_.advanceBy(2000);
  EXPECT_TRUE(first->isHidden());
  EXPECT_TRUE(second->isHidden());
}

TEST_F(FullScreenViewControllerTest, RewardVideoReportsItsLifecycleAndAnOutsideDismissalOnce) {
  auto vc = rewardVideo();
  int closes = 0;
  vc->setCloseHandler([&] { ++closes; });
  EXPECT_EQ(vc->modalPresentationStyle(), ui::ModalPresentationStyle::FullScreen);
  // Being modal in presentation is what blocks the interactive swipe-down dismissal checked below.
  EXPECT_TRUE(vc->isModalInPresentation());
  present(vc);
  EXPECT_EQ(lifecycle_, (Strings{"onCreate", "onStart", "onResume"}));
  EXPECT_FALSE(vc->presentationController()->simulateInteractiveDismissForTesting()) << "no swipe-down";

  // Something other than the owner dismisses it: the owner hears once.
  vc->dismissViewControllerAnimated(false);
  env_.runUntilIdle();
  // An ordinary dismissal followed by a system-dismiss notice together produce a single close
  // call.
  vc->simulateSystemDismissForTesting();
  EXPECT_EQ(closes, 1);
  vc->destroy();
  vc.reset();  // dealloc after destroy reports nothing more
  EXPECT_EQ(lifecycle_, (Strings{"onCreate", "onStart", "onResume", "onPause", "onStop", "onDestroy"}));

  // The owner's own path: destroy, then dismiss: no close handler.
  auto owned = rewardVideo();
  owned->setCloseHandler([&] { ++closes; });
  present(owned);
  // Destroying before dismissing marks the dismissal as the owner's own, so the count stays at the
  // 1 left by the first controller.
  owned->destroy();
  owned->dismissViewControllerAnimated(false);
  env_.runUntilIdle();
  EXPECT_EQ(closes, 1);

  // Without a load id nothing is reported; a view that never loaded reports no "onDestroy".
  lifecycle_.clear();
  auto anonymous = rewardVideo("");
  present(anonymous);
  anonymous->destroy();
  rewardVideo()->destroy();
  EXPECT_TRUE(lifecycle_.empty());
}

TEST_F(FullScreenViewControllerTest, PlaceholderCloseButtonRunsTheCloseHandler) {
  auto vc = rewardVideo();
  int closes = 0;
  vc->setCloseHandler([&] {
    ++closes;
    // Destroying inside the handler drops it, so the second simulated close finds no handler to
    // run.
    vc->destroy();  // the owner tears down from inside
  });
  vc->loadViewIfNeeded();
  ASSERT_TRUE(showsPlaceholder(vc));
  vc->simulateCloseForTesting();
  vc->simulateCloseForTesting();
  EXPECT_EQ(closes, 1) << "destroy forgets the handler";
}

TEST_F(FullScreenViewControllerTest, InterstitialSettingsAreNormalised) {
  struct Case {
    std::string mode;
    double width, height;
    std::string expectedMode;
    double expectedWidth, expectedHeight;
  };
  // An empty mode and non-positive ratios fall back to "fullscreen", 0.9 and 0.65. A named mode
  // and any positive ratios pass through unchanged, even when they are above 1.
  const Case cases[] = {
      {"", 0, -1, "fullscreen", 0.9, 0.65},
      {"sideways", 0.7, 0.5, "sideways", 0.7, 0.5},
      {"dialog", 1.4, 0.1, "dialog", 1.4, 0.1},  // limited by the template, not here
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    auto s = KavrelFullScreenViewSettings::interstitial(c.mode, c.width, c.height);
    EXPECT_EQ(s.adType, "interstitial");
    EXPECT_FALSE(s.followsAppearance);
    EXPECT_EQ(s.displayMode, c.expectedMode);
    EXPECT_DOUBLE_EQ(s.widthRatio, c.expectedWidth);
    EXPECT_DOUBLE_EQ(s.heightRatio, c.expectedHeight);
  }
}

TEST_F(FullScreenViewControllerTest, InterstitialCardShowsTheAppThroughAndKeepsPlayingWhenCovered) {
  auto vc = KavrelFullScreenViewController::create(
      "load-2", "req-2", "slot-2", KavrelFullScreenViewSettings::interstitial("dialog", 1.4, 0.1));
  // OverFullScreen, together with the clear, non-opaque root view checked below, leaves the
  // presenting app visible around the card.
  EXPECT_EQ(vc->modalPresentationStyle(), ui::ModalPresentationStyle::OverFullScreen);
  ASSERT_TRUE(vc->renderTemplate(makeAd({}), "interstitial", events_).rendered);
  present(vc);
  EXPECT_EQ(vc->view()->backgroundColor(), ui::Color::clearColor());
  EXPECT_FALSE(vc->view()->isOpaque());
  // Full width, 0.3 of the reference screen's height, centred.
  auto card = vc->templateEngine()->components()->adCard;
  // Centring a 253.2-high card in an 844-high view gives a top of (844 − 253.2) / 2 = 295.4. The
  // width is the full 390 despite the 1.4 ratio.
  EXPECT_TRUE(rectNear(frameIn(card, vc->view()), {0, 295.4, 390, 253.2}));

  becomeReady(10'000);
  auto player = vc->templateVideoPlayerView();
  ASSERT_NE(player, nullptr);
  EXPECT_TRUE(player->isPlaying());
  auto cover = ui::ViewController::create();
  cover->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
  // Being covered drives the lifecycle through onPause and onStop, yet the interstitial's player
  // keeps playing.
  vc->presentViewController(cover, false);
  env_.runUntilIdle();
  EXPECT_TRUE(player->isPlaying()) << "an interstitial is not paused when covered";
  EXPECT_EQ(lifecycle_, (Strings{"onCreate", "onStart", "onResume", "onPause", "onStop"}));
  vc->destroy();
}

}  // namespace
}  // namespace kavrel::test

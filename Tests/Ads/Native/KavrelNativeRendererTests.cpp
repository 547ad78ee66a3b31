#include <KavrelAdSDK/KavrelNativeSelfRenderAdData.h>
#include <KavrelAdSDK/KavrelNativeTemplateAdData.h>
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "Ads/Native/NativeTestSupport.h"
#include "Media/MediaTestSupport.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TestSupport.h"
#include "Platform/UI/Window.h"
#include "Sources/Ads/Native/KavrelNativeAdDataAccess.h"
#include "Sources/Ads/Native/KavrelNativeSelfRenderAdRenderer.h"
#include "Sources/Ads/Native/KavrelNativeSelfRenderDefaultView.h"
#include "Sources/Ads/Native/KavrelNativeTemplateAdRenderer.h"
#include "Sources/Media/KavrelVideoPlayerView.h"
#include "Sources/Template/KavrelTemplateEngine.h"
#include "Sources/Template/KavrelTemplateStrategyFactory.h"
#include "Sources/Tracking/KavrelExposureDetector.h"
#include "Sources/Tracking/KavrelSdkMonitor.h"
#include "Sources/Tracking/KavrelTrackEngine.h"
#include "Support/LogCapture.h"
#include "Template/TemplateTestSupport.h"

namespace kavrel::test::native {
namespace {

class NativeRendererTest : public ScriptedMediaTest {
 protected:
  void SetUp() override {
    ScriptedMediaTest::SetUp();
    KavrelTemplateStrategyFactory::registerStrategy(strategy_, "native");
    KavrelTrackEngine::setURLReporterForTesting(
        [this](const std::string& url, std::shared_ptr<KavrelTrackCallback>) { urls_.push_back(url); });
    KavrelExposureDetector::setVisibilityEvaluatorForTesting([](const auto&, double) { return true; });
    KavrelSdkMonitor::sharedMonitor()->setTrackHandlerForTesting(
        [this](const std::string& key, const nlohmann::json& params) {
          if (key == "ad_show_result" && params.value("success", "") != "true")
            showFailures_.push_back(params.value("error_code", "") + " " + params.value("error_msg", ""));
        });
  }
  void TearDown() override {
    KavrelTemplateStrategyFactory::reset();
    KavrelTrackEngine::setURLReporterForTesting({});
    KavrelExposureDetector::setVisibilityEvaluatorForTesting({});
    KavrelSdkMonitor::sharedMonitor()->setTrackHandlerForTesting({});
  }

  std::shared_ptr<KavrelNativeTemplateAdData> templateAd(const AdSpec& spec = {}) {
    auto ad = KavrelNativeAdDataAccess::makeTemplateAdData(nativeAd(spec));
    KavrelNativeAdDataAccess::setRenderer(*ad, KavrelNativeTemplateAdRenderer::create());
    KavrelNativeAdDataAccess::setRenderCallback(*ad, templateCallback_);
    return ad;
  }
  std::shared_ptr<KavrelNativeSelfRenderAdData> selfRenderAd(const AdSpec& spec = {}) {
    auto ad = KavrelNativeAdDataAccess::makeSelfRenderAdData(nativeAd(spec));
    KavrelNativeAdDataAccess::setRenderer(*ad, KavrelNativeSelfRenderAdRenderer::create());
    KavrelNativeAdDataAccess::setRenderCallback(*ad, selfCallback_);
    return ad;
  }
  void place(const std::shared_ptr<ui::View>& view) {
    screen_.root->view()->addSubview(view);
    screen_.window->layoutIfNeeded();
  }

  TestScreen screen_;
  std::shared_ptr<FakeNativeStrategy> strategy_ = std::make_shared<FakeNativeStrategy>();
  std::shared_ptr<RecordingTemplateCallback> templateCallback_ =
      std::make_shared<RecordingTemplateCallback>();
  std::shared_ptr<RecordingSelfRenderCallback> selfCallback_ =
      std::make_shared<RecordingSelfRenderCallback>();
  Log urls_;
  Log showFailures_;
};

// One successful render per ad: a failed one (bad number, a template that throws) may be retried, a
// second call after success is ignored.
TEST_F(NativeRendererTest, TemplateRendersOnceAndRetriesAfterFailures) {
  auto ad = templateAd();
  ad->renderWithTemplateId("");
  strategy_->throwOnInflate = true;
  ad->renderWithTemplateId("40010");
  EXPECT_EQ(ad->adView(), nullptr);
  strategy_->throwOnInflate = false;
  ad->renderWithTemplateId("40010");
  ad->renderWithTemplateId("40010");
  EXPECT_EQ(templateCallback_->log,
            (Log{"renderFail 渲染失败: Invalid render parameters",
                 "renderFail 渲染失败: Render exception: layout broke", "rendered native-1"}));
  ASSERT_NE(ad->adView(), nullptr);
  EXPECT_TRUE(ad->isRendered());
}

// Whatever the template throws fails the render with its reason, and the log names it.
TEST_F(NativeRendererTest, EveryRenderExceptionIsLoggedAndFailsTheRender) {
  struct Case {
    const char* reason;
    std::function<void()> thrower;
  };
  const Case cases[] = {
      {"layout broke", [] { throw KavrelException("NSRangeException", "layout broke"); }},
      {"NSInternalInconsistencyException",
       [] { throw KavrelException("NSInternalInconsistencyException", ""); }},
      {"bad index", [] { throw std::out_of_range("bad index"); }},
      {"unknown", [] { throw 42; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    LogCapture logs;
    templateCallback_->log.clear();
    strategy_->inflateThrows = c.thrower;
    auto ad = templateAd();
    ad->renderWithTemplateId("40010");
    EXPECT_EQ(ad->adView(), nullptr);
    EXPECT_TRUE(logs.contains(std::string("renderTemplate exception: ") + c.reason));
    EXPECT_EQ(templateCallback_->log, Log{std::string("renderFail 渲染失败: Render exception: ") + c.reason});
  }
}

// Exposure after the ad's own viewability time on the manual clock (1000 ms without one); the card is an
// ordinary click, the button a creative one; a second tap within the cooldown is dropped.
TEST_F(NativeRendererTest, TemplateExposureAndClicks) {
  struct Case {
    std::optional<int64_t> viewabilityMs;
    int64_t notYetMs;
  };
  for (const Case& c : {Case{std::nullopt, 900}, Case{3000, 2900}}) {
    SCOPED_TRACE(c.notYetMs);
    templateCallback_->log.clear();
    urls_.clear();
    AdSpec spec;
    spec.viewabilityMs = c.viewabilityMs;
    auto ad = templateAd(spec);
    ad->renderWithTemplateId("40010");
    place(ad->adView());
    env_.advanceBy(c.notYetMs);
    EXPECT_EQ(templateCallback_->log, Log{"rendered native-1"});
    env_.advanceBy(1000);
    EXPECT_EQ(templateCallback_->log, (Log{"rendered native-1", "show"}));
    EXPECT_EQ(countFired(urls_, "imp"), 1u);

    ui::tap(ad->adView());
    env_.advanceBy(300);
    ui::tap(ad->adView());
    env_.advanceBy(1000);
    auto renderer = KavrelNativeAdDataAccess::renderer(*ad);
    ui::tap(renderer->engine()->components()->ctaButton);
    env_.runUntilIdle();
    EXPECT_EQ(templateCallback_->log, (Log{"rendered native-1", "show", "click", "creative"}));
    EXPECT_EQ(countFired(urls_, "click"), 2u);
    ad->destroy();
  }
}

// A video ad plays muted in the template's video area; the listener hears of it synchronously, pause and
// play from the ad data reach it, and a player error carries 30201.
TEST_F(NativeRendererTest, TemplateVideoReportsToTheVideoListener) {
  AdSpec spec;
  spec.video = true;
  auto ad = templateAd(spec);
  auto listener = std::make_shared<RecordingVideoListener>();
  ad->setVideoListener(listener);
  LogCapture logs;
  ad->renderWithTemplateId("40010");
  auto player = KavrelNativeAdDataAccess::renderer(*ad)->videoPlayerView();
  ASSERT_NE(player, nullptr);
  EXPECT_TRUE(
      logs.contains("setupVideoVisibility: video configured, url=https://media.kavrel.example/<redacted>"));
  EXPECT_TRUE(player->isMuted());
  EXPECT_FALSE(player->isHidden());
  place(ad->adView());
  becomeReady(10'000);
  env_.advanceBy(1000);
  EXPECT_EQ(listener->log, (Log{"load", "start"}));
  EXPECT_GT(listener->progress, 0);
  EXPECT_EQ(ad->videoDurationMs(), 10'000);
  ad->pauseVideo();
  EXPECT_EQ(listener->log.back(), "pause");
  ad->playVideo();
  env_.runUntilIdle();
  EXPECT_EQ(listener->log.back(), "resume");
  ad->destroy();
  EXPECT_EQ(ad->videoDurationMs(), 0);
}

// The ad's own duration before playback; nothing after destroy. Destroying before exposure reports the
// show as released, once, and no show follows.
TEST_F(NativeRendererTest, DestroyBeforeExposureAndVideoDurationFallback) {
  AdSpec spec;
  spec.video = true;
  spec.videoDurationMs = 15'000;
  auto ad = templateAd(spec);
  EXPECT_EQ(ad->videoDurationMs(), 15'000);
  ad->renderWithTemplateId("40010");
  place(ad->adView());
  ad->destroy();
  ad->destroy();
  env_.advanceBy(3000);
  EXPECT_EQ(showFailures_, Log{"-999 Native template released before exposure"});
  EXPECT_EQ(templateCallback_->log, Log{"rendered native-1"});
  ad->renderWithTemplateId("40010");
  EXPECT_EQ(templateCallback_->log, Log{"rendered native-1"}) << "a destroyed ad reports nothing";
}

// An ad data dropped without destroy releases its renderer (and with it the exposure timer).
TEST_F(NativeRendererTest, DroppedAdDataReleasesItsRenderer) {
  std::weak_ptr<KavrelNativeTemplateAdRenderer> weakRenderer;
  std::weak_ptr<ui::View> weakView;
  {
    auto ad = templateAd();
    weakRenderer = KavrelNativeAdDataAccess::renderer(*ad);
    ad->renderWithTemplateId("40010");
    place(ad->adView());
    weakView = ad->adView();
  }
  env_.advanceBy(2000);
  EXPECT_TRUE(weakRenderer.expired());
  EXPECT_EQ(templateCallback_->log, Log{"rendered native-1"}) << "no exposure after the release";
}

// The default view: one view per ad, 320 x 250, header/source/button ordinary clicks ("custom"), media a
// creative one; the title falls back to the source, then to "广告推荐".
TEST_F(NativeRendererTest, DefaultViewBindsClicksAndExposure) {
  auto ad = selfRenderAd();
  auto view = ad->renderDefaultView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(ad->renderDefaultView(), view);
  EXPECT_EQ(view->frame().size.width, 320);
  EXPECT_EQ(view->frame().size.height, 250);
  place(view);
  env_.advanceBy(1500);
  auto defaultView = std::static_pointer_cast<KavrelNativeSelfRenderDefaultView>(view);
  ui::tap(defaultView->ctaButton());
  env_.advanceBy(1100);
  ui::tap(defaultView->mediaView());
  env_.runUntilIdle();
  EXPECT_EQ(selfCallback_->log, (Log{"show", "click", "creative"}));
  EXPECT_EQ(countFired(urls_, "imp"), 1u);

  struct TitleCase {
    std::string title;
    std::string source;
    std::string shown;
  };
  for (const auto& c : {TitleCase{"  ", "来源", "来源"}, TitleCase{"", "", "广告推荐"}}) {
    KavrelAdResponseData::Fields fields;
    KavrelAdResponseMaterial::Fields material;
    material.title = c.title;
    material.source = c.source;
    fields.material = KavrelAdResponseMaterial::create(material);
    auto data = KavrelNativeAdDataAccess::makeSelfRenderAdData(KavrelAdResponseData::create(fields));
    auto built = KavrelNativeSelfRenderDefaultView::create(data);
    EXPECT_EQ(built->titleLabel()->text(), c.shown);
    EXPECT_NE(built->mediaImageView()->image(), nullptr) << "no image: the photo symbol";
  }
}

// Registering the publisher's view replaces the default view; re-binding before exposure reports one
// released show and the new binding gets its own show. A view moved between the lists stays bound, and
// unbinding leaves each view's interaction flag as the publisher had it.
TEST_F(NativeRendererTest, RegisterViewRebindsAndRestoresViews) {
  auto ad = selfRenderAd();
  auto defaultView = ad->renderDefaultView();
  place(defaultView);
  auto own = ui::View::create({0, 300, 320, 200});
  auto label = ui::Label::create({10, 10, 100, 30});
  label->setUserInteractionEnabled(false);
  auto button = ui::Button::create({150, 10, 100, 30});
  own->addSubview(label);
  own->addSubview(button);
  place(own);
  ad->registerView(own, {label}, {button});
  EXPECT_EQ(defaultView->superview(), nullptr);
  ad->registerView(own, {button, nullptr}, {label});
  EXPECT_EQ(showFailures_, (Log{"-999 Native self render released before exposure",
                                "-999 Native self render released before exposure"}));
  env_.advanceBy(1500);
  ui::tap(label);
  env_.advanceBy(1100);
  ui::tap(button);
  env_.runUntilIdle();
  EXPECT_EQ(selfCallback_->log, (Log{"show", "creative", "click"}));

  ad->destroy();
  EXPECT_FALSE(label->isUserInteractionEnabled());
  EXPECT_TRUE(label->gestureRecognizers().empty());
  EXPECT_EQ(own->superview(), screen_.root->view()) << "the publisher's view stays where it is";
  ad->registerView(own, {}, {});
  EXPECT_EQ(selfCallback_->log.back(), "showFail 30001");
}

// A self-render video starts hidden in the default view and shows with its first frame; an image ad
// refuses a video container with 30201, a null container gives 30003.
TEST_F(NativeRendererTest, SelfRenderVideo) {
  AdSpec spec;
  spec.video = true;
  auto ad = selfRenderAd(spec);
  auto listener = std::make_shared<RecordingVideoListener>();
  ad->setVideoListener(listener);
  LogCapture logs;
  auto view = ad->renderDefaultView();
  place(view);
  auto player = KavrelNativeAdDataAccess::renderer(*ad)->videoPlayerView();
  ASSERT_NE(player, nullptr);
  EXPECT_TRUE(
      logs.contains("bindVideoInView: video configured, url=https://media.kavrel.example/<redacted>"));
  EXPECT_TRUE(player->isHidden());
  EXPECT_TRUE(player->isMuted());
  becomeReady(5000);
  env_.advanceBy(500);
  EXPECT_TRUE(player->isHidden()) << "the cover stays until a frame is on screen";
  std::dynamic_pointer_cast<KavrelAVVideoPlayer>(player->videoPlayer())
      ->simulateFirstFrameRenderedForTesting();
  env_.runUntilIdle();
  EXPECT_FALSE(player->isHidden());
  ad->bindVideoInView(nullptr);

  auto imageAd = selfRenderAd();
  imageAd->setVideoListener(listener);
  imageAd->bindVideoInView(ui::View::create({0, 0, 100, 100}));
  EXPECT_EQ(listener->log, (Log{"load", "start", "error 30003", "error 30201"}));
}

}  // namespace
}  // namespace kavrel::test::native

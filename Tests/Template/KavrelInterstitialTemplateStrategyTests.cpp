/*
 * Tests for the interstitial template strategy: how it inflates a view tree for a display context,
 * how it binds an ad to that tree, and how it is registered with the strategy factory. A
 * FakeDisplayController gives the strategy a display mode plus width and height ratios. The
 * fixture's inflate helper adds the result's root to the 390 × 844 reference screen and lays the
 * window out, so frames can be compared in points. "dialog" and "half_screen" build a rounded card
 * sized from the clamped ratios; any other mode, a plain controller or a plain view builds the
 * full-screen form. Binding a VideoAd then toggles the video, cover, media-image and mute views.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/View.h"
#include "Platform/UI/ViewController.h"
#include "Sources/Template/KavrelInterstitialDisplayContext.h"
#include "Sources/Template/KavrelTemplateConfig.h"
#include "Sources/Template/KavrelTemplateInflateResult.h"
#include "Sources/Template/KavrelTemplateStrategyFactory.h"
#include "Sources/Template/Strategies/KavrelBuiltInTemplateStrategies.h"
#include "Sources/Template/Strategies/KavrelInterstitialTemplateStrategy.h"
#include "Support/Platform/TestEnvironment.h"
#include "Template/TemplateTestSupport.h"

namespace ui = kavrel::platform::ui;
using kavrel::test::FakeAdData;
using kavrel::test::frameIn;
using kavrel::test::rectNear;

namespace {

// The interstitial view controller as the template sees it.
class FakeDisplayController : public ui::ViewController, public KavrelInterstitialDisplayContext {
 public:
  // Returns the given mode and ratios unchanged; any clamping is left to the strategy.
  FakeDisplayController(std::string mode, double width, double height)
      : mode_(std::move(mode)), width_(width), height_(height) {}
  std::string displayMode() const override { return mode_; }
  double widthRatio() const override { return width_; }
  double heightRatio() const override { return height_; }

 private:
  std::string mode_;
  double width_;
  double height_;
};

class VideoAd : public FakeAdData {
 public:
  // When throws is true, videoUrl() raises instead of returning the URL.
  explicit VideoAd(std::optional<std::string> url, bool throws = false)
      : url_(std::move(url)), throws_(throws) {}
  std::optional<std::string> videoUrl() const override {
    if (throws_) throw std::runtime_error("videoUrl getter failed");
    return url_;
  }

 private:
  std::optional<std::string> url_;
  bool throws_;
};

class InterstitialTemplateTest : public ::testing::Test {
 protected:
  // Inflates for `controller` shown as the reference screen's root content and lays the tree out.
  std::shared_ptr<const KavrelTemplateInflateResult> inflate(const KavrelTemplateContext& context,
                                                             const std::string& orientation = "portrait") {
    // The third argument is passed empty in every test.
    auto result = strategy_.inflateWithContext(context, orientation, "");
    // Only a non-null result is added to the screen and laid out, so a refused inflate leaves the
    // screen untouched.
    if (result) {
      screen_.root->view()->addSubview(result->rootView());
      screen_.window->layoutIfNeeded();
    }
    return result;
  }
  KavrelTemplateContext controllerContext(const std::string& mode, double width, double height) {
    // The controller's view is sized to the screen root's bounds, and controllers_ keeps a strong
    // reference to each one for the rest of the test.
    auto controller = std::make_shared<FakeDisplayController>(mode, width, height);
    controller->view()->setFrame(screen_.root->view()->bounds());
    controllers_.push_back(controller);
    return KavrelTemplateContext::withViewController(controller);
  }

  kavrel::test::TestEnvironment env_;
  kavrel::test::TestScreen screen_;
  KavrelInterstitialTemplateStrategy strategy_;
  std::vector<std::shared_ptr<ui::ViewController>> controllers_;
};

TEST_F(InterstitialTemplateTest, CardFrameFollowsTheClampedRatiosOnTheReferenceScreen) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* mode;
    double width, height;
    ui::Rect card;
  };
  // Dialog 0.8 × 0.6 gives a width of 0.8 × 390 = 312 at x = (390 − 312) / 2 = 39, and a height of
  // 0.6 × 844 = 506.4 at y = (844 − 506.4) / 2 = 168.8; width is clamped to 0.5–1.0 and height has
  // a floor of 0.3, with NaN falling to 0.3.
  const Case cases[] = {
      {"half_screen", 1.4, 0.1, {0, 295.4, 390, 253.2}},  // clamped to 1.0 × 0.3
      {"dialog", 0.8, 0.6, {39, 168.8, 312, 506.4}},
      {"dialog", 0.2, nan, {97.5, 295.4, 195, 253.2}},  // lower bounds 0.5 and 0.3
      {"half_screen", 0.5, 0.3, {97.5, 295.4, 195, 253.2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.width) + " x " + std::to_string(c.height));
    auto result = inflate(controllerContext(c.mode, c.width, c.height));
    ASSERT_NE(result, nullptr);
    auto root = result->rootView();
    auto card = result->components()->adCard;
    // The root always fills the screen and dims it with black at 0.5 alpha; the card is what
    // changes size.
    EXPECT_EQ(root->frame(), ui::Rect(0, 0, 390, 844));
    EXPECT_EQ(root->backgroundColor(), ui::Color::colorWithWhite(0, 0.5));
    EXPECT_FALSE(root->isOpaque());
    EXPECT_EQ(card->accessibilityIdentifier(), "kavrel_interstitial_card");
    EXPECT_DOUBLE_EQ(card->layer()->cornerRadius(), 10);
    EXPECT_TRUE(rectNear(frameIn(card, root), c.card));
    // Card form: media takes 0.65 of the card, the compact bar 15 points at its bottom edge.
    auto& comps = *result->components();
    EXPECT_TRUE(rectNear(frameIn(comps.videoPlayer, card), {0, 0, c.card.width(), c.card.height() * 0.65}));
    EXPECT_TRUE(
        rectNear(frameIn(comps.interstitialBottomBar, card), {0, c.card.height() - 15, c.card.width(), 15}));
    // The close button keeps a 12-point inset: 44 = 12 + 32 from the card's trailing edge.
    EXPECT_TRUE(rectNear(frameIn(comps.closeButton, card), {c.card.width() - 44, 12, 32, 32}));
    // Removed so the next case inflates onto an empty root.
    root->removeFromSuperview();
  }
}

TEST_F(InterstitialTemplateTest, FullScreenFormForOtherModesAndOtherContexts) {
  auto plainView = ui::View::create(ui::Rect(0, 0, 200, 300));
  struct Case {
    const char* name;
    KavrelTemplateContext context;
    ui::Rect bounds;
  };
  // "Dialog" with a capital letter does not match the card modes; a controller that is not a
  // display context, or a bare view, also gets the full-screen form, with a bare view using its
  // own 200 × 300 bounds.
  const Case cases[] = {
      {"fullscreen", controllerContext("fullscreen", 0.8, 0.6), {0, 0, 390, 844}},
      {"unknown mode", controllerContext("Dialog", 0.8, 0.6), {0, 0, 390, 844}},
      {"plain controller", KavrelTemplateContext::withViewController(screen_.root), {0, 0, 390, 844}},
      {"plain view", KavrelTemplateContext::withView(plainView), {0, 0, 200, 300}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = inflate(c.context);
    ASSERT_NE(result, nullptr);
    auto root = result->rootView();
    auto& comps = *result->components();
    EXPECT_EQ(result->templateNumber(), "20010");
    EXPECT_EQ(root->accessibilityIdentifier(), "kavrel_interstitial_portrait_20010");
    // The full-screen form has a clear root background and no corner rounding on the card.
    EXPECT_EQ(root->backgroundColor(), ui::Color::clearColor());
    EXPECT_DOUBLE_EQ(comps.adCard->layer()->cornerRadius(), 0);
    EXPECT_TRUE(rectNear(frameIn(comps.adCard, root), c.bounds));
    root->removeFromSuperview();
  }
}

TEST_F(InterstitialTemplateTest, FullScreenPortraitLaysOutOnTheSafeArea) {
  auto result = inflate(KavrelTemplateContext::withViewController(screen_.root));
  ASSERT_NE(result, nullptr);
  auto root = result->rootView();
  auto& c = *result->components();
  // Pairs each component with the accessibility identifier it must carry; none may be null.
  const std::pair<std::shared_ptr<ui::View>, const char*> ids[] = {
      {c.videoPlayer, "kavrel_video_player"},
      {c.coverImage, "kavrel_iv_cover"},
      {c.muteButton, "kavrel_iv_mute"},
      {c.closeButton, "kavrel_iv_close"},
      {c.appIcon, "kavrel_iv_app_icon"},
      {c.appName, "kavrel_tv_app_name"},
      {c.appSource, "kavrel_tv_app_source"},
      {c.appDesc, "kavrel_tv_app_desc"},
      {c.ctaButton, "kavrel_tv_cta"},
      {c.interstitialBottomBar, "kavrel_interstitial_bottom_bar"},
      {c.interstitialAdInfoContainer, "kavrel_interstitial_ad_info_container"},
      {c.interstitialComplianceContainer, "kavrel_interstitial_compliance_container"},
      {c.interstitialAdIcon, "kavrel_interstitial_ad_icon"},
      {c.interstitialAdLabel, "kavrel_interstitial_ad_label"},
      {c.adChoiceView, "kavrel_ad_choice_view"},
      {c.complianceInfoView, "kavrel_compliance_info_view"},
  };
  for (const auto& [view, id] : ids) {
    ASSERT_NE(view, nullptr) << id;
    EXPECT_EQ(view->accessibilityIdentifier(), id);
  }
  // The media image is not a named component; it is reached through the result's extra views by
  // key.
  auto mediaImage = result->extraViewForKey<ui::ImageView>(KavrelTemplateExtraInterstitialMediaImage);
  ASSERT_NE(mediaImage, nullptr);
  EXPECT_EQ(mediaImage->accessibilityIdentifier(), "kavrel_iv_media_image");
  EXPECT_EQ(std::dynamic_pointer_cast<ui::Button>(c.closeButton)->accessibilityLabel(), "关闭");
  EXPECT_TRUE(c.appSource->isHidden());

  // Media fills the screen; mute and close sit 12 points under the 47-point safe top; the bar (36) ends
  // on the screen's bottom edge and the floating panel (126) stands 10 points above it.
  EXPECT_EQ(frameIn(c.videoPlayer, root), ui::Rect(0, 0, 390, 844));
  EXPECT_EQ(frameIn(c.muteButton, root), ui::Rect(12, 59, 54, 32));
  // Close x is 390 − 12 − 32 = 346, so it keeps the same 12-point margin as mute.
  EXPECT_EQ(frameIn(c.closeButton, root), ui::Rect(346, 59, 32, 32));
  EXPECT_EQ(frameIn(c.interstitialBottomBar, root), ui::Rect(0, 808, 390, 36));
  // The floating panel is taken to be the app icon's superview.
  auto panel = c.appIcon->superview();
  // The panel's top is 808 − 10 − 126 = 672, and its width is 390 − 2 × 12 = 366.
  EXPECT_EQ(frameIn(panel, root), ui::Rect(12, 672, 366, 126));
  // The CTA sits 14 in from the panel's edges: 26 = 12 + 14, width 366 − 28 = 338, and its bottom
  // at 672 + 126 − 14 = 784.
  EXPECT_EQ(frameIn(c.ctaButton, root), ui::Rect(26, 742, 338, 42));
  EXPECT_EQ(frameIn(c.interstitialComplianceContainer, root).maxX(), 365);
}

TEST_F(InterstitialTemplateTest, LandscapeBuilds20110WithTheCloseButtonInThePanel) {
  auto result = inflate(controllerContext("dialog", 0.8, 0.6), "landscape");
  ASSERT_NE(result, nullptr);
  auto& c = *result->components();
  EXPECT_EQ(result->templateNumber(), "20110");
  EXPECT_EQ(result->rootView()->accessibilityIdentifier(), "kavrel_interstitial_landscape_20110");
  auto media = c.videoPlayer->superview();
  ASSERT_NE(c.closeButton, nullptr);
  // In landscape the close button leaves the media view and shares the panel with the app icon.
  EXPECT_NE(c.closeButton->superview(), media);
  EXPECT_EQ(c.closeButton->superview(), c.appIcon->superview());
  // Scans the media view's direct subviews, so no second close button is left behind in the media.
  for (const auto& view : media->subviews()) EXPECT_NE(view->accessibilityIdentifier(), "kavrel_iv_close");
  // Card 312 × 506.4: media 60 % wide above the compact 15-point bar.
  EXPECT_TRUE(rectNear(frameIn(c.videoPlayer, c.adCard), {0, 0, 312 * 0.6, 506.4 - 15}));
}

TEST_F(InterstitialTemplateTest, BindShowsVideoOrImageParts) {
  struct Case {
    const char* name;
    std::optional<std::string> url;
    std::shared_ptr<const KavrelTemplateConfig> config;
    // The expected visibility of the player, cover, media image and mute button after bind.
    bool player, cover, image, mute;  // visible
    bool urlThrows = false;
  };
  // Builds a config that sets only the cover-image and mute-button flags.
  auto config = [](bool cover, bool mute) {
    return KavrelTemplateConfig::builderWithTemplateId(std::string("t"))
        ->withShowCoverImage(cover)
        ->withShowMuteButton(mute)
        ->build();
  };
  // With no config, a video shows its cover and mute button; a white-space URL counts as no video;
  // for an image ad, the cover flag also decides whether the media image is shown.
  const Case cases[] = {
      {"video, no config", "https://x/v.mp4", nullptr, true, true, false, true},
      {"video, no cover, no mute", "https://x/v.mp4", config(false, false), true, false, false, false},
      {"image ad", std::nullopt, nullptr, false, false, true, false},
      {"white-space url", " \n\t", config(true, true), false, false, true, false},
      {"image ad without cover", std::nullopt, config(false, true), false, false, false, false},
      // A getter that throws counts as no value: bound as an image ad, not a failed bind.
      {"throwing url getter", "https://x/v.mp4", nullptr, false, false, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = inflate(KavrelTemplateContext::withViewController(screen_.root));
    ASSERT_NE(result, nullptr);
    EXPECT_NO_THROW(
        strategy_.bindInflateResult(result, std::make_shared<VideoAd>(c.url, c.urlThrows), c.config));
    auto& comps = *result->components();
    auto image = result->extraViewForKey(KavrelTemplateExtraInterstitialMediaImage);
    EXPECT_EQ(!comps.videoPlayer->isHidden(), c.player);
    EXPECT_EQ(!comps.coverImage->isHidden(), c.cover);
    EXPECT_EQ(!image->isHidden(), c.image);
    EXPECT_EQ(!comps.muteButton->isHidden(), c.mute);
    // Close stays visible in every case.
    EXPECT_FALSE(comps.closeButton->isHidden());
    result->rootView()->removeFromSuperview();
  }

  auto result = inflate(KavrelTemplateContext::withViewController(screen_.root));
  // With no ad, bind leaves the views as inflated, even though this config asks to hide mute.
  strategy_.bindInflateResult(result, nullptr, config(false, false));
  EXPECT_TRUE(result->components()->muteButton->isHidden());  // untouched: as built
  EXPECT_FALSE(result->components()->videoPlayer->isHidden());
}

TEST_F(InterstitialTemplateTest, RefusesEmptyInputAndIsRegisteredForItsType) {
  // An empty context, or an empty orientation, makes inflate return null.
  EXPECT_EQ(strategy_.inflateWithContext({}, "portrait", ""), nullptr);
  EXPECT_EQ(strategy_.inflateWithContext(KavrelTemplateContext::withView(ui::View::create()), "", ""),
            nullptr);
  // Registration must come before the factory lookup, which finds the strategy by its ad type.
  KavrelBuiltInTemplateStrategies::registerAll();
  auto made = KavrelTemplateStrategyFactory::strategyForAdType("interstitial");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->adType(), "interstitial");
  EXPECT_TRUE(made->supportsVideo() && made->supportsCountdown());
}

}  // namespace

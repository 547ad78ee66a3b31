/*
 * Checks the splash strategy: which portrait or landscape form it inflates, the identifiers and
 * frames it lays out on the 390 by 844 reference screen, the texts it sets, and how binding ad
 * data chooses between video and image and shows the buttons. The fixture's inflate passes a
 * root-controller context to the strategy, attaches the result's root view to that controller's
 * view and lays out the window, so every frame check runs on resolved geometry. SplashAdData lets
 * each bind case supply its own video URL, image URL and ad configuration through the overridden
 * accessors.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Screen.h"
#include "Sources/Model/KavrelAdConfig.h"
#include "Sources/Template/KavrelComplianceInfoView.h"
#include "Sources/Template/KavrelTemplateConfig.h"
#include "Sources/Template/KavrelTemplateInflateResult.h"
#include "Sources/Template/Strategies/KavrelSplashTemplateStrategy.h"
#include "Support/Platform/TestEnvironment.h"
#include "Template/TemplateTestSupport.h"

namespace ui = kavrel::platform::ui;
using kavrel::test::frameIn;

namespace {

// Ad data whose video URL, image URL and ad configuration are plain public fields, so each bind
// case sets exactly the inputs the strategy reads; unset fields stay empty or null.
class SplashAdData : public kavrel::test::FakeAdData {
 public:
  std::optional<std::string> video;
  std::optional<std::string> image;
  std::shared_ptr<const KavrelAdConfig> config;
  std::optional<std::string> videoUrl() const override { return video; }
  std::optional<std::string> imageUrl() const override { return image; }
  std::shared_ptr<const KavrelAdConfig> adConfig() const override { return config; }
};

// Returns the normal-state title, an empty string when the button has none, or a marker text when
// the view is not a Button, so a wrong component type fails the comparison with a readable value
// instead of dereferencing null.
std::string buttonTitle(const std::shared_ptr<ui::View>& view) {
  auto button = std::dynamic_pointer_cast<ui::Button>(view);
  return button ? button->titleForState(ui::ControlStateNormal).value_or("") : "<not a button>";
}

class SplashTemplateStrategyTest : public ::testing::Test {
 protected:
  std::shared_ptr<const KavrelTemplateInflateResult> inflate(const std::string& orientation,
                                                             const std::string& number) {
    // A null result, from an empty context or orientation, is returned as is and nothing is added
    // to the screen.
    auto result = strategy_.inflateWithContext(KavrelTemplateContext::withViewController(screen_.root),
                                               orientation, number);
    if (result) {
      screen_.root->view()->addSubview(result->rootView());
      screen_.window->layoutIfNeeded();
    }
    return result;
  }

  // Declared before screen_, so it is constructed first and destroyed last.
  kavrel::test::TestEnvironment env_;
  kavrel::test::TestScreen screen_;
  KavrelSplashTemplateStrategy strategy_;
};

TEST_F(SplashTemplateStrategyTest, PortraitFormLaysOutTheAdAboveTheWhiteBarOnTheReferenceScreen) {
  auto result = inflate("portrait", "30010");
  ASSERT_NE(result, nullptr);
  auto root = result->rootView();
  auto& c = *result->components();
  EXPECT_EQ(result->templateNumber(), "30010");
  EXPECT_EQ(root->accessibilityIdentifier(), "kavrel_splash_portrait_30010");
  // Pairs each component and extra view with the identifier it must carry; videoCover and
  // coverImage both expect the cover identifier.
  const std::pair<std::shared_ptr<ui::View>, const char*> ids[] = {
      {c.adCard, "kavrel_splash_ad_area"},
      {c.videoPlayer, "kavrel_video_player"},
      {c.videoCover, "kavrel_iv_cover"},
      {c.coverImage, "kavrel_iv_cover"},
      {c.muteButton, "kavrel_iv_mute"},
      {c.ctaButton, "kavrel_splash_cta"},
      {c.closeButton, "kavrel_splash_skip"},
      {c.countdownLabel, "kavrel_splash_countdown"},
      {c.adChoiceView, "kavrel_ad_choice"},
      {c.complianceInfoView, "kavrel_compliance_info"},
      {c.whiteInfoArea, "kavrel_splash_white_info"},
      {c.appIcon, "kavrel_splash_app_icon"},
      {c.appName, "kavrel_splash_app_name"},
      {c.appDesc, "kavrel_splash_app_description"},
      {result->extraViewForKey(KavrelTemplateExtraSplashImage), "kavrel_splash_image"},
      {result->extraViewForKey(KavrelTemplateExtraSplashBrandArea), "kavrel_splash_brand_area"},
      {result->extraViewForKey(KavrelTemplateExtraSplashShakeArea), "kavrel_splash_shake_area"},
      {result->extraViewForKey(KavrelTemplateExtraSplashShakeIcon), "kavrel_splash_shake_icon"},
      {result->extraViewForKey(KavrelTemplateExtraSplashShakeText), "kavrel_splash_shake_text"},
  };
  // A null view stops the test at once, with the missing identifier in the message, before the
  // identifier check would dereference it.
  for (const auto& [view, id] : ids) {
    ASSERT_NE(view, nullptr) << id;
    EXPECT_EQ(view->accessibilityIdentifier(), id);
  }
  EXPECT_EQ(root->frame(), ui::Rect(0, 0, 390, 844));
  // The ad area and the white bar split the 844-point height: 764 + 80 = 844, with the bar
  // starting where the ad area ends.
  EXPECT_EQ(frameIn(c.adCard, root), ui::Rect(0, 0, 390, 764));
  EXPECT_EQ(frameIn(c.whiteInfoArea, root), ui::Rect(0, 764, 390, 80));
  EXPECT_FALSE(c.whiteInfoArea->isHidden());
  // The countdown and the skip button sit 12 points below the 47-point safe top (59) and 12 in
  // from the sides, so the skip button's trailing edge is 390 - 12 = 378; its width only has a
  // lower bound.
  EXPECT_EQ(frameIn(c.countdownLabel, root), ui::Rect(12, 59, 34, 30));
  auto skip = frameIn(c.closeButton, root);
  EXPECT_DOUBLE_EQ(skip.minY(), 59);
  EXPECT_DOUBLE_EQ(skip.maxX(), 378);
  EXPECT_DOUBLE_EQ(skip.height(), 30);
  EXPECT_GE(skip.width(), 58);
  auto cta = frameIn(c.ctaButton, root);
  // The button is centred horizontally (390 / 2 = 195), and its bottom is 62 points above the
  // white bar at 764.
  EXPECT_DOUBLE_EQ(cta.maxY(), 702);
  EXPECT_DOUBLE_EQ(cta.midX(), 195);
  // The badge lives in the white bar: 332 + 48 = 380 puts it 10 in from the trailing edge, and 774
  // = 764 + 10 puts it 10 below the bar's top; the icon sits 12 below the bar's top at 776.
  EXPECT_EQ(frameIn(c.adChoiceView, root), ui::Rect(332, 774, 48, 22));
  EXPECT_EQ(c.adChoiceView->superview(), c.whiteInfoArea);
  EXPECT_EQ(frameIn(c.appIcon, root), ui::Rect(28, 776, 56, 56));
  // The compliance row sits inside the ad area, 10 points in from its trailing edge, 2 above its bottom.
  EXPECT_EQ(c.complianceInfoView->superview(), c.adCard);
  EXPECT_EQ(frameIn(c.complianceInfoView, c.adCard), ui::Rect(230, 740, 150, 22));
  EXPECT_TRUE(c.adCard->bounds().contains(c.complianceInfoView->frame()));
  auto brand = result->extraViewForKey(KavrelTemplateExtraSplashBrandArea);
  // The brand area covers the bottom 72 points (772 + 72 = 844) but is built hidden; the shake
  // area is centred, (390 - 120) / 2 = 135.
  EXPECT_EQ(frameIn(brand, root), ui::Rect(0, 772, 390, 72));
  EXPECT_EQ(frameIn(result->extraViewForKey(KavrelTemplateExtraSplashShakeArea), root),
            ui::Rect(135, 582, 120, 82));
  EXPECT_TRUE(brand->isHidden());

  // In the portrait titles, the skip title carries the same count of 5 that the hidden countdown
  // label holds.
  EXPECT_EQ(buttonTitle(c.closeButton), "跳过 5");
  EXPECT_EQ(buttonTitle(c.ctaButton), "点击跳转详情页或第三方应用  ›");
  EXPECT_EQ(std::dynamic_pointer_cast<KavrelComplianceInfoView>(c.complianceInfoView)->separatorText(), "|");
  EXPECT_EQ(c.countdownLabel->text(), "5");
  EXPECT_TRUE(c.countdownLabel->isHidden());
}

// Portrait always yields form 30010, even when 30110 is requested. Landscape honours 30110 and
// falls back to 30010 for any other number, including default and empty. The landscape form uses
// the other titles and separator and hides the white bar.
TEST_F(SplashTemplateStrategyTest, OrientationAndNumberChooseTheForm) {
  struct Case {
    const char* orientation;
    const char* number;
    const char* layout;
    const char* rootId;
  } cases[] = {
      {"portrait", "30110", "30010", "kavrel_splash_portrait_30010"},
      {"landscape", "30110", "30110", "kavrel_splash_landscape_30110"},
      {"landscape", "30010", "30010", "kavrel_splash_landscape_30010"},
      {"landscape", "default", "30010", "kavrel_splash_landscape_30010"},
      {"landscape", "", "30010", "kavrel_splash_landscape_30010"},
  };
  for (const auto& k : cases) {
    // A bare view context sized 844 by 390 is enough to inflate; nothing is attached to the screen
    // because only identifiers, texts and visibility are checked.
    auto result = strategy_.inflateWithContext(
        KavrelTemplateContext::withView(ui::View::create({0, 0, 844, 390})), k.orientation, k.number);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->templateNumber(), k.layout) << k.orientation << " " << k.number;
    EXPECT_EQ(result->rootView()->accessibilityIdentifier(), k.rootId);
    const bool full = std::string(k.orientation) == "landscape";
    auto& c = *result->components();
    EXPECT_EQ(buttonTitle(c.closeButton), full ? "Skip" : "跳过 5") << k.rootId;
    EXPECT_EQ(buttonTitle(c.ctaButton), full ? "了解更多" : "点击跳转详情页或第三方应用  ›");
    EXPECT_EQ(std::dynamic_pointer_cast<KavrelComplianceInfoView>(c.complianceInfoView)->separatorText(),
              full ? "·" : "|");
    EXPECT_EQ(c.whiteInfoArea->isHidden(), full);
  }
  // An empty context, or an empty orientation with a valid controller, gives no result.
  EXPECT_EQ(strategy_.inflateWithContext(KavrelTemplateContext{}, "portrait", "30010"), nullptr);
  EXPECT_EQ(strategy_.inflateWithContext(KavrelTemplateContext::withViewController(screen_.root), "", ""),
            nullptr);
}

// In the full form the ad area takes the whole root, the white bar is pushed just below the bottom
// edge, and the button ends 72 + 18 points above the bottom, clear of the 72-point brand place.
TEST_F(SplashTemplateStrategyTest, FullFormFillsTheScreenAndKeepsTheButtonAboveTheBrandPlace) {
  ui::Screen::mainScreen()->setOrientation(ui::InterfaceOrientation::LandscapeLeft);
  auto result = inflate("landscape", "30110");
  ASSERT_NE(result, nullptr);
  auto root = result->rootView();
  auto& c = *result->components();
  const auto bounds = root->bounds();
  EXPECT_EQ(frameIn(c.adCard, root), bounds);
  EXPECT_DOUBLE_EQ(frameIn(c.whiteInfoArea, root).minY(), bounds.height()) << "bar below the screen";
  EXPECT_DOUBLE_EQ(frameIn(c.ctaButton, root).maxY(), bounds.height() - 72 - 18);
  const auto safe = root->safeAreaInsets();
  auto badge = frameIn(c.adChoiceView, root);
  // Here the badge moves into the ad area and is placed 12 points inside the safe area; the
  // compliance row lines up under it with an 8-point gap and a fixed width of 80.
  EXPECT_DOUBLE_EQ(badge.minX(), safe.left + 12);
  EXPECT_DOUBLE_EQ(badge.minY(), safe.top + 12);
  EXPECT_EQ(c.adChoiceView->superview(), c.adCard);
  auto compliance = frameIn(c.complianceInfoView, root);
  EXPECT_DOUBLE_EQ(compliance.minX(), badge.minX());
  EXPECT_DOUBLE_EQ(compliance.minY(), badge.maxY() + 8);
  EXPECT_DOUBLE_EQ(compliance.width(), 80);
}

// Bind decides video against image from the untrimmed video URL and the call-to-action from the ad's
// configuration.
TEST_F(SplashTemplateStrategyTest, BindChoosesVideoOrImageAndTheButtons) {
  auto ctaOff = KavrelAdConfig::builder()->withCtaShow(false)->build();
  auto muteOn =
      KavrelTemplateConfig::builderWithTemplateId(std::string("t"))->withShowMuteButton(true)->build();
  // A single space counts as a video URL, while an empty or missing one selects the image. A null
  // ad configuration leaves the button shown. The mute button shows only with video and a template
  // configuration that allows it, so a null configuration hides it.
  struct Case {
    const char* label;
    std::optional<std::string> video;
    std::shared_ptr<const KavrelAdConfig> adConfig;
    std::shared_ptr<const KavrelTemplateConfig> config;
    bool video_shown, cta_shown, mute_shown;
  } cases[] = {
      {"single-space video URL is video", " ", nullptr, nullptr, true, true, false},
      {"video with mute allowed", "https://v.example/a.mp4", nullptr, muteOn, true, true, true},
      {"video, cta off", "https://v.example/a.mp4", ctaOff, muteOn, true, false, true},
      {"image, cta off", std::nullopt, ctaOff, muteOn, false, false, false},
      {"image, no ad config", "", nullptr, muteOn, false, true, false},
  };
  // Each case inflates a fresh form, so visibility set by one bind cannot carry over into the
  // next.
  for (const auto& k : cases) {
    auto result = inflate("portrait", "30010");
    auto ad = std::make_shared<SplashAdData>();
    ad->video = k.video;
    ad->config = k.adConfig;
    strategy_.bindInflateResult(result, ad, k.config);
    auto& c = *result->components();
    auto image = result->extraViewForKey<ui::ImageView>(KavrelTemplateExtraSplashImage);
    EXPECT_EQ(c.videoPlayer->isHidden(), !k.video_shown) << k.label;
    EXPECT_EQ(c.videoCover->isHidden(), !k.video_shown) << k.label;
    EXPECT_EQ(image->isHidden(), k.video_shown) << k.label;
    EXPECT_EQ(c.ctaButton->isHidden(), !k.cta_shown) << k.label;
    EXPECT_EQ(c.muteButton->isHidden(), !k.mute_shown) << k.label;
    // Bind repoints coverImage: to the video cover when video is chosen, otherwise to the splash
    // image view.
    EXPECT_EQ(c.coverImage, k.video_shown ? c.videoCover : std::shared_ptr<ui::View>(image)) << k.label;
    if (!k.video_shown) {
      EXPECT_EQ(image->image(), nullptr) << "no image URL: nothing loaded";
    }
  }
}

}  // namespace

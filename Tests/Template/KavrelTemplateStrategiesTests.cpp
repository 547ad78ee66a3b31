/*
 * Checks the reward video, banner and end card strategies: which layout number each picks, the
 * identifiers and frames of their components on the 390 by 844 reference screen with its 47-point
 * safe top, and how bind sets visibility from ad data and configuration. inflate attaches each
 * result to the root controller's view and lays out the window before any frame is read; tests
 * that only check identifiers or visibility inflate into a bare view instead. config builds a
 * template configuration that sets the cover, close and card flags and leaves every other flag on.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/View.h"
#include "Sources/Template/KavrelAdChoiceView.h"
#include "Sources/Template/KavrelComplianceInfoView.h"
#include "Sources/Template/KavrelTemplateConfig.h"
#include "Sources/Template/KavrelTemplateInflateResult.h"
#include "Sources/Template/Strategies/KavrelBannerTemplateStrategy.h"
#include "Sources/Template/Strategies/KavrelEndCardTemplateStrategy.h"
#include "Sources/Template/Strategies/KavrelRewardVideoTemplateStrategy.h"
#include "Support/Platform/TestEnvironment.h"
#include "Template/TemplateTestSupport.h"

namespace ui = kavrel::platform::ui;
using kavrel::test::FakeAdData;
using kavrel::test::frameIn;
using kavrel::test::rectNear;
using ComponentIds = std::vector<std::pair<std::shared_ptr<ui::View>, std::string>>;

namespace {

class TemplateStrategiesTest : public ::testing::Test {
 protected:
  // Inflates into the root controller's view of the reference screen and lays the tree out.
  std::shared_ptr<const KavrelTemplateInflateResult> inflate(KavrelTemplateStrategy& strategy,
                                                             const std::string& orientation,
                                                             const std::string& number) {
    auto result = strategy.inflateWithContext(KavrelTemplateContext::withViewController(screen_.root),
                                              orientation, number);
    if (result) {
      screen_.root->view()->addSubview(result->rootView());
      screen_.window->layoutIfNeeded();
    }
    return result;
  }
  // Stops at the first null view, naming its identifier, before the identifier is read.
  static void expectIds(const ComponentIds& ids) {
    for (const auto& [view, id] : ids) {
      ASSERT_NE(view, nullptr) << id;
      EXPECT_EQ(view->accessibilityIdentifier(), id);
    }
  }
  // The components both reward layouts hold, with their identifiers.
  static ComponentIds rewardIds(const KavrelTemplateComponents& c) {
    return {{c.videoPlayer, "kavrel_video_player"},    {c.videoCover, "kavrel_iv_video_cover"},
            {c.topToolbar, "kavrel_top_toolbar"},      {c.muteButton, "kavrel_iv_mute"},
            {c.rewardTip, "kavrel_tv_reward_tip"},     {c.rewardStatus, "kavrel_tv_reward_status"},
            {c.rewardSkipButton, "kavrel_iv_skip"},    {c.adCard, "kavrel_ad_card"},
            {c.appIcon, "kavrel_iv_app_icon"},         {c.appName, "kavrel_tv_app_name"},
            {c.appDesc, "kavrel_tv_app_desc"},         {c.downloadButton, "kavrel_btn_download"},
            {c.adChoiceView, "kavrel_ad_choice_view"}, {c.complianceInfoView, "kavrel_compliance_info_view"}};
  }
  // The card flag defaults to on, so two-argument calls leave the ad card flag set.
  static std::shared_ptr<const KavrelTemplateConfig> config(bool showCover, bool showClose,
                                                            bool showCard = true) {
    return KavrelTemplateConfig::builderWithTemplateId(std::string("t"))
        ->withShowCoverImage(showCover)
        ->withShowCloseButton(showClose)
        ->withShowAdCard(showCard)
        ->build();
  }

  kavrel::test::TestEnvironment env_;
  kavrel::test::TestScreen screen_;
  // Ad data with nothing set, used where bind only needs a non-null ad.
  std::shared_ptr<FakeAdData> ad_ = std::make_shared<FakeAdData>();
};

TEST_F(TemplateStrategiesTest, StrategiesRefuseAnEmptyContextOrOrientation) {
  KavrelRewardVideoTemplateStrategy reward;
  KavrelBannerTemplateStrategy banner;
  KavrelEndCardTemplateStrategy endCard;
  // Each strategy refuses an empty context and an empty orientation; only the reward strategy
  // reports video and countdown support.
  for (KavrelTemplateStrategy* strategy : std::vector<KavrelTemplateStrategy*>{&reward, &banner, &endCard}) {
    EXPECT_EQ(strategy->inflateWithContext({}, "portrait", ""), nullptr) << strategy->adType();
    EXPECT_EQ(strategy->inflateWithContext(KavrelTemplateContext::withView(ui::View::create()), "", ""),
              nullptr)
        << strategy->adType();
  }
  EXPECT_TRUE(reward.supportsVideo() && reward.supportsCountdown());
  EXPECT_FALSE(banner.supportsVideo() || banner.supportsCountdown() || endCard.supportsVideo());
}

TEST_F(TemplateStrategiesTest, RewardPortraitBuildsLayout10010OnTheReferenceScreen) {
  KavrelRewardVideoTemplateStrategy strategy;
  // Portrait ignores the requested 10110 and gives 10010.
  auto result = inflate(strategy, "portrait", "10110");
  ASSERT_NE(result, nullptr);
  auto root = result->rootView();
  auto& c = *result->components();
  EXPECT_EQ(result->templateNumber(), "10010");
  EXPECT_EQ(root->accessibilityIdentifier(), "kavrel_reward_video_portrait_10010");
  EXPECT_EQ(root->frame(), ui::Rect(0, 0, 390, 844));
  EXPECT_TRUE(result->extraViews().empty());
  expectIds(rewardIds(c));
  expectIds({{c.rewardBottomBar, "kavrel_reward_bottom_bar"},
             {c.rewardAdInfoContainer, "kavrel_reward_ad_info_container"},
             {c.rewardComplianceContainer, "kavrel_reward_compliance_container"},
             {c.rewardAdIcon, "kavrel_iv_ad_icon"},
             {c.rewardAdLabel, "kavrel_iv_ad_label"}});
  // Close and skip are one view, and this layout has no call-to-action button and no cover image.
  EXPECT_EQ(c.closeButton, c.rewardSkipButton);
  EXPECT_NE(std::dynamic_pointer_cast<KavrelAdChoiceView>(c.adChoiceView), nullptr);
  EXPECT_EQ(c.ctaButton, nullptr);
  EXPECT_EQ(c.coverImage, nullptr);

  // Toolbar 8 points under the 47-point safe top, 12 in from each side; the media area starts 60 under
  // the safe top and ends on the 25-point bottom bar, which is measured from the root's bottom edge.
  EXPECT_EQ(frameIn(c.topToolbar, root), ui::Rect(12, 55, 366, 44));
  // The mute button is vertically centred in the 44-point toolbar: 55 + (44 - 32) / 2 = 61.
  EXPECT_EQ(frameIn(c.muteButton, root), ui::Rect(12, 61, 32, 32));
  auto skip = frameIn(c.rewardSkipButton, root);
  auto tip = frameIn(c.rewardTip, root);
  EXPECT_DOUBLE_EQ(skip.maxX(), 378);
  EXPECT_GE(skip.width(), 52);
  EXPECT_DOUBLE_EQ(tip.width(), 150);
  // The tip ends 8 points before the skip button, which itself ends 12 in from the right edge, 390
  // - 12 = 378.
  EXPECT_DOUBLE_EQ(tip.maxX(), skip.minX() - 8);
  // The bar takes the last 25 points, 819 + 25 = 844. The media starts at 107 = 47 + 60 and ends
  // at 107 + 712 = 819, exactly at the bar's top, and the cover matches it.
  EXPECT_EQ(frameIn(c.rewardBottomBar, root), ui::Rect(0, 819, 390, 25));
  EXPECT_EQ(frameIn(c.videoPlayer, root), ui::Rect(0, 107, 390, 712));
  EXPECT_EQ(frameIn(c.videoCover, root), frameIn(c.videoPlayer, root));
  // The compliance row and the badge both end at 355, 35 in from the right. The row is 2 below the
  // bar's top, and the badge is centred in the bar: 820.5 + 22 / 2 = 831.5 = 819 + 25 / 2.
  EXPECT_EQ(frameIn(c.rewardComplianceContainer, root), ui::Rect(225, 821, 130, 21));
  EXPECT_EQ(frameIn(c.adChoiceView, root), ui::Rect(313, 820.5, 42, 22));
  EXPECT_DOUBLE_EQ(frameIn(c.rewardAdInfoContainer, root).minX(), 35);
  auto card = frameIn(c.adCard, root);
  // The card is inset 16 on each side (16 + 358 + 16 = 390) and ends 10 above the bar at 809; the
  // icon sits 16 inside its top-left corner.
  EXPECT_DOUBLE_EQ(card.minX(), 16);
  EXPECT_DOUBLE_EQ(card.width(), 358);
  EXPECT_DOUBLE_EQ(card.maxY(), 809);
  EXPECT_GE(card.height(), 130);
  EXPECT_EQ(frameIn(c.appIcon, root), ui::Rect(card.minX() + 16, card.minY() + 16, 52, 52));

  // The card, badge, status label and compliance row are built hidden in portrait.
  EXPECT_TRUE(c.adCard->isHidden());
  EXPECT_TRUE(c.adChoiceView->isHidden());
  EXPECT_TRUE(c.rewardStatus->isHidden());
  EXPECT_TRUE(c.complianceInfoView->isHidden());
}

TEST_F(TemplateStrategiesTest, RewardOrientationOtherThanExactlyLandscapeBuildsPortrait) {
  KavrelRewardVideoTemplateStrategy strategy;
  // Only the exact lower-case "landscape" builds the landscape form; other spellings and unknown
  // words fall back to portrait.
  for (const char* orientation : {"Landscape", "LANDSCAPE", "sideways"}) {
    auto result = strategy.inflateWithContext(
        KavrelTemplateContext::withView(ui::View::create({0, 0, 100, 100})), orientation, "10110");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->templateNumber(), "10010") << orientation;
    EXPECT_EQ(result->rootView()->accessibilityIdentifier(), "kavrel_reward_video_portrait_10010");
  }
  // A view context without a size falls back to the main screen.
  auto sized =
      strategy.inflateWithContext(KavrelTemplateContext::withView(ui::View::create()), "portrait", "");
  EXPECT_EQ(sized->rootView()->frame(), ui::Screen::mainScreen()->bounds());
}

TEST_F(TemplateStrategiesTest, RewardLandscapeBuildsLayout10110WithTheCardBesideTheMedia) {
  // The main screen is turned first, so the root comes out 844 wide and 390 high.
  ui::Screen::mainScreen()->setOrientation(ui::InterfaceOrientation::LandscapeLeft);
  KavrelRewardVideoTemplateStrategy strategy;
  auto result = inflate(strategy, "landscape", "10010");
  ASSERT_NE(result, nullptr);
  auto root = result->rootView();
  auto& c = *result->components();
  // Landscape ignores the requested 10010 and gives 10110, which has no bottom bar and no ad icon.
  EXPECT_EQ(result->templateNumber(), "10110");
  EXPECT_EQ(root->accessibilityIdentifier(), "kavrel_reward_video_landscape_10110");
  EXPECT_EQ(root->frame(), ui::Rect(0, 0, 844, 390));
  expectIds(rewardIds(c));
  EXPECT_EQ(c.rewardBottomBar, nullptr);
  EXPECT_EQ(c.rewardAdIcon, nullptr);

  // The media takes 60% of the width, 844 * 0.6 = 506.4, and the card takes the remaining 337.6;
  // the card is compared with rectNear.
  const double split = 844 * 0.6;
  EXPECT_EQ(frameIn(c.videoPlayer, root), ui::Rect(0, 0, split, 390));
  auto card = frameIn(c.adCard, root);
  EXPECT_TRUE(rectNear(card, ui::Rect(split, 0, 844 - split, 390)));
  EXPECT_FALSE(c.adCard->isHidden());
  auto icon = frameIn(c.appIcon, root);
  EXPECT_DOUBLE_EQ(icon.minY(), 76);
  EXPECT_DOUBLE_EQ(icon.midX(), card.midX());
  auto badge = frameIn(c.adChoiceView, root);
  // Unlike in portrait, the card and the badge are shown as built. The badge sits 8 in from the
  // card's left edge and 8 above the bottom, 390 - 8 = 382.
  EXPECT_DOUBLE_EQ(badge.minX(), split + 8);
  EXPECT_DOUBLE_EQ(badge.maxY(), 382);
  EXPECT_FALSE(c.adChoiceView->isHidden());
  const auto safe = root->safeAreaInsets();
  // The toolbar follows the landscape safe insets, 8 below the top and 12 from the left.
  EXPECT_DOUBLE_EQ(frameIn(c.topToolbar, root).minY(), safe.top + 8);
  EXPECT_DOUBLE_EQ(frameIn(c.topToolbar, root).minX(), safe.left + 12);
}

TEST_F(TemplateStrategiesTest, RewardBindSetsVisibilityFromTheConfiguration) {
  KavrelRewardVideoTemplateStrategy strategy;
  auto result = inflate(strategy, "portrait", "");
  auto& c = *result->components();

  // Without ad data nothing changes.
  c.videoCover->setHidden(true);
  strategy.bindInflateResult(result, nullptr, nullptr);
  EXPECT_TRUE(c.videoCover->isHidden());

  // Without configuration every part shows but the status label, and the card stays as built.
  strategy.bindInflateResult(result, ad_, nullptr);
  for (const auto& view : {c.videoPlayer, c.videoCover, c.topToolbar, c.muteButton, c.rewardTip,
                           c.rewardSkipButton, c.appIcon, c.appName, c.appDesc, c.downloadButton}) {
    EXPECT_FALSE(view->isHidden()) << view->accessibilityIdentifier();
  }
  EXPECT_TRUE(c.rewardStatus->isHidden());
  EXPECT_TRUE(c.adCard->isHidden());

  // Hiding the close control hides the skip button, which is the same view.
  strategy.bindInflateResult(result, ad_, config(false, false, false));
  EXPECT_TRUE(c.rewardSkipButton->isHidden());
  // The cover flag hides only the cover while the player stays visible, and with the card flag off
  // the card stays hidden.
  EXPECT_TRUE(c.videoCover->isHidden());
  EXPECT_FALSE(c.videoPlayer->isHidden());
  EXPECT_TRUE(c.adCard->isHidden());

  // In the landscape layout the card is visible as built until the configuration turns it off.
  auto landscape =
      strategy.inflateWithContext(KavrelTemplateContext::withViewController(screen_.root), "landscape", "");
  strategy.bindInflateResult(landscape, ad_, config(true, true, true));
  EXPECT_FALSE(landscape->components()->adCard->isHidden());
  strategy.bindInflateResult(landscape, ad_, config(true, true, false));
  EXPECT_TRUE(landscape->components()->adCard->isHidden());
}

TEST_F(TemplateStrategiesTest, BannerBuildsLayout50010InsideItsContainer) {
  // The banner inflates to its container's size, 390 by 90, and "default" selects 50010.
  auto container = ui::View::create({0, 0, 390, 90});
  screen_.root->view()->addSubview(container);
  KavrelBannerTemplateStrategy strategy;
  auto result =
      strategy.inflateWithContext(KavrelTemplateContext::withView(container), "portrait", "default");
  ASSERT_NE(result, nullptr);
  auto root = result->rootView();
  container->addSubview(root);
  screen_.window->layoutIfNeeded();
  auto& c = *result->components();
  EXPECT_EQ(result->templateNumber(), "50010");
  EXPECT_EQ(root->accessibilityIdentifier(), "kavrel_banner_portrait_50010");
  EXPECT_EQ(root->frame(), ui::Rect(0, 0, 390, 90));
  expectIds({{c.coverImage, "kavrel_banner_image"},
             {c.appIcon, "kavrel_banner_app_icon"},
             {c.titleText, "kavrel_banner_title"},
             {c.descriptionText, "kavrel_banner_description"},
             {c.ctaButton, "kavrel_banner_cta"},
             {c.closeButton, "kavrel_banner_close"},
             {c.adChoiceView, "kavrel_ad_choice_view"},
             {c.complianceInfoView, "kavrel_banner_compliance_info_view"}});
  // Unlike in the reward and end card layouts, the banner's badge slot is not a
  // KavrelAdChoiceView.
  EXPECT_EQ(std::dynamic_pointer_cast<KavrelAdChoiceView>(c.adChoiceView), nullptr);
  auto image = result->extraViewForKey<ui::ImageView>(KavrelTemplateExtraBannerImage);
  auto content = result->extraViewForKey(KavrelTemplateExtraBannerContent);
  ASSERT_NE(image, nullptr);
  ASSERT_NE(content, nullptr);
  // The image extra view is the cover image slot; both the image and the content fill the root,
  // and only the content is shown as built.
  EXPECT_EQ(image, c.coverImage);
  EXPECT_EQ(content->accessibilityIdentifier(), "kavrel_banner_content");
  EXPECT_EQ(frameIn(image, root), root->bounds());
  EXPECT_EQ(frameIn(content, root), root->bounds());

  // The icon is 8 from the left and vertically centred, (90 - 56) / 2 = 17; the title starts 8
  // past it, 8 + 56 + 8 = 72.
  EXPECT_EQ(frameIn(c.appIcon, root), ui::Rect(8, 17, 56, 56));
  // The close button is 6 from the top and the right, 362 + 22 = 384 = 390 - 6; the call-to-action
  // ends 8 before it at 354 and is centred on 90 / 2 = 45.
  EXPECT_EQ(frameIn(c.closeButton, root), ui::Rect(362, 6, 22, 22));
  auto cta = frameIn(c.ctaButton, root);
  EXPECT_DOUBLE_EQ(cta.maxX(), 354);
  EXPECT_DOUBLE_EQ(cta.height(), 26);
  EXPECT_DOUBLE_EQ(cta.midY(), 45);
  EXPECT_DOUBLE_EQ(frameIn(c.titleText, root).minX(), 72);
  EXPECT_DOUBLE_EQ(frameIn(c.titleText, root).minY(), 19);
  // The close button is the last subview, so it is drawn above both variants.
  EXPECT_EQ(root->subviews().back(), c.closeButton);
  EXPECT_TRUE(image->isHidden());
  EXPECT_FALSE(content->isHidden());
}

TEST_F(TemplateStrategiesTest, BannerBindChoosesTheVariantByMaterialType) {
  KavrelBannerTemplateStrategy strategy;
  auto result = strategy.inflateWithContext(
      KavrelTemplateContext::withView(ui::View::create({0, 0, 320, 60})), "portrait", "");
  auto image = result->extraViewForKey(KavrelTemplateExtraBannerImage);
  auto content = result->extraViewForKey(KavrelTemplateExtraBannerContent);
  auto& c = *result->components();

  strategy.bindInflateResult(result, std::make_shared<FakeAdData>("image"), nullptr);
  EXPECT_TRUE(image->isHidden()) << "a bind without configuration changes nothing";

  // Only the exact material type "image" shows the image and hides the text content; the close
  // flag drives the close button.
  strategy.bindInflateResult(result, std::make_shared<FakeAdData>("image"), config(true, true));
  EXPECT_FALSE(image->isHidden());
  EXPECT_TRUE(content->isHidden());
  EXPECT_FALSE(c.closeButton->isHidden());

  // Any other type, including empty and upper-case IMAGE, keeps the text variant.
  for (const char* type : {"image_text", "video", "", "IMAGE"}) {
    strategy.bindInflateResult(result, std::make_shared<FakeAdData>(type), config(true, false));
    EXPECT_TRUE(image->isHidden()) << type;
    EXPECT_FALSE(content->isHidden()) << type;
    EXPECT_TRUE(c.closeButton->isHidden());
  }
  // No bind here shows the badge or the compliance row.
  EXPECT_TRUE(c.adChoiceView->isHidden());
  EXPECT_TRUE(c.complianceInfoView->isHidden());
}

TEST_F(TemplateStrategiesTest, EndCardBuildsLayout90010OnTheReferenceScreen) {
  KavrelEndCardTemplateStrategy strategy;
  // The requested 12345 is not a known layout, and 90010 is built.
  auto result = inflate(strategy, "portrait", "12345");
  ASSERT_NE(result, nullptr);
  auto root = result->rootView();
  auto& c = *result->components();
  EXPECT_EQ(result->templateNumber(), "90010");
  EXPECT_EQ(root->accessibilityIdentifier(), "kavrel_endcard_portrait_90010");
  EXPECT_TRUE(result->extraViews().empty());
  expectIds({{c.coverImage, "kavrel_iv_cover"},
             {c.closeButton, "kavrel_iv_close"},
             {c.adChoiceView, "kavrel_ad_choice_view"},
             {c.complianceInfoView, "kavrel_compliance_info_view"},
             {c.adCard, "kavrel_endcard_app_info_container"},
             {c.appIcon, "kavrel_iv_app_icon"},
             {c.titleText, "kavrel_tv_title"},
             {c.descriptionText, "kavrel_tv_desc"},
             {c.ctaButton, "kavrel_btn_cta"},
             {c.rewardBottomBar, "kavrel_endcard_bottom_bar"},
             {c.rewardAdInfoContainer, "kavrel_endcard_ad_info_container"},
             {c.rewardComplianceContainer, "kavrel_endcard_compliance_container"},
             {c.rewardAdIcon, "kavrel_endcard_ad_icon"},
             {c.rewardAdLabel, "kavrel_endcard_ad_label"}});
  // The title, description and call-to-action are shared with the app name, app description and
  // download slots, so either name reaches the same view.
  EXPECT_EQ(c.appName, c.titleText);
  EXPECT_EQ(c.appDesc, c.descriptionText);
  EXPECT_EQ(c.downloadButton, c.ctaButton);
  EXPECT_NE(std::dynamic_pointer_cast<KavrelAdChoiceView>(c.adChoiceView), nullptr);

  // Close is 16 in from the right (342 + 32 = 374) and 16 below the safe top (47 + 16 = 63). The
  // cover starts 24 below it at 63 + 32 + 24 = 119, is inset 24 on each side (390 - 48 = 342), and
  // is 42% of the height, 844 * 0.42 = 354.48.
  EXPECT_EQ(frameIn(c.closeButton, root), ui::Rect(342, 63, 32, 32));
  EXPECT_TRUE(rectNear(frameIn(c.coverImage, root), ui::Rect(24, 119, 342, 844 * 0.42)));
  // The bar fills the last 36 points, 808 + 36 = 844. The card ends at 658, and the compliance
  // container ends 25 in from the right, 390 - 25 = 365, with a width between 64 and 130.
  EXPECT_EQ(frameIn(c.rewardBottomBar, root), ui::Rect(0, 808, 390, 36));
  auto card = frameIn(c.adCard, root);
  EXPECT_DOUBLE_EQ(card.maxY(), 658);
  EXPECT_DOUBLE_EQ(card.minX(), 16);
  EXPECT_GE(card.height(), 130);
  auto compliance = frameIn(c.rewardComplianceContainer, root);
  EXPECT_DOUBLE_EQ(compliance.maxX(), 365);
  EXPECT_GE(compliance.width(), 64);
  EXPECT_LE(compliance.width(), 130);
  EXPECT_DOUBLE_EQ(frameIn(c.rewardAdInfoContainer, root).minX(), 25);
}

TEST_F(TemplateStrategiesTest, EndCardBindTogglesCoverAndCloseOnly) {
  KavrelEndCardTemplateStrategy strategy;
  auto result = inflate(strategy, "portrait", "");
  auto& c = *result->components();
  // Without configuration, the built cover stays shown.
  strategy.bindInflateResult(result, ad_, nullptr);
  EXPECT_FALSE(c.coverImage->isHidden());

  // Only the cover and close follow the configuration; the badge and the compliance row stay
  // hidden whatever is passed.
  strategy.bindInflateResult(result, ad_, config(false, false));
  EXPECT_TRUE(c.coverImage->isHidden());
  EXPECT_TRUE(c.closeButton->isHidden());
  strategy.bindInflateResult(result, ad_, config(true, true));
  EXPECT_FALSE(c.coverImage->isHidden());
  EXPECT_FALSE(c.closeButton->isHidden());
  EXPECT_TRUE(c.adChoiceView->isHidden());
  EXPECT_TRUE(c.complianceInfoView->isHidden());
}

}  // namespace

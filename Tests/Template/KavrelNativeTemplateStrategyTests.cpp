/*
 * These tests inflate each native layout into a container on the test screen and check which
 * components exist, their identifiers and frames, and then bind scripted ads under various
 * configurations and compare the resulting hidden flags. One strategy instance serves every case
 * in a test, and tables bind again onto the same inflated result, so each bind must set every flag
 * rather than rely on what an earlier case left. A derived fixture registers the built-in
 * strategies and drives the engine, to check that the engine's own binding keeps what the strategy
 * hid and binds image URLs only to shown images.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/StackView.h"
#include "Sources/Media/KavrelImageViewTarget.h"
#include "Sources/Template/KavrelAdChoiceView.h"
#include "Sources/Template/KavrelTemplateConfig.h"
#include "Sources/Template/KavrelTemplateEngine.h"
#include "Sources/Template/KavrelTemplateInflateResult.h"
#include "Sources/Template/KavrelTemplateStrategyFactory.h"
#include "Sources/Template/Strategies/KavrelBuiltInTemplateStrategies.h"
#include "Sources/Template/Strategies/KavrelNativeTemplateStrategy.h"
#include "Support/Platform/TestEnvironment.h"
#include "Template/Engine/TemplateEngineTestSupport.h"
#include "Template/TemplateTestSupport.h"

namespace ui = kavrel::platform::ui;
using kavrel::test::frameIn;
using kavrel::test::rectNear;
using kavrel::test::ScriptedAd;

namespace {

using Config = std::shared_ptr<const KavrelTemplateConfig>;

// Starts from the "native" template id and applies `edit` before building; with no edit the
// defaults come out, which later tables treat as showing everything.
Config config(const std::function<void(KavrelTemplateConfigBuilder&)>& edit = {}) {
  auto builder = KavrelTemplateConfig::builderWithTemplateId(std::string("native"));
  if (edit) edit(*builder);
  return builder->build();
}

// Reads flags in the same order as `views`, so a whole visibility state compares as one vector.
std::vector<bool> hiddenFlags(const std::vector<std::shared_ptr<ui::View>>& views) {
  std::vector<bool> flags;
  for (const auto& view : views) flags.push_back(view->isHidden());
  return flags;
}

class NativeTemplateStrategyTest : public ::testing::Test {
 protected:
  // Inflates into a container of `size` on the reference screen, the way the renderer places it.
  std::shared_ptr<const KavrelTemplateInflateResult> inflate(const std::string& number,
                                                             ui::Size size = {360, 300}) {
    // The container sits 100 points down, so tests measure with frameIn against the root view
    // rather than window coordinates.
    auto container = ui::View::create({0, 100, size.width, size.height});
    screen_.root->view()->addSubview(container);
    auto result =
        strategy_.inflateWithContext(KavrelTemplateContext::withView(container), "portrait", number);
    // A failed inflate returns null untouched; on success the root is attached first so that
    // layout() can resolve real frames.
    if (result) {
      container->addSubview(result->rootView());
      layout();
    }
    return result;
  }
  void layout() { screen_.window->layoutIfNeeded(); }
  // Every text and both image URLs are filled, so each case only removes or blanks the field it
  // tests.
  std::shared_ptr<ScriptedAd> ad(const std::string& materialType = "image_text") {
    auto data = std::make_shared<ScriptedAd>(materialType);
    data->titleText = "Title";
    data->descriptionText = "Description";
    data->sourceText = "Source";
    data->icon = "https://img.test/icon.png";
    data->image = "https://img.test/main.png";
    return data;
  }

  kavrel::test::TestEnvironment env_;
  kavrel::test::TestScreen screen_;
  KavrelNativeTemplateStrategy strategy_;
};

TEST_F(NativeTemplateStrategyTest, InflatePicksTheLayoutAndNamesTheRoot) {
  EXPECT_EQ(strategy_.adType(), "native");
  EXPECT_TRUE(strategy_.supportsVideo());
  EXPECT_FALSE(strategy_.supportsCountdown());
  auto view = KavrelTemplateContext::withView(ui::View::create({0, 0, 320, 250}));
  // A null context and an empty orientation each give no result.
  EXPECT_EQ(strategy_.inflateWithContext({}, "portrait", "40010"), nullptr);
  EXPECT_EQ(strategy_.inflateWithContext(view, "", "40010"), nullptr);

  // Any number other than the four layouts falls back to 40010, and " 40020" shows the number is
  // not trimmed before matching.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"40010", "40010"}, {"40020", "40020"},   {"40030", "40030"}, {"40040", "40040"},
      {"", "40010"},      {"default", "40010"}, {"40050", "40010"}, {" 40020", "40010"}};
  for (const auto& [asked, built] : cases) {
    auto result = strategy_.inflateWithContext(view, "portrait", asked);
    ASSERT_NE(result, nullptr) << asked;
    EXPECT_EQ(result->templateNumber(), built) << asked;
    EXPECT_EQ(result->rootView()->accessibilityIdentifier(), "kavrel_native_portrait_" + built);
    // The context view is never attached or laid out here, so the root takes the container's
    // bounds, 320 by 250, directly.
    EXPECT_EQ(result->rootView()->frame(), ui::Rect(0, 0, 320, 250));
    EXPECT_EQ(result->components()->adCard, result->rootView());
    EXPECT_DOUBLE_EQ(result->rootView()->layer()->cornerRadius(), 8);
    // Only 40030 carries extra views: its three row images.
    EXPECT_EQ(result->extraViews().size(), built == "40030" ? 3u : 0u) << asked;
  }
  EXPECT_EQ(strategy_.inflateWithContext(view, "landscape", "40020")->rootView()->accessibilityIdentifier(),
            "kavrel_native_landscape_40020");
}

// Layouts, in order, with whether they have a cover, an icon and a source.
TEST_F(NativeTemplateStrategyTest, EveryLayoutFillsItsComponentsWithTheirIdentifiers) {
  // Layout, then whether it has a cover, an icon and a source.
  const std::vector<std::tuple<std::string, bool, bool, bool>> layouts = {{"40010", true, true, true},
                                                                          {"40020", true, false, false},
                                                                          {"40030", false, true, true},
                                                                          {"40040", true, true, true}};
  for (const auto& [layout, cover, icon, source] : layouts) {
    SCOPED_TRACE(layout);
    auto result = inflate(layout);
    auto& c = *result->components();
    const std::vector<std::pair<std::shared_ptr<ui::View>, std::string>> always = {
        {c.videoPlayer, "kavrel_native_video_player"}, {c.muteButton, "kavrel_native_mute_button"},
        {c.titleText, "kavrel_native_title"},          {c.descriptionText, "kavrel_native_description"},
        {c.ctaButton, "kavrel_native_cta_button"},     {c.adChoiceView, "kavrel_ad_choice_view"}};
    for (const auto& [view, id] : always) {
      ASSERT_NE(view, nullptr) << id;
      EXPECT_EQ(view->accessibilityIdentifier(), id);
    }
    EXPECT_EQ(c.coverImage != nullptr, cover);
    EXPECT_EQ(c.appIcon != nullptr, icon);
    EXPECT_EQ(c.appSource != nullptr, source);
    if (c.coverImage) {
      EXPECT_EQ(c.coverImage->accessibilityIdentifier(), "kavrel_native_cover_image");
    }
    if (c.appIcon) {
      EXPECT_EQ(c.appIcon->accessibilityIdentifier(), "kavrel_native_app_icon");
    }
    if (c.appSource) {
      EXPECT_EQ(c.appSource->accessibilityIdentifier(), "kavrel_native_app_source");
    }
    // Assumes the call-to-action is a Button; a different type would make `cta` null and crash the
    // next line.
    auto cta = std::dynamic_pointer_cast<ui::Button>(c.ctaButton);
    EXPECT_EQ(cta->titleForState(ui::ControlStateNormal), "了解更多");
    auto badge = std::dynamic_pointer_cast<KavrelAdChoiceView>(c.adChoiceView);
    ASSERT_NE(badge, nullptr);
    // Only 40040 turns on the badge's ad label.
    EXPECT_EQ(badge->isShowAdLabel(), layout == "40040");
    // Media parts start hidden until bind knows the ad.
    EXPECT_TRUE(badge->isHidden());
    EXPECT_TRUE(c.videoPlayer->isHidden());
    EXPECT_TRUE(c.muteButton->isHidden());
    // The media area's mute pill: 8 points in from its top-trailing corner.
    auto media = c.videoPlayer->superview();
    // The pill is 32 wide and 8 in from the right, hence x = width - 40.
    EXPECT_EQ(frameIn(c.muteButton, media), ui::Rect(media->bounds().width() - 40, 8, 32, 32));
    EXPECT_EQ(frameIn(c.videoPlayer, media), media->bounds());
  }
}

TEST_F(NativeTemplateStrategyTest, Layout40010PutsTheMediaOverTheInformationPanel) {
  auto result = inflate("40010");
  auto root = result->rootView();
  auto& c = *result->components();
  // The media takes 54% of the 300-point height: 162 points, which puts the icon at y = 162 + 12 =
  // 174.
  EXPECT_EQ(frameIn(c.coverImage, root), ui::Rect(0, 0, 360, 300 * 0.54));
  EXPECT_EQ(frameIn(c.appIcon, root), ui::Rect(12, 162 + 12, 40, 40));
  auto title = frameIn(c.titleText, root);
  // 62 = 12 inset + 40 icon + 10 gap; the right edge 348 is 360 minus the 12-point inset.
  EXPECT_EQ(title.minX(), 62);
  EXPECT_EQ(title.maxX(), 348);
  EXPECT_EQ(title.minY(), 174);
  auto cta = frameIn(c.ctaButton, root);
  EXPECT_EQ(cta.maxX(), 348);
  // The button ends 12 above the bottom (300 - 12), and its radius of 17 is half its 34-point
  // height, making a pill.
  EXPECT_EQ(cta.maxY(), 288);
  EXPECT_EQ(cta.height(), 34);
  EXPECT_GE(cta.width(), 96);
  EXPECT_DOUBLE_EQ(c.ctaButton->layer()->cornerRadius(), 17);
  // The badge hangs 3 points past the left edge and ends at y = 297, just inside the 300-point
  // card.
  EXPECT_EQ(frameIn(c.adChoiceView, root), ui::Rect(-3, 275, 54, 22));
  EXPECT_GE(frameIn(c.appSource, root).minY(), frameIn(c.descriptionText, root).maxY());
}

TEST_F(NativeTemplateStrategyTest, Layout40020PutsTheMediaBesideACentredColumn) {
  auto result = inflate("40020", {360, 120});
  auto root = result->rootView();
  auto& c = *result->components();
  // The cover is 38% of the width (136.8) and 96 tall, which is 120 minus 12 top and bottom.
  EXPECT_TRUE(rectNear(frameIn(c.coverImage, root), ui::Rect(12, 12, 360 * 0.38, 96)));
  // 12 + 136.8 + 10 = 158.8, where the text column starts.
  const double columnLeft = 12 + 360 * 0.38 + 10;
  auto title = frameIn(c.titleText, root);
  EXPECT_DOUBLE_EQ(title.minX(), columnLeft);
  EXPECT_DOUBLE_EQ(title.maxX(), 348);
  EXPECT_EQ(std::dynamic_pointer_cast<ui::Label>(c.titleText)->textAlignment(), ui::TextAlignment::Center);
  auto cta = frameIn(c.ctaButton, root);
  // The button is centred in the column, here at (158.8 + 348) / 2 = 253.4.
  EXPECT_DOUBLE_EQ(cta.midX(), (columnLeft + 348) / 2);
  EXPECT_EQ(cta.height(), 28);
  EXPECT_GE(cta.width(), 82 - 1e-6);
  // The column is centred vertically: as much room above the title as below the button.
  EXPECT_NEAR(title.minY(), 120 - cta.maxY(), 1e-6);
  // Same corner placement as 40010, measured from the 120-point height: 120 - 25 = 95.
  EXPECT_EQ(frameIn(c.adChoiceView, root), ui::Rect(-3, 95, 54, 22));
}

TEST_F(NativeTemplateStrategyTest, Layout40030HasAHeaderTextsAndARowOfThreeImages) {
  auto result = inflate("40030", {360, 280});
  auto root = result->rootView();
  auto& c = *result->components();
  // 40030 starts with a 36-point icon in the header; the button's midY of 30 is 12 + 18, the
  // icon's centre.
  EXPECT_EQ(frameIn(c.appIcon, root), ui::Rect(12, 12, 36, 36));
  auto cta = frameIn(c.ctaButton, root);
  EXPECT_EQ(cta.maxX(), 348);
  EXPECT_EQ(cta.midY(), 30);
  EXPECT_GE(cta.width(), 86);
  // 56 = 12 inset + 36 icon + 8 gap.
  EXPECT_EQ(frameIn(c.appSource, root).minX(), 56);
  EXPECT_EQ(frameIn(c.titleText, root).minY(), 57);
  EXPECT_EQ(frameIn(c.titleText, root).width(), 336);

  auto row = std::dynamic_pointer_cast<ui::StackView>(
      result->extraViewForKey(KavrelTemplateExtraNativeImage1)->superview());
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->accessibilityIdentifier(), "kavrel_native_image_row");
  EXPECT_EQ(row->superview(), c.videoPlayer->superview());
  // Being the last subview, the row draws over the video player that shares its parent.
  EXPECT_EQ(row->superview()->subviews().back(), row) << "the row lies above the video";
  auto media = frameIn(row, root);
  EXPECT_EQ(media.minX(), 12);
  // The row ends 12 above the 280-point bottom.
  EXPECT_EQ(media.maxY(), 268);
  EXPECT_DOUBLE_EQ(media.minY(), frameIn(c.descriptionText, root).maxY() + 8);
  const char* keys[] = {KavrelTemplateExtraNativeImage1, KavrelTemplateExtraNativeImage2,
                        KavrelTemplateExtraNativeImage3};
  for (int i = 0; i < 3; ++i) {
    auto image = result->extraViewForKey<ui::ImageView>(keys[i]);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->accessibilityIdentifier(), "kavrel_native_image_" + std::to_string(i + 1));
    // Three equal slots share the 336-point width with two 4-point gaps: 328 / 3 ≈ 109.33 each,
    // slot i starting 12 + i × 113.33.
    EXPECT_TRUE(rectNear(frameIn(image, root),
                         ui::Rect(12 + i * (328.0 / 3 + 4), media.minY(), 328.0 / 3, media.height())));
  }
}

TEST_F(NativeTemplateStrategyTest, Layout40040BordersTheCardAndPutsTheCallToActionBesideTheIcon) {
  auto result = inflate("40040");
  auto root = result->rootView();
  auto& c = *result->components();
  // Only this layout outlines the card.
  EXPECT_DOUBLE_EQ(root->layer()->borderWidth(), 0.5);
  // The icon sits 10 below the 162-point media; 57 is 9 past the icon's right edge at 48.
  EXPECT_EQ(frameIn(c.appIcon, root), ui::Rect(12, 162 + 10, 36, 36));
  auto cta = frameIn(c.ctaButton, root);
  EXPECT_EQ(cta.maxX(), 348);
  EXPECT_EQ(cta.midY(), frameIn(c.appIcon, root).midY());
  EXPECT_GE(cta.width(), 88);
  auto title = frameIn(c.titleText, root);
  EXPECT_EQ(title.minX(), 57);
  EXPECT_EQ(title.maxX(), cta.minX() - 8);
  EXPECT_TRUE(std::dynamic_pointer_cast<ui::Label>(c.titleText)->adjustsFontSizeToFitWidth());
  // The badge sits in the media area's bottom-leading corner.
  EXPECT_EQ(c.adChoiceView->superview(), c.coverImage->superview());
  // 8 in from the left and 28 up from the media's bottom at 162, so the 20-point badge ends 8
  // above it.
  EXPECT_EQ(frameIn(c.adChoiceView, root), ui::Rect(8, 162 - 28, 48, 20));
}

TEST_F(NativeTemplateStrategyTest, BindSetsVisibilityFromTheAdAndTheConfiguration) {
  auto result = inflate("40010");
  auto& c = *result->components();
  const std::vector<std::shared_ptr<ui::View>> parts = {c.videoPlayer, c.muteButton, c.coverImage,
                                                        c.appIcon,     c.titleText,  c.descriptionText,
                                                        c.appSource,   c.ctaButton,  c.adChoiceView};
  // Without ad data nothing changes.
  c.coverImage->setHidden(true);
  strategy_.bindInflateResult(result, nullptr, config());
  EXPECT_TRUE(c.coverImage->isHidden());

  struct Case {
    const char* name;
    const char* materialType;
    std::function<void(ScriptedAd&)> editAd;
    Config config;
    std::vector<bool> hidden;  // in the order of `parts`
  };
  const auto withVideo = [](const char* url) { return [url](ScriptedAd& a) { a.video = url; }; };
  // The badge (last flag) stays hidden in every row, since the strategy alone never shows it.
  const std::vector<Case> cases = {
      {"image ad without configuration",
       "image_text",
       {},
       nullptr,
       {true, true, false, false, false, false, false, false, true}},
      {"video ad",
       "video",
       withVideo("https://v.test/a.mp4"),
       config(),
       {false, false, true, false, false, false, false, false, true}},
      {"video ad without mute",
       "video",
       withVideo("https://v.test/a.mp4"),
       config([](auto& b) { b.withShowMuteButton(false); }),
       {false, true, true, false, false, false, false, false, true}},
      {"video type with a blank video URL",
       "video",
       withVideo(" \n"),
       config(),
       {true, true, false, false, false, false, false, false, true}},
      {"image-text ad with a video URL",
       "image_text",
       withVideo("https://v.test/a.mp4"),
       config(),
       {true, true, false, false, false, false, false, false, true}},
      {"blank icon, no source, blank description",
       "image_text",
       [](ScriptedAd& a) {
         a.icon = " \t";
         a.sourceText.reset();
         a.descriptionText = "  ";
       },
       config(),
       {true, true, false, true, false, true, true, false, true}},
      {"everything switched off",
       "image_text",
       {},
       config([](auto& b) {
         b.withShowCoverImage(false)
             ->withShowAppIcon(false)
             ->withShowAppName(false)
             ->withShowAppDesc(false)
             ->withShowCtaButton(false);
       }),
       {true, true, true, true, true, true, false, true, true}},
  };
  // The same result is rebound for each case, so a flag an earlier case set must be reset by the
  // next bind.
  for (const auto& test : cases) {
    auto data = ad(test.materialType);
    if (test.editAd) test.editAd(*data);
    strategy_.bindInflateResult(result, data, test.config);
    EXPECT_EQ(hiddenFlags(parts), test.hidden) << test.name;
  }
}

// Which icon rule applies is read from the result's template number, not from the views it wraps.
TEST_F(NativeTemplateStrategyTest, IconRuleFollowsTheLayoutNumberOfTheResult) {
  auto noIcon = ad();
  noIcon->icon.reset();
  // 40020 has no icon of its own; its rule (the configuration alone) shows an icon without a URL.
  auto built = inflate("40010");
  // Wraps the 40010 views under the number 40020, whose rule shows the icon even with no URL.
  auto asIf40020 = KavrelTemplateInflateResult::create(built->rootView(), built->components(), "40020");
  strategy_.bindInflateResult(asIf40020, noIcon, config());
  EXPECT_FALSE(built->components()->appIcon->isHidden());
  // A result without a number counts as 40010.
  auto unnumbered = KavrelTemplateInflateResult::create(built->rootView(), built->components(), "");
  // An empty number falls back to the 40010 rule, which hides an icon with no URL.
  strategy_.bindInflateResult(unnumbered, noIcon, config());
  EXPECT_TRUE(built->components()->appIcon->isHidden());
}

TEST_F(NativeTemplateStrategyTest, Layout40030ShowsOneImagePerURLUpToThree) {
  auto result = inflate("40030", {360, 280});
  auto root = result->rootView();
  std::vector<std::shared_ptr<ui::View>> images = {result->extraViewForKey(KavrelTemplateExtraNativeImage1),
                                                   result->extraViewForKey(KavrelTemplateExtraNativeImage2),
                                                   result->extraViewForKey(KavrelTemplateExtraNativeImage3)};
  auto row = images[0]->superview();
  const std::vector<std::string> five = {"https://i.test/1", "https://i.test/2", "https://i.test/3",
                                         "https://i.test/4", "https://i.test/5"};
  struct Case {
    const char* name;
    std::string materialType;
    std::vector<std::string> list;
    std::optional<std::string> imageUrl;
    bool showCover;
    bool rowHidden;
    std::vector<bool> hidden;
    double firstWidth;  // of the first image after layout when it shows
  };
  // With three shown, 336 points minus two 4-point gaps gives 328 / 3 ≈ 109.33 each; two give (336
  // - 4) / 2 = 166.
  const double third = (336 - 8) / 3.0;
  const std::vector<Case> cases = {
      {"five", "image_group", five, std::nullopt, true, false, {false, false, false}, third},
      {"one", "image_group", {"https://i.test/1"}, std::nullopt, true, false, {false, true, true}, 336},
      {"blank entries skipped",
       "image_group",
       {" ", "https://i.test/1", ""},
       std::nullopt,
       true,
       false,
       {false, true, true},
       336},
      {"two",
       "image_group",
       {"https://i.test/1", "https://i.test/2"},
       std::nullopt,
       true,
       false,
       {false, false, true},
       166},
      {"none with imageUrl", "image", {}, "https://i.test/main", true, false, {false, true, true}, 336},
      {"none", "image", {}, std::nullopt, true, true, {true, true, true}, 0},
      {"video", "video", five, std::nullopt, true, true, {true, true, true}, 0},
      {"cover off", "image_group", five, std::nullopt, false, true, {true, true, true}, 0},
  };
  for (const auto& test : cases) {
    auto data = ad(test.materialType);
    data->images = test.list;
    data->image = test.imageUrl;
    // A video material needs a URL to count as video, as the blank-URL case above shows.
    if (test.materialType == "video") data->video = "https://v.test/a.mp4";
    strategy_.bindInflateResult(result, data, config([&](auto& b) { b.withShowCoverImage(test.showCover); }));
    // Laying out after bind lets the row share out the widths of the images left showing.
    layout();
    EXPECT_EQ(row->isHidden(), test.rowHidden) << test.name;
    EXPECT_EQ(hiddenFlags(images), test.hidden) << test.name;
    if (!test.rowHidden) {
      // Widths are checked only while the row shows, since a hidden row's frames are not asserted.
      EXPECT_NEAR(frameIn(images[0], root).width(), test.firstWidth, 1e-6) << test.name;
    }
  }
}

// The engine over the built-in strategy: its own binding must keep what the strategy hid.
class NativeTemplateEngineTest : public NativeTemplateStrategyTest {
 protected:
  // Registering the built-ins lets the engine resolve "native"; resetting the factory in TearDown
  // keeps that registration from leaking into other tests.
  void SetUp() override { KavrelBuiltInTemplateStrategies::registerAll(); }
  void TearDown() override { KavrelTemplateStrategyFactory::reset(); }

  std::shared_ptr<KavrelTemplateEngine> engine(const std::string& number) {
    auto container = ui::View::create({0, 0, 360, 300});
    screen_.root->view()->addSubview(container);
    auto e = KavrelTemplateEngine::create(KavrelTemplateContext::withView(container), "native", "portrait",
                                          number);
    // Inflates at once, so callers can read components and extra views straight away.
    e->inflate();
    return e;
  }
  void bind(const std::shared_ptr<KavrelTemplateEngine>& e, const std::shared_ptr<ScriptedAd>& data) {
    e->bindAdData(data, config(), std::static_pointer_cast<KavrelNativeTemplateCallback>(callbacks_));
  }
  // The URL last bound to the image view, or nullopt when none is bound.
  static std::optional<std::string> boundURL(const std::shared_ptr<ui::View>& view) {
    return KavrelImageViewTarget::boundURLStringForImageView(std::dynamic_pointer_cast<ui::ImageView>(view));
  }

  std::shared_ptr<kavrel::test::RecordingCallbacks> callbacks_ =
      std::make_shared<kavrel::test::RecordingCallbacks>();
};

TEST_F(NativeTemplateEngineTest, AnAdWithoutIconKeepsItsIconAndBadgeHiddenInEitherOrder) {
  // With the resource bundle registered, a library logo is available to show in place of a missing
  // icon.
  kavrel::test::registerShippedResourceBundle();  // so that a logo standing in would show
  auto withIcon = ad();
  auto noIcon = ad();
  noIcon->icon = "  ";
  // 40020 is left out because it has no icon of its own.
  for (const char* layout : {"40010", "40030", "40040"}) {
    SCOPED_TRACE(layout);
    // Without icon first, then with one, then without again on the same views.
    auto e = engine(layout);
    auto icon = std::dynamic_pointer_cast<ui::ImageView>(e->components()->appIcon);
    bind(e, noIcon);
    EXPECT_TRUE(icon->isHidden());
    EXPECT_EQ(icon->image(), nullptr) << "the library logo stood in for the advertiser's icon";
    EXPECT_TRUE(e->components()->adChoiceView->isHidden());
    bind(e, withIcon);
    EXPECT_FALSE(icon->isHidden());
    EXPECT_EQ(boundURL(icon), "https://img.test/icon.png");
    bind(e, noIcon);
    EXPECT_TRUE(icon->isHidden());
    // Rebinding without an icon must also clear the earlier ad's bound URL.
    EXPECT_FALSE(boundURL(icon).has_value()) << "a load for the earlier ad's icon is still pending";
    EXPECT_TRUE(e->components()->adChoiceView->isHidden());
    // The badge stays tappable for whoever shows it.
    EXPECT_TRUE(e->components()->adChoiceView->isUserInteractionEnabled());
  }
}

TEST_F(NativeTemplateEngineTest, Layout40030BindsTheImagesItShows) {
  auto data = ad("image_group");
  // Blank entries are skipped, so the two real URLs land in slots 1 and 2 and slot 3 is left
  // unbound and hidden.
  data->images = {"", "https://i.test/1", " ", "https://i.test/2"};
  auto e = engine("40030");
  bind(e, data);
  EXPECT_EQ(boundURL(e->extraViewForKey(KavrelTemplateExtraNativeImage1)), "https://i.test/1");
  EXPECT_EQ(boundURL(e->extraViewForKey(KavrelTemplateExtraNativeImage2)), "https://i.test/2");
  EXPECT_FALSE(boundURL(e->extraViewForKey(KavrelTemplateExtraNativeImage3)).has_value());
  EXPECT_TRUE(e->extraViewForKey(KavrelTemplateExtraNativeImage3)->isHidden());
}

}  // namespace

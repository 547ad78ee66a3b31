/*
 * Covers the template model types: the configuration builder and its defaults, lookup of extra
 * views in an inflate result, the wrapper that hosts a content view, the static strategy factory,
 * and the formatter for call-to-action titles. The factory test changes process-wide registrations
 * and ends with reset, so later lookups again get freshly built strategies.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/View.h"
#include "Sources/Core/Errors/KavrelException.h"
#include "Sources/Template/KavrelCtaTextFormatter.h"
#include "Sources/Template/KavrelTemplate.h"
#include "Sources/Template/KavrelTemplateConfig.h"
#include "Sources/Template/KavrelTemplateInflateResult.h"
#include "Sources/Template/KavrelTemplateStrategyFactory.h"
#include "Sources/Template/Strategies/KavrelBuiltInTemplateStrategies.h"
#include "Sources/Template/Strategies/KavrelRewardVideoTemplateStrategy.h"
#include "Support/Platform/TestEnvironment.h"

namespace ui = kavrel::platform::ui;

namespace {

class TemplateModelTest : public ::testing::Test {
 protected:
  kavrel::test::TestEnvironment env_;
};

TEST_F(TemplateModelTest, ConfigBuilderStartsWithEveryFlagOnAndSetsEachFlagOnItsOwn) {
  // A builder given only an identifier yields every visibility flag on.
  auto all = KavrelTemplateConfig::builderWithTemplateId(std::string("reward_video_portrait_10010"))->build();
  EXPECT_EQ(all->templateId(), "reward_video_portrait_10010");
  const bool flags[] = {all->showTopToolbar(),  all->showMuteButton(), all->showRewardTip(),
                        all->showCloseButton(), all->showAdCard(),     all->showAppIcon(),
                        all->showAppName(),     all->showAppDesc(),    all->showDownloadButton(),
                        all->showAdLabel(),     all->showCtaButton(),  all->showCoverImage()};
  for (bool flag : flags) EXPECT_TRUE(flag);
  // copy hands back the same object, so a built configuration is shared rather than duplicated.
  EXPECT_EQ(all->copy().get(), all.get());

  // Each with-call turns off only its own flag, the other flags keep their on default, and an
  // empty identifier is accepted.
  auto some = KavrelTemplateConfig::builderWithTemplateId(std::string(""))
                  ->withShowAdCard(false)
                  ->withShowCoverImage(false)
                  ->withShowMuteButton(false)
                  ->build();
  EXPECT_FALSE(some->showAdCard());
  EXPECT_FALSE(some->showCoverImage());
  EXPECT_FALSE(some->showMuteButton());
  EXPECT_TRUE(some->showCloseButton());
  EXPECT_TRUE(some->showRewardTip());
}

TEST_F(TemplateModelTest, ConfigBuilderRefusesAMissingTemplateId) {
  try {
    // A missing identifier throws when the builder is created, before build is reached, with the
    // name and reason checked below.
    KavrelTemplateConfig::builderWithTemplateId(std::nullopt);
    FAIL() << "expected an exception";
  } catch (const KavrelException& e) {
    EXPECT_EQ(e.name(), "NSInvalidArgumentException");
    EXPECT_EQ(e.reason(), "templateId cannot be null");
  }
}

TEST_F(TemplateModelTest, InflateResultLooksUpExtraViewsByKeyAndClass) {
  auto image = ui::ImageView::create();
  auto plain = ui::View::create();
  // Extra views are keyed by string; the typed lookup returns null both for a missing key and for
  // a view of another class, as the plain view under "plain" shows.
  auto result =
      KavrelTemplateInflateResult::create(ui::View::create(), std::make_shared<KavrelTemplateComponents>(),
                                          "50010", {{"image", image}, {"plain", plain}});
  EXPECT_EQ(result->copy().get(), result.get());
  EXPECT_EQ(result->extraViewForKey("image"), image);
  EXPECT_EQ(result->extraViewForKey("missing"), nullptr);
  EXPECT_EQ(result->extraViewForKey<ui::ImageView>("image"), image);
  EXPECT_EQ(result->extraViewForKey<ui::ImageView>("plain"), nullptr);
  EXPECT_EQ(result->extraViewForKey<ui::Label>("missing"), nullptr);

  // Without an extra-view map, the result still reports an empty set of extra views.
  auto empty = KavrelTemplateInflateResult::create(ui::View::create(),
                                                   std::make_shared<KavrelTemplateComponents>(), "1");
  EXPECT_TRUE(empty->extraViews().empty());
}

TEST_F(TemplateModelTest, TemplateWrapsTheContentViewAndDestroyEmptiesTheRoot) {
  // A null content view gives no template.
  EXPECT_EQ(KavrelTemplate::templateWithTemplateId("id", nullptr), nullptr);

  auto content = ui::View::create({10, 20, 300, 200});
  auto tpl = KavrelTemplate::templateWithTemplateId("banner_portrait_50010", content);
  ASSERT_NE(tpl, nullptr);
  // The root takes the content's frame, and the content moves to the root's origin with flexible
  // width and height, so resizing the root resizes it too, as the 400 by 100 check shows.
  EXPECT_EQ(tpl->rootView()->frame(), ui::Rect(10, 20, 300, 200));
  EXPECT_EQ(content->superview(), tpl->rootView());
  EXPECT_EQ(content->frame(), ui::Rect(0, 0, 300, 200));
  EXPECT_EQ(content->autoresizingMask(), ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);

  tpl->rootView()->setFrame({0, 0, 400, 100});
  EXPECT_EQ(content->frame().size, ui::Size(400, 100));

  // destroy detaches the content and clears the content view but keeps the root view.
  tpl->destroy();
  EXPECT_TRUE(tpl->rootView()->subviews().empty());
  EXPECT_EQ(tpl->contentView(), nullptr);
  EXPECT_NE(tpl->rootView(), nullptr);
}

TEST_F(TemplateModelTest, FactoryMakesANewDefaultStrategyPerLookupUnlessOneIsRegistered) {
  // Each lookup builds a new strategy, so two banner lookups differ; only the exact lower-case
  // names match, so an empty name, other ad types and a capitalised name give null.
  KavrelBuiltInTemplateStrategies::registerAll();
  auto first = KavrelTemplateStrategyFactory::strategyForAdType("banner");
  auto second = KavrelTemplateStrategyFactory::strategyForAdType("banner");
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->adType(), "banner");
  EXPECT_EQ(KavrelTemplateStrategyFactory::strategyForAdType("reward_video")->adType(), "reward_video");
  EXPECT_EQ(KavrelTemplateStrategyFactory::strategyForAdType("endcard")->adType(), "endcard");
  for (const char* unknown : {"", "native_template", "native_self_render", "Banner"}) {
    EXPECT_EQ(KavrelTemplateStrategyFactory::strategyForAdType(unknown), nullptr) << unknown;
  }

  auto registered = std::make_shared<KavrelRewardVideoTemplateStrategy>();
  // Once banner is registered, the later registrations of a null strategy and of an empty type
  // leave it in place, and every lookup returns that registered instance.
  KavrelTemplateStrategyFactory::registerStrategy(registered, "banner");
  KavrelTemplateStrategyFactory::registerStrategy(nullptr, "banner");
  KavrelTemplateStrategyFactory::registerStrategy(registered, "");
  EXPECT_EQ(KavrelTemplateStrategyFactory::strategyForAdType("banner"), registered);
  EXPECT_EQ(KavrelTemplateStrategyFactory::strategyForAdType("banner"), registered);

  // reset drops the registration, so banner lookups are built fresh again and the process-wide
  // state does not carry into other tests.
  KavrelTemplateStrategyFactory::reset();
  EXPECT_NE(KavrelTemplateStrategyFactory::strategyForAdType("banner"), registered);
}

TEST_F(TemplateModelTest, CtaFormatterDropsTrailingArrowsAndSurroundingWhiteSpace) {
  // Only trailing arrows and white space are removed, repeatedly, so a run of several goes. An
  // arrow at the start or in the middle is kept, and a lone arrow leaves an empty string.
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"立即下载 >", "立即下载"},
      {"  Install \u203A \u00BB\n", "Install"},
      {"查看详情》》", "查看详情"},
      {"\u203A", ""},
      {"a > b", "a > b"},
      {"> go", "> go"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(KavrelCtaTextFormatter::withoutArrow(c.in), c.out) << c.in;
}

}  // namespace

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/PlatformLog.h"
#include "Platform/Services/LoadedBundles.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/LayoutConstraint.h"
#include "Platform/UI/StackView.h"
#include "Sources/Core/Device/KavrelResourceHelper.h"
#include "Sources/Template/KavrelAdChoiceView.h"
#include "Sources/Template/KavrelTemplateInflateResult.h"
#include "Sources/Template/Strategies/KavrelInterstitialTemplateStrategy.h"
#include "Sources/Template/Strategies/KavrelNativeTemplateStrategy.h"
#include "Sources/Template/Strategies/KavrelRewardVideoTemplateStrategy.h"
#include "Support/Platform/TestEnvironment.h"
#include "Template/TemplateTestSupport.h"

namespace {

namespace fs = std::filesystem;
namespace foundation = kavrel::platform::foundation;
namespace ui = kavrel::platform::ui;
using kavrel::test::rectNear;

// The repository's resource bundle, with the logo the badge shows: this file lives in <repo>/Tests/Template.
// Absolute, because a build directory inside the tree compiles with a relative __FILE__.
fs::path shippedResourceBundle() {
  return fs::absolute(fs::path(__FILE__)).parent_path().parent_path().parent_path() / "Resources" /
         "KavrelAdSDK.bundle";
}

// Every layout that holds the badge, laid out on the reference screen with the library's logo loaded:
// the layouts fix the badge's size, and the solver must not have to break a required constraint for it.
class AdChoiceBadgeLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kavrel::platform::services::registerLoadedBundle(shippedResourceBundle()));
    ASSERT_NE(KavrelResourceHelper::imageNamed("kavrel_default_app_icon", nullptr), nullptr);
    foundation::setPlatformLogSink([this](int, std::string_view tag, std::string_view message) {
      if (tag == "Layout") conflicts_.emplace_back(message);
    });
  }
  void TearDown() override { foundation::setPlatformLogSink(nullptr); }

  std::shared_ptr<KavrelAdChoiceView> inflate(KavrelTemplateStrategy& strategy,
                                              const std::string& orientation, const std::string& number,
                                              ui::Rect container) {
    auto host = ui::View::create(container);
    screen_.root->view()->addSubview(host);
    auto result = strategy.inflateWithContext(KavrelTemplateContext::withView(host), orientation, number);
    if (!result) return nullptr;
    host->addSubview(result->rootView());
    auto badge = std::dynamic_pointer_cast<KavrelAdChoiceView>(result->components()->adChoiceView);
    // The engine shows the badge when it binds an ad.
    if (badge) badge->setHidden(false);
    screen_.window->layoutIfNeeded();
    return badge;
  }

  kavrel::test::TestEnvironment env_;
  kavrel::test::TestScreen screen_;
  std::vector<std::string> conflicts_;
};

TEST_F(AdChoiceBadgeLayoutTest, EveryLayoutKeepsItsBadgeSizeWithoutAConflict) {
  KavrelRewardVideoTemplateStrategy reward;
  KavrelInterstitialTemplateStrategy interstitial;
  KavrelNativeTemplateStrategy native;
  struct Case {
    const char* name;
    KavrelTemplateStrategy& strategy;
    const char* orientation;
    const char* number;
    ui::Rect container;
    ui::Size badge;  // as the layout fixes it (a width of 0: at least `minWidth`)
    double minWidth;
  };
  const ui::Rect screen{0, 0, 390, 844};
  const std::vector<Case> cases = {
      {"reward 10010: label and logo in 42 points", reward, "portrait", "", screen, {42, 22}, 0},
      {"reward 10110: logo alone, at least 42 wide", reward, "landscape", "", {0, 0, 844, 390}, {0, 22}, 42},
      {"interstitial 20010: one point high", interstitial, "portrait", "", screen, {0, 1}, 1},
      {"interstitial 20110: one point high", interstitial, "landscape", "", {0, 0, 844, 390}, {0, 1}, 1},
      {"native 40010: 54 x 22 around the logo", native, "portrait", "40010", {0, 100, 360, 300}, {54, 22}, 0},
      {"native 40020", native, "portrait", "40020", {0, 100, 360, 120}, {54, 22}, 0},
      {"native 40030", native, "portrait", "40030", {0, 100, 360, 300}, {54, 22}, 0},
      {"native 40040: label and logo in 48 x 20",
       native,
       "portrait",
       "40040",
       {0, 100, 360, 300},
       {48, 20},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    conflicts_.clear();
    auto badge = inflate(c.strategy, c.orientation, c.number, c.container);
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(conflicts_, std::vector<std::string>{});
    const ui::Rect frame = badge->frame();
    EXPECT_DOUBLE_EQ(frame.height(), c.badge.height);
    if (c.badge.width > 0) {
      EXPECT_DOUBLE_EQ(frame.width(), c.badge.width);
    } else {
      EXPECT_GE(frame.width(), c.minWidth);
    }
    // The logo keeps its own size, whatever room it has.
    ASSERT_NE(badge->iconView()->image(), nullptr);
    EXPECT_DOUBLE_EQ(badge->iconView()->frame().height(), 11);
    EXPECT_DOUBLE_EQ(badge->iconView()->frame().width(), 11);
    screen_.root->view()->subviews().back()->removeFromSuperview();
  }
}

// A badge alone: where its content fits, the content spans it edge to edge as designed; where it does
// not, the content keeps its own size, centred on the badge.
TEST_F(AdChoiceBadgeLayoutTest, ContentFillsTheBadgeOrStaysCentredOnIt) {
  struct Case {
    ui::Size badge;
    bool label;
    ui::Rect stack;  // in the badge
  };
  const std::vector<Case> cases = {
      {{60, 22}, true, {0, 0, 60, 22}},      // label 60 - 8 - 6 - 11 - 8 = 27 wide
      {{42, 22}, true, {0, 0, 42, 22}},      // the label gives way to 9 points
      {{54, 22}, false, {13.5, 0, 27, 22}},  // 8 + 11 + 8 across
      {{27, 1}, false, {0, -7, 27, 15}},     // 2 + 11 + 2 high
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.badge.width) + " x " + std::to_string(c.badge.height));
    conflicts_.clear();
    auto badge = KavrelAdChoiceView::create();
    badge->setShowAdLabel(c.label);
    badge->setTranslatesAutoresizingMaskIntoConstraints(false);
    screen_.root->view()->addSubview(badge);
    ui::LayoutConstraint::activateConstraints({
        badge->leadingAnchor().constraintEqualToAnchor(screen_.root->view()->leadingAnchor(), 10),
        badge->topAnchor().constraintEqualToAnchor(screen_.root->view()->topAnchor(), 100),
        badge->widthAnchor().constraintEqualToConstant(c.badge.width),
        badge->heightAnchor().constraintEqualToConstant(c.badge.height),
    });
    screen_.window->layoutIfNeeded();
    EXPECT_EQ(conflicts_, std::vector<std::string>{});
    EXPECT_TRUE(rectNear(badge->frame(), {10, 100, c.badge.width, c.badge.height}));
    EXPECT_TRUE(rectNear(badge->contentStack()->frame(), c.stack));
    EXPECT_DOUBLE_EQ(badge->iconView()->frame().width(), 11);
    EXPECT_DOUBLE_EQ(badge->iconView()->frame().height(), 11);
    badge->removeFromSuperview();
  }
}

}  // namespace

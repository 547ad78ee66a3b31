/*
 * Tests for the compliance row, the compliance detail sheet, the compliance link opener and the
 * ad-choice badge. Every test runs with a TestScreen, and the fixture routes in-app browser page
 * loads to a ScriptedWebPageLoader, so the requested URLs can be read back. Where links are
 * opened, the system URL opener is set to a scripted one that would accept, and each test then
 * checks that it received nothing: links are shown in the in-app browser over the presenting
 * controller. Presentations are animated, so tests advance the clock by the transition duration
 * and run the environment until idle before they inspect the presented controller.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Platform/Services/SafariViewController.h"
#include "Platform/Services/URLOpener.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/LayoutConstraint.h"
#include "Platform/UI/StackView.h"
#include "Platform/UI/TestSupport.h"
#include "Platform/UI/ViewController.h"
#include "Platform/Web/ScriptedWebPageLoader.h"
#include "Sources/Model/KavrelAppInfo.h"
#include "Sources/Template/KavrelAdChoiceView.h"
#include "Sources/Template/KavrelComplianceDetailViewController.h"
#include "Sources/Template/KavrelComplianceInfoView.h"
#include "Sources/Template/KavrelComplianceLinkOpener.h"
#include "Support/Platform/TestEnvironment.h"
#include "Template/TemplateTestSupport.h"

namespace ui = kavrel::platform::ui;
namespace services = kavrel::platform::services;
namespace web = kavrel::platform::web;

namespace {

// Each test builds its views on screen_.root; the environment's clock drives the animated
// presentations.
class ComplianceViewsTest : public ::testing::Test {
 protected:
  // Pages the in-app browser loads are answered here, never from the network.
  void SetUp() override { web::setWebPageLoader(pages_); }

  kavrel::test::TestEnvironment env_;
  kavrel::test::TestScreen screen_;
  // Shared with web::setWebPageLoader in SetUp, so the tests can read back which pages the browser
  // asked for.
  std::shared_ptr<web::ScriptedWebPageLoader> pages_ = std::make_shared<web::ScriptedWebPageLoader>();
};

// Builds info with app name "App", developer "Dev", an empty last field and the given privacy and
// permission URLs; the version defaults to "1.0".
std::shared_ptr<const KavrelAppInfo> appInfo(std::string privacy, std::string permission,
                                             std::string version = "1.0") {
  return KavrelAppInfo::infoWithAppName("App", "Dev", std::move(version), std::move(privacy),
                                        std::move(permission), "");
}

TEST_F(ComplianceViewsTest, RowCallsTheHandlerForEnabledElementsOnly) {
  // The row is placed on screen so that ui::tap can hit-test its buttons.
  auto row = KavrelComplianceInfoView::create({20, 100, 300, 22});
  screen_.root->view()->addSubview(row);
  std::vector<std::pair<std::string, std::string>> taps;
  row->setOnElementClickHandler(
      [&](const std::string& type, const std::shared_ptr<const KavrelAppInfo>& info) {
        taps.emplace_back(type, info ? info->appName() : "<none>");
      });

  // Nothing is bound yet: the row is shown but a tap reaches nobody.
  ui::tap(row->buttonForElementType(KavrelComplianceElementAppName));
  EXPECT_TRUE(taps.empty());

  // The privacy URL here is only spaces, so that element is disabled and dimmed to 0.45 alpha,
  // while the permission element, which has a URL, stays enabled.
  row->bindAppInfo(appInfo("   ", "https://example.com/perm"));
  EXPECT_FALSE(row->isHidden());
  auto privacy = row->buttonForElementType(KavrelComplianceElementPrivacy);
  EXPECT_FALSE(privacy->isEnabled());
  EXPECT_DOUBLE_EQ(privacy->alpha(), 0.45);
  EXPECT_TRUE(row->buttonForElementType(KavrelComplianceElementPermission)->isEnabled());

  // Of the three taps, the disabled privacy one is dropped; the app name and permission taps
  // arrive in order under the type strings "app_name" and "permission".
  ui::tap(privacy);
  ui::tap(row->buttonForElementType(KavrelComplianceElementAppName));
  ui::tap(row->buttonForElementType(KavrelComplianceElementPermission));
  EXPECT_EQ(taps,
            (std::vector<std::pair<std::string, std::string>>{{"app_name", "App"}, {"permission", "App"}}));

  // Binding no info hides the whole row.
  row->bindAppInfo(nullptr);
  EXPECT_TRUE(row->isHidden());
}

TEST_F(ComplianceViewsTest, RowBuildsFiveElementsWithSeparatorsAndRebuildsOnlyOnChange) {
  auto row = KavrelComplianceInfoView::create();
  auto arranged = row->stackView()->arrangedSubviews();
  // Nine arranged views are the five element buttons with a separator label between each pair, so
  // index 1 is the first separator.
  ASSERT_EQ(arranged.size(), 9u);
  auto separator = std::dynamic_pointer_cast<ui::Label>(arranged[1]);
  ASSERT_NE(separator, nullptr);
  EXPECT_EQ(separator->text(), "·");
  // Buttons are looked up by their type string; a type the row does not have gives null.
  EXPECT_EQ(row->buttonForElementType("developer")->titleForState(ui::ControlStateNormal), "开发者");
  EXPECT_EQ(row->buttonForElementType("nope"), nullptr);

  auto scroll = row->scrollView();
  // An empty separator is ignored: the text stays "·" and the scroll view is the same object, so
  // the row was not rebuilt.
  row->setSeparatorText("");
  EXPECT_EQ(row->scrollView(), scroll);
  EXPECT_EQ(row->separatorText(), "·");

  // Changing the text style rebuilds the row, which the new scroll view object shows; setting the
  // same value again keeps the rebuilt one.
  row->setUsesDarkTextStyle(true);
  auto rebuilt = row->scrollView();
  EXPECT_NE(rebuilt, scroll);
  row->setUsesDarkTextStyle(true);
  EXPECT_EQ(row->scrollView(), rebuilt);
  EXPECT_EQ(row->buttonForElementType("version")->titleColorForState(ui::ControlStateNormal),
            ui::Color::colorWithWhite(0.12, 0.88));

  // A non-empty separator replaces the text of the separator labels.
  row->setSeparatorText("|");
  EXPECT_EQ(std::dynamic_pointer_cast<ui::Label>(row->stackView()->arrangedSubviews()[1])->text(), "|");
}

TEST_F(ComplianceViewsTest, SheetShowsOnlyWhatHasTextAndHandsLinkTapsToTheHandlers) {
  // Only the version "2.3" has text; the privacy argument is empty and only the terms URL is
  // given.
  auto sheet = KavrelComplianceDetailViewController::create(
      KavrelAppInfo::infoWithAppName("", "", "2.3", "", "", ""), "", "https://example.com/terms");
  EXPECT_EQ(sheet->modalPresentationStyle(), ui::ModalPresentationStyle::FormSheet);
  std::vector<std::string> privacy;
  sheet->setPrivacyClickHandler([&](const std::string& url) { privacy.push_back(url); });
  // Presented without animation; running until idle lets the sheet load and lay out its rows
  // before the checks.
  screen_.root->presentViewController(sheet, false);
  env_.runUntilIdle();

  // Rows whose value is empty are left out, so version is the only row, and privacy and permission
  // have no button at all.
  EXPECT_EQ(sheet->visibleRowLabels(), std::vector<std::string>{"版本"});
  EXPECT_EQ(sheet->privacyButton(), nullptr);
  EXPECT_EQ(sheet->permissionButton(), nullptr);
  ASSERT_NE(sheet->termsButton(), nullptr);
  EXPECT_EQ(sheet->termsButton()->titleForState(ui::ControlStateNormal), "用户协议  >");
  // Title, divider, the version row, divider, the terms link, divider.
  auto texts = ui::findViews(sheet->view(), [](const ui::View& v) {
    auto* label = dynamic_cast<const ui::Label*>(&v);
    // Matches only the title, the version label and the version value, so finding exactly three
    // shows the hidden rows' labels were never built.
    return label && (label->text() == "关于此广告" || label->text() == "版本：" || label->text() == "2.3");
  });
  EXPECT_EQ(texts.size(), 3u);

  // ui::tap returns the view that took the tap; getting the terms button back shows it receives
  // the touch.
  EXPECT_EQ(ui::tap(sheet->termsButton()), sheet->termsButton());
  // A terms tap is handed to the privacy click handler, with the terms URL as its argument.
  EXPECT_EQ(privacy, std::vector<std::string>{"https://example.com/terms"});
}

TEST_F(ComplianceViewsTest, SheetPrivacyLinkFallsBackPermissionTapOpensAndANullAppInfoShowsNoRows) {
  // The app info has no privacy URL, so the padded fallback argument is trimmed and used for the
  // privacy button; the terms argument is empty.
  auto sheet = KavrelComplianceDetailViewController::create(appInfo("", "https://example.com/perm"),
                                                            " https://example.com/fallback ", "");
  // A link opened from the sheet shows the in-app browser over the sheet; the app is never left.
  auto opener = std::make_shared<services::ScriptedURLOpener>();
  opener->setDefaultAnswer(services::ScriptedURLOpener::Answer::Opens);
  services::setURLOpener(opener);
  // The handler is stored on the sheet, so it captures a weak pointer; a shared one would keep the
  // sheet alive through its own handler.
  std::weak_ptr<KavrelComplianceDetailViewController> weakSheet = sheet;
  sheet->setPermissionClickHandler([weakSheet](const std::string& url) {
    KavrelComplianceLinkOpener::openURLString(url, weakSheet.lock());
  });
  screen_.root->presentViewController(sheet, false);
  env_.runUntilIdle();
  ASSERT_NE(sheet->privacyButton(), nullptr);
  // The privacy button carries its trimmed target URL as its accessibility identifier.
  EXPECT_EQ(sheet->privacyButton()->accessibilityIdentifier(), "https://example.com/fallback");
  ASSERT_NE(sheet->permissionButton(), nullptr);
  ui::tap(sheet->permissionButton());
  // The browser is presented with animation, so the clock is moved past the transition before the
  // result is inspected.
  env_.advanceBy(ui::ViewController::kTransitionDurationMs);
  env_.runUntilIdle();
  EXPECT_TRUE(opener->openedURLs().empty());
  auto browser = std::dynamic_pointer_cast<services::SafariViewController>(sheet->presentedViewController());
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(browser->presentingViewController(), sheet);
  EXPECT_EQ(browser->url(), "https://example.com/perm");
  EXPECT_TRUE(ui::isEffectivelyVisible(browser->view()));
  // Name, developer and version all have text here, so all three rows are shown.
  EXPECT_EQ(sheet->visibleRowLabels(), (std::vector<std::string>{"应用名称", "开发者", "版本"}));

  // Null app info is swapped for an empty info object, as the non-null appInfo() shows, and an
  // empty info yields no rows and no privacy button.
  auto empty = KavrelComplianceDetailViewController::create(nullptr, "", "");
  empty->loadViewIfNeeded();
  EXPECT_NE(empty->appInfo(), nullptr);
  EXPECT_TRUE(empty->visibleRowLabels().empty());
  EXPECT_EQ(empty->privacyButton(), nullptr);
}

TEST_F(ComplianceViewsTest, LinkOpenerAcceptsOnlyHttpUrlsWithAHost) {
  // The scheme is matched without regard to case and the original case is kept; surrounding white
  // space is trimmed; other schemes, a missing host, an "https:" with no slashes, blanks and plain
  // text all give nullopt.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"https://example.com/p", "https://example.com/p"},
      {"  HTTP://Example.com/p \n", "HTTP://Example.com/p"},
      {"ftp://example.com/p", std::nullopt},
      {"https:///path", std::nullopt},
      {"https:path", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"not a url", std::nullopt},
  };
  // Streams the input on failure, so a broken case names itself.
  for (const auto& [in, out] : cases) EXPECT_EQ(KavrelComplianceLinkOpener::normalizedHTTPURL(in), out) << in;
}

// Records lifecycle calls as "will" and "fail", in the order they arrive, so the tests can check
// both sequence and count.
class RecordingLifecycle : public KavrelComplianceLinkOpenerLifecycle {
 public:
  void complianceLinkOpenerWillOpen() override { events.push_back("will"); }
  void complianceLinkOpenerDidFail() override { events.push_back("fail"); }
  std::vector<std::string> events;
};

TEST_F(ComplianceViewsTest, LinkOpenerPresentsTheInAppBrowserAndTellsTheLifecycle) {
  auto opener = std::make_shared<services::ScriptedURLOpener>();
  opener->setDefaultAnswer(services::ScriptedURLOpener::Answer::Opens);
  services::setURLOpener(opener);
  auto lifecycle = std::make_shared<RecordingLifecycle>();

  // A null presenter or a javascript: URL is refused before the lifecycle hears anything, and
  // nothing is presented.
  EXPECT_FALSE(KavrelComplianceLinkOpener::openURLString("https://example.com", nullptr, lifecycle));
  EXPECT_FALSE(KavrelComplianceLinkOpener::openURLString("javascript:alert(1)", screen_.root, lifecycle));
  EXPECT_TRUE(lifecycle->events.empty());
  EXPECT_EQ(screen_.root->presentedViewController(), nullptr);

  // The padded URL is trimmed, the lifecycle gets one "will", and the browser opens on the trimmed
  // address.
  EXPECT_TRUE(
      KavrelComplianceLinkOpener::openURLString(" https://example.com/privacy ", screen_.root, lifecycle));
  EXPECT_EQ(lifecycle->events, std::vector<std::string>{"will"});
  auto browser =
      std::dynamic_pointer_cast<services::SafariViewController>(screen_.root->presentedViewController());
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(browser->url(), "https://example.com/privacy");
  // Right after the call the presentation is still running, because it is animated; it ends after
  // one transition duration.
  EXPECT_TRUE(browser->isBeingPresented());  // animated
  env_.advanceBy(ui::ViewController::kTransitionDurationMs);
  env_.runUntilIdle();
  EXPECT_FALSE(browser->isBeingPresented());
  // The scripted page loader got exactly one request, for the trimmed URL.
  EXPECT_EQ(pages_->requestedURLs(), std::vector<std::string>{"https://example.com/privacy"});
  EXPECT_TRUE(opener->openedURLs().empty());

  // Done takes it away; the lifecycle hears nothing more.
  ui::tap(browser->doneButton());
  env_.advanceBy(ui::ViewController::kTransitionDurationMs);
  env_.runUntilIdle();
  EXPECT_EQ(screen_.root->presentedViewController(), nullptr);
  EXPECT_EQ(lifecycle->events, std::vector<std::string>{"will"});

  std::vector<std::string> seen;
  // Replaces the real presentation; returning false makes the opener report failure after "will",
  // so the events run "will", "fail" and nothing is shown.
  KavrelComplianceLinkOpener::setOpenHandlerForTesting(
      [&](const std::string& url, const std::shared_ptr<ui::ViewController>&) {
        seen.push_back(url);
        return false;
      });
  EXPECT_FALSE(KavrelComplianceLinkOpener::openURLString("https://example.com/x", screen_.root, lifecycle));
  EXPECT_EQ(seen, std::vector<std::string>{"https://example.com/x"});
  EXPECT_EQ(lifecycle->events, (std::vector<std::string>{"will", "will", "fail"}));
  EXPECT_EQ(screen_.root->presentedViewController(), nullptr);
  EXPECT_TRUE(opener->openedURLs().empty());
}

TEST_F(ComplianceViewsTest, LinkOpenerFailsWhenThePresentationIsRefused) {
  auto opener = std::make_shared<services::ScriptedURLOpener>();
  opener->setDefaultAnswer(services::ScriptedURLOpener::Answer::Opens);
  services::setURLOpener(opener);
  auto busy = ui::ViewController::create();
  // The root is already presenting this controller, so a second presentation from the root will be
  // refused.
  screen_.root->presentViewController(busy, false);
  env_.runUntilIdle();

  const struct {
    const char* name;
    std::shared_ptr<ui::ViewController> from;
  } cases[] = {
      {"presenter already presenting", screen_.root},
      {"presenter off screen", ui::ViewController::create()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto lifecycle = std::make_shared<RecordingLifecycle>();
    EXPECT_FALSE(KavrelComplianceLinkOpener::openURLString("https://example.com/privacy", c.from, lifecycle));
    // Even when presenting is refused, "will" is sent first and "fail" follows it.
    EXPECT_EQ(lifecycle->events, (std::vector<std::string>{"will", "fail"}));
    // Moving past a transition shows that no delayed presentation turns up later to replace busy.
    env_.advanceBy(ui::ViewController::kTransitionDurationMs);
    EXPECT_EQ(screen_.root->presentedViewController(), busy);
    // The root keeps busy, and the off-screen controller presents nothing at all.
    EXPECT_EQ(c.from->presentedViewController(), c.from == screen_.root ? busy : nullptr);
  }
  EXPECT_TRUE(opener->openedURLs().empty());
}

TEST_F(ComplianceViewsTest, BadgeTakesTapsOnlyWithAHandler) {
  auto badge = KavrelAdChoiceView::create({100, 200, 60, 22});
  screen_.root->view()->addSubview(badge);
  EXPECT_EQ(badge->accessibilityLabel(), "广告");
  // Without a handler, user interaction is off, so the tap hit-tests to some view other than the
  // badge.
  EXPECT_FALSE(badge->isUserInteractionEnabled());
  EXPECT_NE(ui::tap(badge), badge);

  int clicks = 0;
  // Installing a handler turns interaction on; a null handler later leaves the click count at 1.
  badge->setOnAdChoiceClickHandler([&] { ++clicks; });
  EXPECT_TRUE(badge->isUserInteractionEnabled());
  ui::tap(badge);
  EXPECT_EQ(clicks, 1);

  badge->setOnAdChoiceClickHandler(nullptr);
  ui::tap(badge);
  EXPECT_EQ(clicks, 1);
}

TEST_F(ComplianceViewsTest, BadgeWithoutLabelShowsOnlyTheIconSizedFromItsAspect) {
  auto badge = KavrelAdChoiceView::create();
  EXPECT_NE(badge->adLabel(), nullptr);
  // With the label shown, the icon and label are spaced 6 apart.
  EXPECT_DOUBLE_EQ(badge->contentStack()->spacing(), 6);

  badge->setIcon(ui::Image::bitmap(22, 44, 1));
  // Hiding the label removes it from the stack entirely, sets spacing to 0 and leaves only the
  // icon arranged.
  badge->setShowAdLabel(false);
  EXPECT_EQ(badge->adLabel(), nullptr);
  EXPECT_DOUBLE_EQ(badge->contentStack()->spacing(), 0);
  EXPECT_EQ(badge->contentStack()->arrangedSubviews().size(), 1u);
  // The icon height is 11 and the width follows the image aspect: 22 / 44 × 11 = 5.5, which is
  // expected as 6.
  EXPECT_DOUBLE_EQ(badge->iconWidthConstraint()->constant(), 6);
  EXPECT_DOUBLE_EQ(badge->iconHeightConstraint()->constant(), 11);

  badge->setIcon(ui::Image::bitmap(300, 100, 1));
  // A 300 × 100 image gives 3 × 11 = 33.
  EXPECT_DOUBLE_EQ(badge->iconWidthConstraint()->constant(), 33);
}

TEST_F(ComplianceViewsTest, BadgeAttachesToTheCornerOfTheSafeArea) {
  // A null container returns no badge.
  EXPECT_EQ(KavrelAdChoiceView::attachToContainer(nullptr, 0), nullptr);
  auto container = screen_.root->view();
  // Corner 0 is top-leading: on the 390 × 844 screen, 55 is 8 below the 47-point safe top, and x
  // is 8 from the leading edge.
  auto topLeading = KavrelAdChoiceView::attachToContainer(container, 0);
  // Corner 3 with 10 is bottom-trailing: the trailing edge lands at 390 − 10 = 380, and the bottom
  // edge at 800.
  auto bottomTrailing = KavrelAdChoiceView::attachToContainer(container, 3, 10);
  // The window is laid out first so the constraints have resolved into frames before they are
  // read.
  screen_.window->layoutIfNeeded();
  EXPECT_DOUBLE_EQ(topLeading->frame().minX(), 8);
  EXPECT_DOUBLE_EQ(topLeading->frame().minY(), 55);
  EXPECT_DOUBLE_EQ(bottomTrailing->frame().maxX(), 380);
  EXPECT_DOUBLE_EQ(bottomTrailing->frame().maxY(), 800);
}

}  // namespace

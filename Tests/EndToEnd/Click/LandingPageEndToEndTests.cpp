/*
 * Exercises the web-view click route against landing pages served by the reference server. SetUp
 * makes a window key and visible, with a bare root view controller. open builds a webview click
 * context for a path and hands it to KavrelWebViewHandler, expecting a pending result, then
 * returns the landing page presented over the root. Outcomes arrive later in the shared Outcomes
 * recorder. The tests check that a page settles its click once, whether it loads, follows a
 * redirect, goes back and closes, or fails to load and dismisses itself.
 */
#include <gtest/gtest.h>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "Platform/Web/WebView.h"
#include "Sources/Click/KavrelClickContext.h"
#include "Sources/Click/KavrelClickResult.h"
#include "Sources/Click/KavrelLandingPageViewController.h"
#include "Sources/Click/KavrelWebViewHandler.h"
#include "Support/AdServerFixture.h"
#include "Support/Platform/TestEnvironment.h"
#include "Tools/AdServer/LandingEndpoint.h"

namespace {

namespace ui = kavrel::platform::ui;
namespace web = kavrel::platform::web;
using kavrel::test::AdServerFixture;
using Strings = std::vector<std::string>;

// Records each outcome as "success" or "failure <message>". The number of entries shows how many
// times a click was settled.
struct Outcomes : KavrelClickOutcomeCallback {
  void onClickHandledWithContext(const std::shared_ptr<const KavrelClickContext>&,
                                 const std::shared_ptr<const KavrelClickResult>& result) override {
    seen.push_back(result->isSuccess() ? "success" : "failure " + result->message().value_or(""));
  }
  Strings seen;
};

class LandingPageEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kavrel::tools::LandingEndpoint::registerRoutes(server_.server());
    window_ = ui::Window::create();
    root_ = ui::ViewController::create();
    window_->setRootViewController(root_);
    window_->makeKeyAndVisible();
  }

  std::shared_ptr<KavrelLandingPageViewController> open(const std::string& path) {
    auto context = KavrelClickContext::builder()
                       ->withAdId("e2e-ad")
                       ->withInteractionType("webview")
                       ->withClickUrl(AdServerFixture::url(AdServerFixture::kAdHost, path))
                       ->build();
    // A pending result means the outcome is delivered later through outcomes_, after the page has
    // finished or failed loading.
    EXPECT_TRUE(KavrelWebViewHandler::create()->handleClickContext(context, outcomes_)->isPending());
    // dynamic_pointer_cast yields null when the root presented nothing, or something other than a
    // landing page; callers assert against that.
    return std::dynamic_pointer_cast<KavrelLandingPageViewController>(root_->presentedViewController());
  }
  bool waitFor(const std::function<bool()>& condition) {
    return kavrel::platform::dispatch::MainQueue::shared().runUntil(condition, 20'000);
  }
  // Ends the page's animated appearance or dismissal.
  void endTransition() {
    // Advances the manual clock by one transition length, then runs queued work so the
    // transition's completion work executes.
    env_.advanceBy(ui::ViewController::kTransitionDurationMs);
    env_.runUntilIdle();
  }

  kavrel::test::TestEnvironment env_;
  AdServerFixture server_;
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ui::ViewController> root_;
  std::shared_ptr<Outcomes> outcomes_ = std::make_shared<Outcomes>();
};

TEST_F(LandingPageEndToEndTest, APageFromTheServerSettlesOnItsFirstFinishAndBackAndCloseWork) {
  auto page = open("/landing/ad-1");
  ASSERT_NE(page, nullptr);
  // The first finished load settles the click as success before the test drives the page any
  // further.
  ASSERT_TRUE(waitFor([&] { return !outcomes_->seen.empty(); }));
  EXPECT_EQ(outcomes_->seen, Strings{"success"});
  EXPECT_EQ(page->webView()->title(), "Landing ad-1");
  // Lets the presentation animation end before the page is navigated.
  endTransition();

  // A link through a server redirect: one more finished page, no second outcome.
  web::NavigationAction link{
      kavrel::platform::net::URLRequest(AdServerFixture::url(AdServerFixture::kAdHost, "/landing/redirect")),
      web::NavigationType::LinkActivated, web::FrameInfo{}, true};
  // Sends a link activation through the page's navigation handling. The server's redirect ends at
  // /landing/redirected, as the URL check below confirms.
  page->webView()->simulateNavigationAction(link);
  ASSERT_TRUE(waitFor([&] { return page->webView()->title() == "Landing redirected"; }));
  // Back is enabled once the page has history to return to.
  ASSERT_TRUE(waitFor([&] { return page->backButton()->isEnabled(); }));
  EXPECT_EQ(page->webView()->url(), AdServerFixture::url(AdServerFixture::kAdHost, "/landing/redirected"));

  page->backButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
  ASSERT_TRUE(
      waitFor([&] { return page->webView()->title() == "Landing ad-1" && !page->webView()->isLoading(); }));
  // Back on the first page there is nothing left to go back to. The redirect and the back
  // navigation added no outcome.
  EXPECT_FALSE(page->backButton()->isEnabled());
  EXPECT_EQ(outcomes_->seen, Strings{"success"});

  page->closeButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
  endTransition();
  EXPECT_EQ(root_->presentedViewController(), nullptr);
  EXPECT_EQ(outcomes_->seen, Strings{"success"});
}

TEST_F(LandingPageEndToEndTest, AFailingPageReportsOneFailureAndGoesAway) {
  auto page = open("/landing/broken");
  ASSERT_NE(page, nullptr);
  // The broken page first shows its error label. The page then dismisses itself, and the failure
  // outcome is awaited after that transition.
  ASSERT_TRUE(waitFor([&] { return !page->errorLabel()->isHidden(); }));
  endTransition();
  ASSERT_TRUE(waitFor([&] { return !outcomes_->seen.empty(); }));
  EXPECT_EQ(outcomes_->seen, Strings{"failure landing page load failed"});
  EXPECT_EQ(root_->presentedViewController(), nullptr);
  // Drains the remaining work to show that no second outcome follows the dismissal.
  env_.runUntilIdle();
  EXPECT_EQ(outcomes_->seen.size(), 1u);
}

}  // namespace

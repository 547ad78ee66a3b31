/*
 * Tests SafariViewController, an in-app browser created from a URL, presented modally over a
 * window's root controller, that loads its page through the installed web page loader. The fixture
 * installs a ScriptedWebPageLoader so page content and requested URLs are known. A
 * BrowserFinishCounter delegate records each finish and whether the browser was still presented at
 * that moment. Animated presentations and dismissals take kTransitionDurationMs of fake time, so
 * tests advance the clock and then drain idle work before checking state. Only the Done button
 * counts as the user finishing; a blocked swipe or a host dismissal does not.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Services/SafariViewController.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/TestSupport.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "Platform/Web/ScriptedWebPageLoader.h"
#include "Platform/Web/WebView.h"
#include "Support/Platform/TestEnvironment.h"

namespace kavrel::platform::services {
namespace {

class BrowserFinishCounter : public SafariViewControllerDelegate {
 public:
  void safariViewControllerDidFinish(SafariViewController& controller) override {
    ++finished;
    // This is sampled at the moment of the call. Tests expect false, meaning the delegate hears of
    // the finish only after the dismissal has completed.
    stillPresented = controller.presentingViewController() != nullptr;
  }
  int finished = 0;
  // It starts true, so the false checks pass only once a finish has actually been reported after
  // dismissal.
  bool stillPresented = true;
};

class SafariViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before any browser is created in a test, so each page load goes to the scripted
    // loader.
    web::setWebPageLoader(pages_);
    window_ = ui::Window::create();
    root_ = ui::ViewController::create();
    window_->setRootViewController(root_);
    // The window is made key and visible so presented content can count as effectively visible and
    // can receive taps.
    window_->makeKeyAndVisible();
  }

  // A browser for `url` presented from the root and settled on screen.
  std::shared_ptr<SafariViewController> presentBrowser(const std::string& url) {
    auto browser = SafariViewController::create(url);
    browser->setDelegate(delegate_);
    root_->presentViewController(browser, true);
    // Advancing by one transition duration completes the animated presentation. runUntilIdle then
    // drains the work it queued, so the page has loaded by the time the helper returns.
    env_.advanceBy(ui::ViewController::kTransitionDurationMs);
    env_.runUntilIdle();
    return browser;
  }

  test::TestEnvironment env_;
  // Built in the member initializer so SetUp can install it before any test body runs.
  std::shared_ptr<web::ScriptedWebPageLoader> pages_ = std::make_shared<web::ScriptedWebPageLoader>();
  std::shared_ptr<BrowserFinishCounter> delegate_ = std::make_shared<BrowserFinishCounter>();
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ui::ViewController> root_;
};

TEST_F(SafariViewControllerTest, IsMadeOnlyForWebURLs) {
  for (const char* url :
       {"https://example.com/privacy", "HTTP://Example.com", "http://127.0.0.1:8080/p?q=1"}) {
    EXPECT_EQ(SafariViewController::create(url)->url(), url);
  }
  // Rejected inputs are the empty string, a URL without a scheme, non-web schemes and a host
  // containing a space. Each must throw std::invalid_argument.
  for (const char* url : {"", "example.com/privacy", "ftp://example.com/p", "javascript:alert(1)",
                          "file:///etc/passwd", "https://exa mple.com"}) {
    EXPECT_THROW(SafariViewController::create(url), std::invalid_argument) << url;
  }
}

TEST_F(SafariViewControllerTest, ShowsThePageAndDoneDismissesItAndTellsTheDelegate) {
  pages_->setAnswer("https://example.com/privacy",
                    web::ScriptedWebPageLoader::Answer::page("<title>Privacy</title>"));
  auto browser = presentBrowser("https://example.com/privacy");
  EXPECT_EQ(root_->presentedViewController(), browser);
  ASSERT_NE(browser->webView(), nullptr);
  EXPECT_EQ(pages_->requestedURLs(), std::vector<std::string>{"https://example.com/privacy"});
  EXPECT_EQ(browser->webView()->title(), "Privacy");
  EXPECT_TRUE(ui::isEffectivelyVisible(browser->webView()));
  ASSERT_NE(browser->doneButton(), nullptr);
  EXPECT_EQ(browser->doneButton()->titleForState(ui::ControlStateNormal), "Done");
  // The page lies below the bar, and the bar's control takes a real tap.
  window_->layoutIfNeeded();
  // After layout, the web view's top must sit at or below the bar height, so the bar never covers
  // the page.
  EXPECT_GE(browser->webView()->frame().origin.y, SafariViewController::kBarHeight);
  // tap returns the view that received the hit. Equality shows nothing lies over the button.
  EXPECT_EQ(ui::tap(browser->doneButton()), browser->doneButton());

  EXPECT_EQ(delegate_->finished, 0);  // not before it has gone
  env_.advanceBy(ui::ViewController::kTransitionDurationMs);
  env_.runUntilIdle();
  EXPECT_EQ(delegate_->finished, 1);
  EXPECT_FALSE(delegate_->stillPresented);
  EXPECT_EQ(root_->presentedViewController(), nullptr);
  EXPECT_FALSE(ui::isEffectivelyVisible(browser->webView()));

  // "Done" on a browser that is gone does nothing.
  browser->doneButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
  env_.advanceBy(ui::ViewController::kTransitionDurationMs);
  env_.runUntilIdle();
  EXPECT_EQ(delegate_->finished, 1);
}

TEST_F(SafariViewControllerTest, OnlyDoneEndsItForTheUser) {
  auto browser = presentBrowser("https://example.com/permission");
  // A swipe does not take the page away.
  EXPECT_FALSE(browser->presentationController()->simulateInteractiveDismissForTesting());
  env_.advanceBy(ui::ViewController::kTransitionDurationMs);
  EXPECT_EQ(root_->presentedViewController(), browser);

  // The host taking it away is not the user finishing.
  root_->dismissViewControllerAnimated(true);
  env_.advanceBy(ui::ViewController::kTransitionDurationMs);
  env_.runUntilIdle();
  EXPECT_EQ(root_->presentedViewController(), nullptr);
  // The host's dismissal completed without a single finish being reported.
  EXPECT_EQ(delegate_->finished, 0);

  // Presented again, "Done" reports once more.
  root_->presentViewController(browser, false);
  env_.runUntilIdle();
  ASSERT_EQ(root_->presentedViewController(), browser);
  browser->doneButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
  env_.advanceBy(ui::ViewController::kTransitionDurationMs);
  env_.runUntilIdle();
  // One finish in total, so the earlier host dismissal added none.
  EXPECT_EQ(delegate_->finished, 1);
}

}  // namespace
}  // namespace kavrel::platform::services

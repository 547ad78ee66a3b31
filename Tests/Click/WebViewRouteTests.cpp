/*
 * Drives the web-view click route end to end on top of the ClickRouteTest fixture. A tap builds a
 * click context and gives it to a new KavrelWebViewHandler, which presents a
 * KavrelLandingPageViewController on the fixture's root controller and reports the click through
 * outcome_. The scripted page loader (pages_), the URL opener (system_ or one the test owns) and
 * the environment clock decide when things end: env_.runUntilIdle finishes queued work, and
 * advanceBy of kTransitionDurationMs ends slide-ins and dismissals. Each test checks that the
 * click settles once, which audit events are logged, and whether the page leaves the screen.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "Platform/UI/Application.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/Web/WebView.h"
#include "Sources/Click/KavrelInteractionHandlerFactory.h"
#include "Sources/Click/KavrelLandingPageViewController.h"
#include "Sources/Click/KavrelWebViewHandler.h"
#include "Sources/Core/Errors/KavrelException.h"
#include "Tests/Click/ClickRouteFixture.h"

namespace {

namespace ui = kavrel::platform::ui;
namespace web = kavrel::platform::web;
using Page = web::ScriptedWebPageLoader::Answer;
using Answer = kavrel::platform::services::ScriptedURLOpener::Answer;
using Strings = std::vector<std::string>;

// kLanding is the default click URL, and kSecond is a page reached by following a link. kStoreLink
// uses a non-web scheme, so the page hands it to the system opener instead of loading it.
constexpr const char* kLanding = "https://landing.example/offer";
constexpr const char* kSecond = "https://landing.example/details";
constexpr const char* kStoreLink = "itms-apps://apps.apple.com/app/id42";

// Adds helpers that start the route, find the presented landing controller, and simulate link taps
// while recording the page's decisions.
class WebViewRouteTest : public kavrel::test::ClickRouteTest {
 protected:
  // Each call builds a fresh handler, so the only state shared between taps in one test is the
  // fixture's window, outcome recorder and events. The returned result is the handler's
  // synchronous answer: pending while the page is up, or an immediate failure message. Passing
  // std::nullopt builds a context with no click URL at all.
  std::shared_ptr<const KavrelClickResult> tap(const std::optional<std::string>& url = kLanding) {
    return KavrelWebViewHandler::create()->handleClickContext(click()->withClickUrl(url)->build(), outcome_);
  }
  std::shared_ptr<KavrelLandingPageViewController> page() {
    // Returns null when nothing is presented or when the presented controller is of another type.
    return std::dynamic_pointer_cast<KavrelLandingPageViewController>(root_->presentedViewController());
  }
  // A tap on a link of the page's main frame.
  void follow(const std::string& url, std::optional<web::FrameInfo> frame = web::FrameInfo{}) {
    // Passing std::nullopt as the frame models a link with no target frame, and FrameInfo{false}
    // models a subframe. runUntilIdle lets the decision and any load it starts finish before the
    // caller checks state.
    web::NavigationAction action{kavrel::platform::net::URLRequest(url), web::NavigationType::LinkActivated,
                                 frame, true};
    page()->webView()->simulateNavigationAction(
        action, [this](web::NavigationActionPolicy policy) { decisions_.push_back(policy); });
    env_.runUntilIdle();
  }

  // Every policy the page answered, in order; tests read back() for the most recent one.
  std::vector<web::NavigationActionPolicy> decisions_;
};

TEST_F(WebViewRouteTest, TheFirstFinishedPageSettlesTheClickOnceAndLaterPagesOnlyLeaveAuditEvents) {
  showWindow();
  pages_->setAnswer(kLanding, Page::page("<title>Offer</title>"));
  pages_->setAnswer(kSecond, Page::page("<title>Details</title>"));

  // The tap stays pending until the first page finishes, because the loader only answers when the
  // queue runs.
  EXPECT_TRUE(tap()->isPending());
  auto landing = page();
  ASSERT_NE(landing, nullptr);
  EXPECT_EQ(landing->modalPresentationStyle(), ui::ModalPresentationStyle::FullScreen);
  EXPECT_EQ(landing->webView()->accessibilityIdentifier(), "kavrel_landing_page_webview");
  EXPECT_FALSE(landing->webView()->configuration().javaScriptCanOpenWindowsAutomatically);
  EXPECT_TRUE(outcome_->outcomes.empty());

  // The first finished load reports success here and not at the tap.
  env_.runUntilIdle();
  EXPECT_EQ(outcome_->outcomes, Strings{"success"});
  EXPECT_TRUE(landing->errorLabel()->isHidden());
  EXPECT_FALSE(landing->backButton()->isEnabled());
  // webview_present is logged twice, first as an "attempt" carrying the ad id and then as a
  // "result" carrying success.
  EXPECT_EQ(eventNames(), (Strings{"webview_present", "webview_present", "webview_page_loaded"}));
  auto present = events("webview_present");
  EXPECT_EQ(present[0]["phase"], "attempt");
  EXPECT_EQ(present[0]["ad_id"], "ad-7");
  EXPECT_EQ(present[1]["phase"], "result");
  EXPECT_EQ(present[1]["success"], true);

  // The second page adds a second webview_page_loaded event but no second outcome, and it enables
  // back navigation.
  follow(kSecond);
  EXPECT_EQ(outcome_->outcomes, Strings{"success"});
  EXPECT_EQ(events("webview_page_loaded").size(), 2u);
  EXPECT_TRUE(landing->backButton()->isEnabled());

  // Going back restores the first page's title and disables back again, since no page lies behind
  // the first one.
  landing->backButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
  env_.runUntilIdle();
  EXPECT_EQ(landing->webView()->title(), "Offer");
  EXPECT_FALSE(landing->backButton()->isEnabled());

  // The close comes after the slide-in has ended. The dismissal then takes one more transition
  // duration, and the outcome stays as it was.
  env_.advanceBy(ui::ViewController::kTransitionDurationMs);
  landing->closeButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
  env_.advanceBy(ui::ViewController::kTransitionDurationMs);
  EXPECT_EQ(root_->presentedViewController(), nullptr);
  EXPECT_EQ(outcome_->outcomes, Strings{"success"});
}

// The loader answers the first page with a failure code. The error label shows at once, but the
// failure is reported only after the page has dismissed itself.
TEST_F(WebViewRouteTest, AFailedFirstPageShowsTheErrorDismissesItselfAndReportsOneFailure) {
  showWindow();
  pages_->setAnswer(kLanding, Page::failure(-1009));

  EXPECT_TRUE(tap()->isPending());
  auto landing = page();
  ASSERT_NE(landing, nullptr);
  env_.runUntilIdle();
  EXPECT_FALSE(landing->errorLabel()->isHidden());
  EXPECT_TRUE(outcome_->outcomes.empty()) << "reported once the page has gone";
  // The dismissal waits for the presentation to end.
  env_.advanceBy(ui::ViewController::kTransitionDurationMs);

  EXPECT_EQ(landing->errorLabel()->text(), "页面加载失败，请稍后重试");
  EXPECT_EQ(root_->presentedViewController(), nullptr);
  // The outcome reads "failure" followed by the handler's message. The webview_page_loaded event
  // carries the loader's own error code.
  EXPECT_EQ(outcome_->outcomes, Strings{"failure landing page load failed"});
  auto loaded = events("webview_page_loaded");
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0]["success"], false);
  EXPECT_EQ(loaded[0]["error_code"], -1009);
}

// The first page redirects to the store, so the store link goes to the opener. Only Answer::Opens
// reports success; Refuses and FailsToOpen both report the landing failure. In every case the page
// dismisses itself.
TEST_F(WebViewRouteTest, AFirstPageThatRedirectsToTheAppStoreSettlesOnceWithTheSystemsAnswer) {
  struct Case {
    const char* name;
    Answer store;
    Strings expectedOpened;
    std::string expectedOutcome;
  } cases[] = {
      {"opened", Answer::Opens, {kStoreLink}, "success"},
      {"nothing handles it", Answer::Refuses, {}, "failure landing page load failed"},
      {"handled but not opened", Answer::FailsToOpen, {}, "failure landing page load failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Hides the previous case's window and resets the recorder and the opener's calls, so no page,
    // outcome or opened URL carries over between cases.
    if (window_) window_->setHidden(true);
    outcome_ = std::make_shared<kavrel::test::OutcomeRecorder>();
    system_->clearCalls();
    showWindow();
    system_->setAnswer("itms-apps", c.store);
    pages_->setAnswer(kLanding, Page::redirect(kStoreLink));

    EXPECT_TRUE(tap()->isPending());
    auto landing = page();
    ASSERT_NE(landing, nullptr);
    env_.advanceBy(ui::ViewController::kTransitionDurationMs);

    // openedURLs holds only URLs the scripted opener answered as opened, so it stays empty for
    // both failing answers.
    EXPECT_EQ(system_->openedURLs(), c.expectedOpened);
    EXPECT_EQ(outcome_->outcomes, Strings{c.expectedOutcome});
    EXPECT_EQ(root_->presentedViewController(), nullptr) << "no blank page left on screen";
    // The loader's last request is still the landing URL, which shows that the redirect target
    // never reached it.
    EXPECT_EQ(pages_->requestedURLs().back(), kLanding) << "the store link is never loaded in the page";
  }
}

TEST_F(WebViewRouteTest, AHandOffSettlesOnlyTheFirstMainFrameNavigationAndIsReportedEvenAfterAClose) {
  // Keeps the system's answer until the test gives it.
  struct HeldOpener : kavrel::platform::services::URLOpener {
    // canOpen accepts every scheme, so every hand-off reaches open.
    bool canOpen(const std::string&) override { return true; }
    void open(const std::string& url, const kavrel::platform::services::OpenURLOptions&,
              std::function<void(bool)> completion) override {
      urls.push_back(url);
      if (completion) completions.push_back(std::move(completion));
    }
    Strings urls;
    std::vector<std::function<void(bool)>> completions;
  };
  auto held = std::make_shared<HeldOpener>();
  // Replaces the opener for the rest of this test, so system_'s scripted answers do not apply
  // here.
  kavrel::platform::services::setURLOpener(held);
  showWindow();
  EXPECT_TRUE(tap()->isPending());
  auto landing = page();
  env_.runUntilIdle();
  // No answer was set for kLanding, so the loader holds that load until answerPending.
  ASSERT_EQ(pages_->pendingURLs(), Strings{kLanding});

  // A frame of the page leaving for an app is not the page's navigation.
  follow("myapp://from-a-frame", web::FrameInfo{false});
  EXPECT_FALSE(landing->navigationSettled());
  EXPECT_TRUE(held->completions.empty());

  // The main frame's first navigation redirects to the store. That hand-off is the one that
  // carries a completion, and the completion will settle the click.
  pages_->answerPending(kLanding, Page::redirect(kStoreLink));
  env_.runUntilIdle();
  ASSERT_EQ(held->completions.size(), 1u);
  EXPECT_TRUE(landing->navigationSettled());
  EXPECT_TRUE(outcome_->outcomes.empty()) << "the system has not answered yet";

  // A later hand-off is only a hand-off.
  follow("myapp://later");
  // The later main-frame hand-off is opened too, but it adds no completion, so the count stays at
  // one.
  EXPECT_EQ(held->urls, (Strings{"myapp://from-a-frame", kStoreLink, "myapp://later"}));
  EXPECT_EQ(held->completions.size(), 1u);

  // The user closes the page and the system answers while it slides away.
  env_.advanceBy(ui::ViewController::kTransitionDurationMs);
  // The close starts after the slide-in has ended. The system's yes arrives during the dismissal
  // and is still reported once the page has gone.
  landing->handleClose();
  ASSERT_TRUE(landing->isBeingDismissed());
  held->completions[0](true);
  env_.advanceBy(ui::ViewController::kTransitionDurationMs);
  EXPECT_EQ(root_->presentedViewController(), nullptr);
  EXPECT_EQ(outcome_->outcomes, Strings{"success"});
}

// The page may be closed while it still slides in or while it slides away, and its outcome may come
// from its first page or from the system's answer to a hand-off: in every order of those events the click
// is reported exactly once and the page leaves the screen.
TEST_F(WebViewRouteTest, EveryOrderOfSlideInCloseSystemAnswerAndPageLoadReportsOnceAndLeavesNoPage) {
  // Keeps each completion without calling it. A new instance is installed for every ordering, so a
  // completion from an earlier ordering can never fire.
  struct AnswerLater : kavrel::platform::services::URLOpener {
    bool canOpen(const std::string&) override { return true; }
    void open(const std::string&, const kavrel::platform::services::OpenURLOptions&,
              std::function<void(bool)> completion) override {
      if (completion) completions.push_back(std::move(completion));
    }
    std::vector<std::function<void(bool)>> completions;
  };
  struct Case {
    const char* name;
    bool handOff;  // the page's first navigation leaves for the store while its first page still loads
    bool storeOpened;
    Page firstPage;
    std::string expected;
  } cases[] = {
      {"first page loads", false, false, Page::page(), "success"},
      {"first page fails", false, false, Page::failure(-1009), "failure landing page load failed"},
      {"handed off and opened", true, true, Page::failure(-1009), "success"},
      {"handed off and not opened", true, false, Page::page(), "failure landing page load failed"},
  };
  // The enum values serve as indices into labels and as the keys for next_permutation. The array
  // starts sorted, so the do/while visits all 4! = 24 orderings, which is 96 runs over the four
  // cases.
  enum Event { SlideInEnds, UserCloses, SystemAnswers, PageLoadEnds };
  const char* labels[] = {"slide-in ends", "user closes", "system answers", "page load ends"};

  for (const auto& c : cases) {
    std::array<int, 4> order{SlideInEnds, UserCloses, SystemAnswers, PageLoadEnds};
    do {
      std::string trace = c.name;
      for (int e : order) trace += std::string(", ") + labels[e];
      SCOPED_TRACE(trace);
      // Resets the window, the recorder and the opener for every ordering.
      if (window_) window_->setHidden(true);
      outcome_ = std::make_shared<kavrel::test::OutcomeRecorder>();
      auto system = std::make_shared<AnswerLater>();
      kavrel::platform::services::setURLOpener(system);
      showWindow();

      ASSERT_TRUE(tap()->isPending());
      auto landing = page();
      ASSERT_NE(landing, nullptr);
      env_.runUntilIdle();
      // runUntilIdle does not move the clock, so the page is still sliding in until an advanceBy
      // of the transition duration.
      ASSERT_TRUE(landing->isBeingPresented());
      ASSERT_EQ(pages_->pendingURLs(), Strings{kLanding});
      // The hand-off happens before any of the four events, so the system's answer is already
      // pending whatever order follows.
      if (c.handOff) {
        follow(kStoreLink);
        ASSERT_EQ(system->completions.size(), 1u);
      }

      for (int e : order) {
        switch (e) {
          case SlideInEnds:
            env_.advanceBy(ui::ViewController::kTransitionDurationMs);
            break;
          case UserCloses:
            landing->closeButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
            break;
          case SystemAnswers:
            // Only the first completion is answered. Without a hand-off the list is empty and this
            // event does nothing.
            if (!system->completions.empty()) system->completions[0](c.storeOpened);
            break;
          case PageLoadEnds:
            pages_->answerPending(kLanding, c.firstPage);
            break;
        }
        // Runs the queue after each event so its consequences settle before the next event in the
        // ordering.
        env_.runUntilIdle();
      }
      // Two transition durations are enough for a slide-in still under way and a dismissal queued
      // behind it to both finish.
      env_.advanceBy(2 * ui::ViewController::kTransitionDurationMs);

      EXPECT_EQ(outcome_->outcomes, Strings{c.expected});
      EXPECT_EQ(root_->presentedViewController(), nullptr);
      // A view with no window shows the page has really left the screen, not merely that the root
      // controller's pointer was cleared.
      EXPECT_EQ(landing->view()->window(), nullptr);
    } while (std::next_permutation(order.begin(), order.end()));
  }
}

TEST_F(WebViewRouteTest, CancelledNavigationsAndLaterFailuresDoNotSettleOrCloseThePage) {
  showWindow();
  EXPECT_TRUE(tap()->isPending());
  auto landing = page();
  env_.runUntilIdle();
  ASSERT_EQ(pages_->pendingURLs(), Strings{kLanding});

  // Stopped while waiting: reported as cancelled, which changes nothing.
  landing->webView()->stopLoading();
  env_.runUntilIdle();
  EXPECT_TRUE(events("webview_page_loaded").empty());
  EXPECT_TRUE(landing->errorLabel()->isHidden());
  EXPECT_FALSE(landing->navigationSettled());

  pages_->setAnswer(kLanding, Page::page());
  // The reload now has an answer set, and it is the first finished page, so it settles success.
  landing->webView()->load(kavrel::platform::net::URLRequest(kLanding));
  env_.runUntilIdle();
  EXPECT_EQ(outcome_->outcomes, Strings{"success"});

  // A later page failure shows the error label, but the page stays presented and no second outcome
  // is reported.
  pages_->setAnswer(kSecond, Page::failure(-1001));
  follow(kSecond);
  EXPECT_FALSE(landing->errorLabel()->isHidden());
  EXPECT_EQ(page(), landing);
  EXPECT_EQ(outcome_->outcomes, Strings{"success"});
}

TEST_F(WebViewRouteTest, NewWindowLinksStayInThePageAndOtherSchemesGoToTheSystem) {
  showWindow();
  pages_->setAnswer(kLanding, Page::page());
  pages_->setAnswer(kSecond, Page::page());
  system_->setAnswer("myapp", Answer::Opens);
  tap();
  env_.runUntilIdle();

  // A link with no target frame is cancelled as a navigation action, yet the same web view ends up
  // showing kSecond.
  follow(kSecond, std::nullopt);
  EXPECT_EQ(decisions_.back(), web::NavigationActionPolicy::Cancel);
  EXPECT_EQ(page()->webView()->url(), kSecond);

  follow("myapp://item/1");
  EXPECT_EQ(decisions_.back(), web::NavigationActionPolicy::Cancel);
  // otherapp has no scripted answer, so only the myapp URL counts as opened. Both app links are
  // cancelled in the page.
  follow("otherapp://item/2");
  EXPECT_EQ(decisions_.back(), web::NavigationActionPolicy::Cancel);
  EXPECT_EQ(system_->openedURLs(), Strings{"myapp://item/1"});
  EXPECT_EQ(page()->webView()->url(), kSecond);
  // The loader was asked only for the two web pages; neither app URL reached it.
  EXPECT_EQ(pages_->requestedURLs(), (Strings{kLanding, kSecond}));
}

TEST_F(WebViewRouteTest, TheRouteFailsAtOnceWithoutAWebURLOrAScreenToPresentOn) {
  auto handler = KavrelWebViewHandler::create();
  EXPECT_EQ(handler->handleClickContext(nullptr, outcome_)->message(), "clickContext is null");
  // Each of these is rejected before anything is presented: an empty URL, a non-web scheme, a URL
  // with no host, and text that is not a URL.
  for (const char* url : {"", "myapp://x", "https:///no-host", "not a url"}) {
    EXPECT_EQ(tap(url)->message(), "clickUrl is empty or unsupported") << url;
  }
  EXPECT_EQ(tap(std::nullopt)->message(), "clickUrl is empty or unsupported");
  EXPECT_TRUE(events("webview_present").empty());

  // No window at all, then a window that is not visible.
  EXPECT_EQ(tap()->message(), "landing page presenter unavailable");
  window_ = ui::Window::create();
  window_->setRootViewController(ui::ViewController::create());
  EXPECT_EQ(tap()->message(), "landing page presenter unavailable");
  // A refusal at this point logs a webview_present result with success false. Failures come back
  // as the tap's return value, so outcome_ stays empty.
  auto result = events("webview_present").back();
  EXPECT_EQ(result["success"], false);
  EXPECT_EQ(result["error_message"], "landing page presenter unavailable");
  EXPECT_TRUE(outcome_->outcomes.empty());
}

TEST_F(WebViewRouteTest, OnlyAnAppInTheForegroundHasAScreenToPresentOn) {
  showWindow();
  pages_->setAnswer(kLanding, Page::page());
  auto application = ui::Application::sharedApplication();
  application->enterBackground();
  EXPECT_EQ(tap()->message(), "landing page presenter unavailable");
  EXPECT_EQ(page(), nullptr);

  // Inactive (a system alert over the app, or on its way back) is still the foreground.
  application->enterForeground();
  // enterForeground leaves the application Inactive, not Active, and the route still presents in
  // that state.
  ASSERT_EQ(application->applicationState(), ui::ApplicationState::Inactive);
  EXPECT_TRUE(tap()->isPending());
  EXPECT_NE(page(), nullptr);
  env_.runUntilIdle();
  EXPECT_EQ(outcome_->outcomes, Strings{"success"});
}

TEST_F(WebViewRouteTest, ClosingBeforeTheFirstPageSettledReportsNothing) {
  showWindow();
  EXPECT_TRUE(tap()->isPending());
  env_.advanceBy(ui::ViewController::kTransitionDurationMs);
  // The page closes while its landing load has no answer yet.
  page()->handleClose();
  env_.advanceBy(ui::ViewController::kTransitionDurationMs);
  EXPECT_EQ(root_->presentedViewController(), nullptr);
  pages_->setAnswer(kLanding, Page::page());
  env_.runUntilIdle();
  EXPECT_TRUE(outcome_->outcomes.empty());
  // Closing cancels the pending load, so the answer set afterwards never arrives and nothing is
  // reported.
  EXPECT_EQ(pages_->cancelledURLs(), Strings{kLanding});
}

TEST_F(WebViewRouteTest, APresenterIsHeardOnceAndItsExceptionsBecomeFailures) {
  // Captures the completion handed to the testing presenter so the test can call it by hand.
  std::function<void(const KavrelWebViewHandler::Result&)> kept;
  KavrelWebViewHandler::setLandingPagePresenterForTesting(
      [&kept](const std::string&, const KavrelWebViewHandler::Context&, auto completion) {
        kept = completion;
        return true;
      });
  EXPECT_TRUE(tap()->isPending());
  // A null result becomes a failure. The second call is ignored because only the first answer is
  // heard.
  kept(nullptr);
  kept(KavrelClickResult::success());
  EXPECT_EQ(outcome_->outcomes, Strings{"failure landing page presenter returned nil"});

  KavrelWebViewHandler::setLandingPagePresenterForTesting(
      [](const std::string&, const KavrelWebViewHandler::Context&, auto) -> bool {
        // The exception's message becomes the tap's result message and also the audit event's
        // error_message.
        throw KavrelException("NSInternalInconsistencyException", "no scene");
      });
  EXPECT_EQ(tap()->message(), "no scene");
  EXPECT_EQ(events("webview_present").back()["error_message"], "no scene");

  KavrelWebViewHandler::setLandingPagePresenterForTesting(nullptr);
  // Once the testing presenter is cleared, the tap fails as unavailable; this test never showed a
  // window.
  EXPECT_EQ(tap()->message(), "landing page presenter unavailable");
}

TEST_F(WebViewRouteTest, EveryRouteIsBuiltIn) {
  struct Case {
    const char* type;
    bool hasHandler;
  } cases[] = {{"webview", true},      {"deeplink", true}, {"app_store", true},
               {"browser", true},      {"unknown", true},  {"wechat_mini_program", true},
               {"apk_download", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(KavrelInteractionHandlerFactory::createWithInteractionType(c.type) != nullptr, c.hasHandler)
        << c.type;
  }
  EXPECT_NE(std::dynamic_pointer_cast<KavrelWebViewHandler>(
                KavrelInteractionHandlerFactory::createWithInteractionType("webview")),
            nullptr);
}

}  // namespace

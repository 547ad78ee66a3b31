// The web view driven by the scripted loader: navigations without a network.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>

#include "Platform/Web/ScriptedWebPageLoader.h"
#include "Platform/Web/URLResolution.h"
#include "Platform/Web/WebView.h"
#include "Support/Platform/TestEnvironment.h"
#include "Tests/Platform/Web/RecordingDelegate.h"

namespace kavrel::platform::web {
namespace {

using testing::RecordingDelegate;
using Journal = std::vector<std::string>;
using Answer = ScriptedWebPageLoader::Answer;

// The landing URL that most tests load. The relative redirects below resolve against its scheme
// and host.
constexpr const char* kHome = "https://ad.kavrel.example/landing";

class WebViewTest : public ::testing::Test {
 protected:
  // Each test gets a new scripted loader, installed globally before the view is made, and a
  // recording delegate. The delegate journals each callback as one line of text, such as "policy
  // ...", "start #n", "finish #n" or "failProvisional #n code", and take() returns the journal and
  // clears it.
  void SetUp() override {
    loader_ = std::make_shared<ScriptedWebPageLoader>();
    setWebPageLoader(loader_);
    view_ = WebView::create({{0, 0}, {320, 50}});
    delegate_ = std::make_shared<RecordingDelegate>();
    view_->setNavigationDelegate(delegate_);
  }

  // Delegate callbacks and script messages are queued and delivered only when runUntilIdle drains
  // the queue.
  test::TestEnvironment env_;
  std::shared_ptr<ScriptedWebPageLoader> loader_;
  std::shared_ptr<WebView> view_;
  std::shared_ptr<RecordingDelegate> delegate_;
};

TEST_F(WebViewTest, IsAViewWithAScrollViewAndAConfigurationCopy) {
  WebViewConfiguration configuration;
  configuration.websiteDataStore = WebsiteDataStore::nonPersistentDataStore();
  configuration.userContentController->addUserScript(
      {"window.bridge = {};", UserScriptInjectionTime::AtDocumentStart, true});
  auto view = WebView::create({{0, 0}, {300, 250}}, configuration);
  EXPECT_STREQ(view->className(), "WebView");
  EXPECT_FALSE(view->configuration().websiteDataStore->isPersistent());
  // A default configuration uses the persistent default store, and defaultDataStore() returns the
  // same object on every call.
  EXPECT_TRUE(WebViewConfiguration().websiteDataStore->isPersistent());
  EXPECT_EQ(WebsiteDataStore::defaultDataStore(), WebsiteDataStore::defaultDataStore());
  // The copy shares the content controller, as the system's does.
  EXPECT_EQ(view->configuration().userContentController, configuration.userContentController);
  // The script added through the caller's controller is visible through the view's controller,
  // because both are the same object.
  EXPECT_EQ(view->configuration().userContentController->userScripts().size(), 1u);
  ASSERT_NE(view->scrollView(), nullptr);
  // The scroll view is a subview of the web view, and resizing the web view resizes the scroll
  // view to the same size.
  EXPECT_EQ(view->scrollView()->superview(), view);
  view->setFrame({{0, 0}, {320, 100}});
  EXPECT_EQ(view->scrollView()->frame().size, (ui::Size{320, 100}));
}

TEST_F(WebViewTest, AnUnansweredLoadWaitsAndStopLoadingCancelsIt) {
  view_->load(net::URLRequest(kHome));
  env_.runUntilIdle();
  // With no answer scripted, the delegate is asked and the navigation starts, but the loader keeps
  // the request pending. Meanwhile url() already reports the requested URL.
  EXPECT_EQ(delegate_->take(), (Journal{std::string("policy other ") + kHome, "start #1"}));
  EXPECT_EQ(loader_->pendingURLs(), Journal{kHome});
  EXPECT_EQ(view_->url(), kHome);

  // The loader sees the cancel at once. The delegate's failure report only comes when the queue
  // runs.
  view_->stopLoading();
  EXPECT_TRUE(delegate_->journal.empty());  // reported on a later turn, never inside the call
  EXPECT_EQ(loader_->cancelledURLs(), Journal{kHome});
  env_.runUntilIdle();
  // A navigation that had not received a response fails provisionally, so url() goes back to empty
  // because nothing was committed.
  EXPECT_EQ(delegate_->take(), Journal{"failProvisional #1 -999"});
  EXPECT_FALSE(view_->isLoading());
  EXPECT_EQ(view_->url(), std::nullopt);
  // An answer that comes after all is ignored.
  EXPECT_FALSE(loader_->answerPending(kHome, Answer::page()));
}

// A failure before any response ends as failProvisional and leaves no URL. A failure after the
// response began ends as fail and keeps the URL. A redirect asks the delegate again about the
// resolved URL but stays the same navigation #1.
TEST_F(WebViewTest, AnswersDriveFinishFailuresAndRedirects) {
  struct Case {
    const char* name;
    std::function<void()> script;
    Journal expected;
    std::optional<std::string> url;
  };
  const std::string home = kHome;
  const std::vector<Case> cases = {
      {"page", [&] { loader_->setAnswer(home, Answer::page("<title>T</title>")); },
       Journal{"policy other " + home, "start #1", "finish #1"}, home},
      {"not connected", [&] { loader_->setAnswer(home, Answer::failure(-1009)); },
       Journal{"policy other " + home, "start #1", "failProvisional #1 -1009"}, std::nullopt},
      {"broken off after the answer began",
       [&] {
         loader_->setAnswer(home,
                            Answer::failureAfterResponse({foundation::kURLErrorDomain, -1005, "lost", {}}));
       },
       Journal{"policy other " + home, "start #1", "fail #1 -1005"}, home},
      {"redirect to a relative path",
       [&] {
         loader_->setAnswer(home, Answer::redirect("/next?a=b", 307));
         loader_->setAnswer("https://ad.kavrel.example/next?a=b", Answer::page());
       },
       Journal{"policy other " + home, "start #1", "policy other https://ad.kavrel.example/next?a=b",
               "finish #1"},
       "https://ad.kavrel.example/next?a=b"},
  };
  // Each case gets a new loader and view, so navigation numbers restart at #1 and no scripted
  // answer carries over from an earlier case.
  for (const auto& c : cases) {
    auto loader = std::make_shared<ScriptedWebPageLoader>();
    // The case lambdas capture loader_ through the fixture, so reassigning it here sends each
    // script to this case's loader.
    loader_ = loader;
    setWebPageLoader(loader);
    auto view = WebView::create({});
    auto delegate = std::make_shared<RecordingDelegate>();
    view->setNavigationDelegate(delegate);
    // The answer is scripted before the load, so the loader replies as soon as the request
    // arrives.
    c.script();
    view->load(net::URLRequest(home));
    env_.runUntilIdle();
    EXPECT_EQ(delegate->take(), c.expected) << c.name;
    EXPECT_EQ(view->url(), c.url) << c.name;
    EXPECT_FALSE(view->isLoading()) << c.name;
  }
}

TEST_F(WebViewTest, ARedirectLoopEndsWithTooManyRedirects) {
  // The page redirects to itself, so the chain never ends on its own.
  loader_->setAnswer(kHome, Answer::redirect(kHome));
  view_->load(net::URLRequest(kHome));
  env_.runUntilIdle();
  const auto journal = delegate_->take();
  EXPECT_EQ(journal.back(), "failProvisional #1 -1007");
  // The first request and 20 followed hops.
  EXPECT_EQ(loader_->requestedURLs().size(), 21u);
  // The delegate is asked once for the first request and once for each followed hop, 21 times in
  // all.
  EXPECT_EQ(std::count_if(journal.begin(), journal.end(), [](auto& e) { return e.starts_with("policy"); }),
            21);
}

// A 303 turns the POST into a GET: the body is dropped and so is the Content-Type header. Only the
// first decision is reported as a form submission by the user. The redirect hop is reported as
// "other".
TEST_F(WebViewTest, APostRedirectedWith303ContinuesAsAGetWithoutBody) {
  loader_->setAnswer(kHome, Answer::redirect("/done", 303));
  loader_->setAnswer("https://ad.kavrel.example/done", Answer::page());
  NavigationAction submit;
  submit.request = net::URLRequest(kHome);
  submit.request.httpMethod = "POST";
  submit.request.body = {'a', '=', '1'};
  submit.request.setValue("application/x-www-form-urlencoded", "Content-Type");
  submit.navigationType = NavigationType::FormSubmitted;
  submit.userActivated = true;
  view_->simulateNavigationAction(submit);
  env_.runUntilIdle();
  EXPECT_EQ(delegate_->take(), (Journal{std::string("policy form ") + kHome + " user", "start #1",
                                        "policy other https://ad.kavrel.example/done", "finish #1"}));
  // requests() lists the requests the loader received, in order, with method, body and headers.
  const auto requests = loader_->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].httpMethod, "POST");
  EXPECT_EQ(requests[1].httpMethod, "GET");
  EXPECT_TRUE(requests[1].body.empty());
  EXPECT_EQ(requests[1].valueForHTTPHeaderField("Content-Type"), std::nullopt);
}

TEST_F(WebViewTest, LinkTapsAskTheDelegateAndOnlyMainFrameOnesNavigate) {
  loader_->setAnswer(kHome, Answer::page("<a href=x>"));
  loader_->setAnswer("https://ad.kavrel.example/x", Answer::page());
  view_->load(net::URLRequest(kHome));
  env_.runUntilIdle();
  // Discards the journal of the initial load, so only the link actions are checked.
  delegate_->take();

  std::vector<NavigationActionPolicy> decisions;
  auto note = [&](NavigationActionPolicy policy) { decisions.push_back(policy); };
  // The fields are the request, the navigation type, the target frame and whether the user
  // activated it. No frame is journaled as "new", FrameInfo{false} as "sub", and a default
  // FrameInfo is the main frame.
  NavigationAction newWindow{net::URLRequest("https://other.example/"), NavigationType::LinkActivated,
                             std::nullopt, true};
  NavigationAction subFrame{net::URLRequest("https://frame.example/"), NavigationType::Other,
                            FrameInfo{false}, false};
  NavigationAction custom{net::URLRequest("weixin://dl/x"), NavigationType::LinkActivated, FrameInfo{}, true};
  NavigationAction mainLink{net::URLRequest("https://ad.kavrel.example/x"), NavigationType::LinkActivated,
                            FrameInfo{}, true};
  // Cancels only the custom-scheme link. Every other action is allowed.
  delegate_->decide = [](const NavigationAction& action) {
    return action.request.url.starts_with("weixin:") ? NavigationActionPolicy::Cancel
                                                     : NavigationActionPolicy::Allow;
  };
  // Both actions are allowed, yet neither loads anything in this view: the loader only ever
  // receives kHome and /x.
  view_->simulateNavigationAction(newWindow, note);
  view_->simulateNavigationAction(subFrame, note);
  env_.runUntilIdle();
  view_->simulateNavigationAction(custom, note);
  env_.runUntilIdle();
  EXPECT_EQ(view_->url(), kHome);  // nothing of that moved the page
  view_->simulateNavigationAction(mainLink, note);
  env_.runUntilIdle();

  EXPECT_EQ(delegate_->take(),
            (Journal{"policy link https://other.example/ new user", "policy other https://frame.example/ sub",
                     "policy link weixin://dl/x user", "policy link https://ad.kavrel.example/x user",
                     "start #2", "finish #2"}));
  // note receives the delegate's decision for every action, including the allowed ones that did
  // not navigate.
  EXPECT_EQ(decisions, (std::vector<NavigationActionPolicy>{
                           NavigationActionPolicy::Allow, NavigationActionPolicy::Allow,
                           NavigationActionPolicy::Cancel, NavigationActionPolicy::Allow}));
  EXPECT_EQ(loader_->requestedURLs(), (Journal{kHome, "https://ad.kavrel.example/x"}));
  EXPECT_EQ(view_->url(), "https://ad.kavrel.example/x");
  // The link navigation added a back entry in front of kHome.
  EXPECT_TRUE(view_->canGoBack());
}

// A navigation allowed while another is under way ends the old one first; a cancelled one leaves it be.
TEST_F(WebViewTest, ANewNavigationReplacesTheOneUnderWayOnlyOnceAllowed) {
  const std::string second = "https://ad.kavrel.example/second";
  view_->load(net::URLRequest(kHome));
  env_.runUntilIdle();
  // Only blocked.example is cancelled, so the second load below is allowed.
  delegate_->decide = [&](const NavigationAction& action) {
    return action.request.url == "https://blocked.example/" ? NavigationActionPolicy::Cancel
                                                            : NavigationActionPolicy::Allow;
  };
  view_->simulateNavigationAction(
      {net::URLRequest("https://blocked.example/"), NavigationType::LinkActivated, FrameInfo{}, true});
  env_.runUntilIdle();
  // A cancelled action leaves the pending kHome load untouched.
  EXPECT_EQ(loader_->pendingURLs(), Journal{kHome});
  EXPECT_TRUE(loader_->cancelledURLs().empty());

  loader_->setAnswer(second, Answer::page());
  view_->load(net::URLRequest(second));
  env_.runUntilIdle();
  // The old navigation is ended with -999 only after the delegate allowed the new one, and before
  // the new one starts as #2.
  EXPECT_EQ(delegate_->take(), (Journal{std::string("policy other ") + kHome, "start #1",
                                        "policy link https://blocked.example/ user", "policy other " + second,
                                        "failProvisional #1 -999", "start #2", "finish #2"}));
  EXPECT_EQ(loader_->cancelledURLs(), Journal{kHome});
}

TEST_F(WebViewTest, DecisionHandlersAnswerLaterOnceAndCancelWhenDropped) {
  loader_->setAnswer(kHome, Answer::page());
  // With hold set, the delegate keeps each decision handler in held instead of answering. Until an
  // answer comes, the view counts as loading but no request has been sent.
  delegate_->hold = true;
  view_->load(net::URLRequest(kHome));
  env_.runUntilIdle();
  ASSERT_EQ(delegate_->held.size(), 1u);
  EXPECT_TRUE(view_->isLoading());
  EXPECT_TRUE(loader_->requestedURLs().empty());

  auto handler = delegate_->held[0];
  // Only the first answer counts, and later calls on the same handler do nothing.
  handler(NavigationActionPolicy::Allow);
  handler(NavigationActionPolicy::Cancel);  // ignored
  delegate_->held.clear();
  // Every copy of the handler is dropped only after it has answered, so no cancel follows.
  handler = nullptr;
  env_.runUntilIdle();
  EXPECT_EQ(delegate_->take(), (Journal{std::string("policy other ") + kHome, "start #1", "finish #1"}));

  // A delegate that drops the handler without answering cancels the navigation.
  view_->load(net::URLRequest("https://ad.kavrel.example/never"));
  env_.runUntilIdle();
  ASSERT_EQ(delegate_->held.size(), 1u);
  // This destroys the last copy of the unanswered handler, which cancels the navigation. It never
  // started, so nothing but the policy line is journaled, and url() stays on the previous page.
  delegate_->held.clear();
  env_.runUntilIdle();
  EXPECT_FALSE(view_->isLoading());
  EXPECT_EQ(delegate_->take(), Journal{"policy other https://ad.kavrel.example/never"});
  EXPECT_EQ(view_->url(), kHome);
}

TEST_F(WebViewTest, HTMLStringsLoadWithoutFetchingAndComeBackOnGoBack) {
  view_->loadHTMLString("<html><title>Inline</title><body>ad</body></html>");
  env_.runUntilIdle();
  // Without a base URL the page is reported as about:blank, and its title comes from the
  // document's <title>.
  EXPECT_EQ(delegate_->take(), (Journal{"policy other about:blank", "start #1", "finish #1"}));
  EXPECT_EQ(view_->url(), "about:blank");
  EXPECT_EQ(view_->title(), "Inline");

  // With a base URL, the base becomes the page's URL. The document has no <title>, so title() is
  // empty.
  view_->loadHTMLString("<p>second</p>", "https://ad.kavrel.example/base/");
  env_.runUntilIdle();
  EXPECT_EQ(delegate_->take(),
            (Journal{"policy other https://ad.kavrel.example/base/", "start #2", "finish #2"}));
  EXPECT_EQ(view_->url(), "https://ad.kavrel.example/base/");
  EXPECT_EQ(view_->title(), "");

  // Going back restores the earlier inline document from history, as navigation #3 of type
  // backForward. Nothing is fetched from the loader.
  view_->goBack();
  env_.runUntilIdle();
  EXPECT_EQ(delegate_->take(), (Journal{"policy backForward about:blank", "start #3", "finish #3"}));
  EXPECT_EQ(view_->title(), "Inline");
  EXPECT_EQ(view_->documentHTML(), "<html><title>Inline</title><body>ad</body></html>");
  EXPECT_TRUE(loader_->requestedURLs().empty());
}

TEST_F(WebViewTest, ADelegateMayDropTheWebViewInsideACallback) {
  loader_->setAnswer(kHome, Answer::page());
  std::weak_ptr<WebView> weak = view_;
  // Runs after the delegate records its terminal callback. Resetting view_ here drops the only
  // strong reference while the view is still delivering callbacks.
  delegate_->afterTerminal = [&](WebView&) { view_.reset(); };
  view_->load(net::URLRequest(kHome));
  env_.runUntilIdle();
  // The journal still ends with the finish, and the weak pointer shows that the view was
  // destroyed.
  EXPECT_EQ(delegate_->journal.back(), "finish #1");
  EXPECT_TRUE(weak.expired());
}

TEST_F(WebViewTest, DestroyingTheWebViewAbandonsItsLoadSilently) {
  view_->load(net::URLRequest(kHome));
  env_.runUntilIdle();
  delegate_->take();
  // Destroying the view cancels its pending load at the loader at once. No failure is reported
  // later, even once the queue runs.
  view_.reset();
  EXPECT_EQ(loader_->cancelledURLs(), Journal{kHome});
  env_.runUntilIdle();
  EXPECT_TRUE(delegate_->journal.empty());
}

// Records each message as "name:" followed by its body dumped as JSON, along with the web view
// that posted it.
class Collector : public ScriptMessageHandler {
 public:
  void userContentControllerDidReceiveScriptMessage(UserContentController&,
                                                    const ScriptMessage& message) override {
    received.push_back(message.name() + ":" + message.body().dump());
    views.push_back(message.webView());
  }
  std::vector<std::string> received;
  std::vector<std::shared_ptr<WebView>> views;
};

TEST_F(WebViewTest, ScriptMessagesReachTheHandlerRegisteredUnderTheirName) {
  auto controller = view_->configuration().userContentController;
  auto bridge = std::make_shared<Collector>();
  // The first handler registered under a name wins. A second handler for the same name is refused,
  // and so is a null handler.
  EXPECT_TRUE(controller->addScriptMessageHandler(bridge, "KavrelBridge"));
  EXPECT_FALSE(controller->addScriptMessageHandler(std::make_shared<Collector>(), "KavrelBridge"));
  EXPECT_FALSE(controller->addScriptMessageHandler(nullptr, "Other"));
  EXPECT_EQ(controller->scriptMessageHandlerForName("KavrelBridge"), bridge);

  // Posts are queued and delivered only when the queue runs. A message to an unregistered name is
  // dropped, and a string body is dumped with its quotes.
  view_->postScriptMessage("KavrelBridge", "close");
  view_->postScriptMessage("Unknown", "close");
  view_->postScriptMessage("KavrelBridge", nlohmann::json{{"action", "close"}, {"n", 1}});
  EXPECT_TRUE(bridge->received.empty());
  env_.runUntilIdle();
  EXPECT_EQ(bridge->received, (std::vector<std::string>{R"(KavrelBridge:"close")",
                                                        R"(KavrelBridge:{"action":"close","n":1})"}));
  EXPECT_EQ(bridge->views[0], view_);

  // Posted from another thread, delivered on the main queue; removed before delivery, dropped.
  std::thread([&] { view_->postScriptMessage("KavrelBridge", 7); }).join();
  env_.runUntilIdle();
  EXPECT_EQ(bridge->received.back(), "KavrelBridge:7");
  view_->postScriptMessage("KavrelBridge", "late");
  // The handler is removed after the post but before delivery, so the queued message is dropped
  // and the count stays at 3.
  controller->removeScriptMessageHandlerForName("KavrelBridge");
  env_.runUntilIdle();
  EXPECT_EQ(bridge->received.size(), 3u);
}

TEST(URLResolutionTest, ResolvesReferencesAsRFC3986) {
  const std::string base = "http://a/b/c/d;p?q";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/../y", "http://a/b/c/y"},
  };
  for (const auto& [reference, expected] : cases) {
    EXPECT_EQ(resolveURL(base, reference), expected) << reference;
  }
  // The port and the user info of the base are kept. A base without a path still gets "/" in front
  // of the reference.
  EXPECT_EQ(resolveURL("https://h:8443", "x"), "https://h:8443/x");
  EXPECT_EQ(resolveURL("https://u:p@h/a", "b"), "https://u:p@h/b");
  // A base that does not parse, or a reference with a space in it, gives no result. An absolute
  // reference is resolved even when the base is empty, and its dot segments are still removed.
  EXPECT_EQ(resolveURL("not a base", "x"), std::nullopt);
  EXPECT_EQ(resolveURL("https://h/", "bad ref"), std::nullopt);
  EXPECT_EQ(resolveURL("", "https://h/a/../b"), "https://h/b");
}

}  // namespace
}  // namespace kavrel::platform::web

// The web view with the Linux loader, against a peer on the loopback interface.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Web/WebView.h"
#include "Support/Platform/TestEnvironment.h"
#include "Tests/Platform/Web/LoopbackHTTPServer.h"
#include "Tests/Platform/Web/RecordingDelegate.h"

namespace kavrel::platform::web {
namespace {

using testing::LoopbackHTTPServer;
using testing::RecordingDelegate;
using Journal = std::vector<std::string>;

// server_ is declared before view_, so the server outlives the web view at teardown. Each test
// gets a fresh 320 by 480 view whose delegate journals every call.
class WebViewLoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_ = WebView::create({{0, 0}, {320, 480}});
    delegate_ = std::make_shared<RecordingDelegate>();
    view_->setNavigationDelegate(delegate_);
  }
  // Pumps the main queue until the delegate heard `count` ends of navigations in all.
  bool waitForTerminals(size_t count) {
    // terminals counts finishes and failures together, so callers pass the running total for the
    // test, for example 2 after its second load.
    return dispatch::MainQueue::shared().runUntil([&] { return delegate_->terminals >= count; });
  }

  test::TestEnvironment env_;
  LoopbackHTTPServer server_;
  std::shared_ptr<WebView> view_;
  std::shared_ptr<RecordingDelegate> delegate_;
};

// The title is whitespace-collapsed and entity-decoded: "\n  Ad &amp; Landing\n page " becomes "Ad
// & Landing page". url stays unset until the page commits.
TEST_F(WebViewLoopbackTest, APageLoadsCommitsAndFinishes) {
  server_.page("/a", "<html><head><title>\n  Ad &amp; Landing\n page </title></head><body>hi</body></html>");
  auto navigation = view_->load(net::URLRequest(server_.url("/a")));
  ASSERT_NE(navigation, nullptr);
  EXPECT_TRUE(view_->isLoading());
  EXPECT_EQ(view_->url(), std::nullopt);
  EXPECT_TRUE(delegate_->journal.empty());  // nothing is said inside `load`

  ASSERT_TRUE(waitForTerminals(1));
  EXPECT_EQ(delegate_->take(), (Journal{"policy other " + server_.url("/a"), "start #1", "finish #1"}));
  EXPECT_EQ(delegate_->actions[0].targetFrame, FrameInfo{true});
  EXPECT_FALSE(delegate_->actions[0].userActivated);
  EXPECT_FALSE(view_->isLoading());
  EXPECT_EQ(view_->url(), server_.url("/a"));
  EXPECT_EQ(view_->title(), "Ad & Landing page");
  EXPECT_FALSE(view_->canGoBack());
  EXPECT_EQ(server_.requests(), Journal{"GET /a"});
}

// Each hop is the web view's own navigation step: the delegate is asked about it (type "other") and
// relative Locations resolve against the hop before.
TEST_F(WebViewLoopbackTest, RedirectsAskTheDelegatePerHop) {
  // "r2?x=1" resolves against /r1 to "/r2?x=1", the exact key registered next. The second hop uses
  // an absolute Location and status 301.
  server_.redirect("/r1", "r2?x=1");
  server_.redirect("/r2?x=1", server_.url("/final"), 301);
  server_.page("/final", "<title>Final</title>");
  view_->load(net::URLRequest(server_.url("/r1")));
  ASSERT_TRUE(waitForTerminals(1));
  EXPECT_EQ(delegate_->take(), (Journal{"policy other " + server_.url("/r1"), "start #1",
                                        "policy other " + server_.url("/r2?x=1"),
                                        "policy other " + server_.url("/final"), "finish #1"}));
  EXPECT_EQ(view_->url(), server_.url("/final"));
  EXPECT_EQ(view_->title(), "Final");
  EXPECT_FALSE(view_->canGoBack());  // one navigation, one entry
  // Each hop is a separate request on its own connection.
  EXPECT_EQ(server_.requests(), (Journal{"GET /r1", "GET /r2?x=1", "GET /final"}));
}

// A hop the delegate cancels (an app-store link behind a tracking redirect, say) fails the navigation
// with NSURLErrorCancelled and is never fetched; the committed page stays.
TEST_F(WebViewLoopbackTest, ARedirectCancelledByPolicyFailsProvisionallyAsCancelled) {
  server_.page("/home", "<title>Home</title>");
  server_.redirect("/track", "itms-apps://apps.apple.com/app/id1");
  view_->load(net::URLRequest(server_.url("/home")));
  ASSERT_TRUE(waitForTerminals(1));
  delegate_->take();

  // Only the scheme prefix is tested, so /track itself is allowed and only its redirect target is
  // cancelled.
  delegate_->decide = [](const NavigationAction& action) {
    return action.request.url.starts_with("itms-apps:") ? NavigationActionPolicy::Cancel
                                                        : NavigationActionPolicy::Allow;
  };
  view_->load(net::URLRequest(server_.url("/track")));
  ASSERT_TRUE(waitForTerminals(2));
  EXPECT_EQ(delegate_->take(),
            (Journal{"policy other " + server_.url("/track"), "start #2",
                     "policy other itms-apps://apps.apple.com/app/id1", "failProvisional #2 -999"}));
  EXPECT_EQ(view_->url(), server_.url("/home"));
  EXPECT_EQ(view_->title(), "Home");
  EXPECT_EQ(server_.requests(), (Journal{"GET /home", "GET /track"}));
}

// A cancelled first decision yields no start and no terminal callback, so the test drains with
// runUntilIdle rather than waitForTerminals.
TEST_F(WebViewLoopbackTest, AFirstPolicyCancelFetchesAndReportsNothing) {
  server_.page("/a", "<title>A</title>");
  delegate_->decide = [](const NavigationAction&) { return NavigationActionPolicy::Cancel; };
  view_->load(net::URLRequest(server_.url("/a")));
  env_.runUntilIdle();
  EXPECT_EQ(delegate_->take(), Journal{"policy other " + server_.url("/a")});
  EXPECT_FALSE(view_->isLoading());
  EXPECT_TRUE(server_.requests().empty());
}

// As in WebKit, an HTTP error page is still a page: the navigation finishes.
TEST_F(WebViewLoopbackTest, AnErrorStatusStillFinishes) {
  server_.page("/oops", "<title>Server Error</title>", 500);
  // "/missing" is never registered, so when it is loaded later it gets the server's default 404
  // page.
  for (const std::string path : {"/missing", "/oops"}) {
    view_->load(net::URLRequest(server_.url(path)));
  }
  ASSERT_TRUE(waitForTerminals(1));
  // The second load superseded the first before it was put to the delegate: only one navigation ran.
  EXPECT_EQ(delegate_->take(), (Journal{"policy other " + server_.url("/oops"), "start #1", "finish #1"}));
  EXPECT_EQ(view_->title(), "Server Error");

  // The default 404 still finishes as a page, commits, titles the view "Not Found" and adds a back
  // entry.
  view_->load(net::URLRequest(server_.url("/missing")));
  ASSERT_TRUE(waitForTerminals(2));
  EXPECT_EQ(delegate_->journal.back(), "finish #2");
  EXPECT_EQ(view_->url(), server_.url("/missing"));
  EXPECT_EQ(view_->title(), "Not Found");
  EXPECT_TRUE(view_->canGoBack());
}

TEST_F(WebViewLoopbackTest, ARefusedConnectionFailsProvisionally) {
  // The port was bound and released without listening, so the failure happens at connection and
  // nothing commits.
  const std::string url = "http://127.0.0.1:" + std::to_string(testing::closedLoopbackPort()) + "/x";
  view_->load(net::URLRequest(url));
  ASSERT_TRUE(waitForTerminals(1));
  EXPECT_EQ(delegate_->take(),
            (Journal{"policy other " + url, "start #1",
                     "failProvisional #1 " + std::to_string(foundation::kURLErrorCannotConnectToHost)}));
  EXPECT_EQ(view_->url(), std::nullopt);
  EXPECT_FALSE(view_->isLoading());
  EXPECT_FALSE(view_->canGoBack());
}

TEST_F(WebViewLoopbackTest, UnsupportedSchemesFailProvisionallyOnceAllowed) {
  // Without decide the delegate allows everything, so the custom scheme gets a started navigation
  // before the loader fails it.
  view_->load(net::URLRequest("myapp://open/item"));
  ASSERT_TRUE(waitForTerminals(1));
  EXPECT_EQ(delegate_->take(),
            (Journal{"policy other myapp://open/item", "start #1",
                     "failProvisional #1 " + std::to_string(foundation::kURLErrorUnsupportedURL)}));
}

// goBack requests /a from the server again, and the delegate sees it typed backForward. At the
// first entry goBack returns nullptr.
TEST_F(WebViewLoopbackTest, GoBackRefetchesThePreviousPageAsABackForwardNavigation) {
  server_.page("/a", "<title>A</title>");
  server_.page("/b", "<title>B</title>");
  view_->load(net::URLRequest(server_.url("/a")));
  ASSERT_TRUE(waitForTerminals(1));
  view_->load(net::URLRequest(server_.url("/b")));
  ASSERT_TRUE(waitForTerminals(2));
  ASSERT_TRUE(view_->canGoBack());
  delegate_->take();

  ASSERT_NE(view_->goBack(), nullptr);
  ASSERT_TRUE(waitForTerminals(3));
  EXPECT_EQ(delegate_->take(), (Journal{"policy backForward " + server_.url("/a"), "start #3", "finish #3"}));
  EXPECT_EQ(view_->url(), server_.url("/a"));
  EXPECT_EQ(view_->title(), "A");
  EXPECT_FALSE(view_->canGoBack());
  EXPECT_EQ(view_->goBack(), nullptr);
  EXPECT_EQ(server_.requests(), (Journal{"GET /a", "GET /b", "GET /a"}));

  // A new page after going back drops the forward entry.
  view_->load(net::URLRequest(server_.url("/b")));
  // Loading /b from /a replaces the old forward entry, so history is /a, /b, and going back lands
  // on /a with nothing behind it.
  ASSERT_TRUE(waitForTerminals(4));
  view_->goBack();
  ASSERT_TRUE(waitForTerminals(5));
  EXPECT_EQ(view_->url(), server_.url("/a"));
  EXPECT_FALSE(view_->canGoBack());
}

}  // namespace
}  // namespace kavrel::platform::web

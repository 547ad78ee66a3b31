/*
 * Tests how the banner controller picks, wires and swaps its renderer: a template engine for image
 * creatives, a code-built view with text fallbacks, or a web view for HTML material. Every test
 * works on a BannerHarness made by fresh(), which also installs a scripted page loader that
 * answers the three page URLs the tests use, so web views load without a network. Table-driven
 * tests call fresh() once per case so each case starts from its own harness. The navigate helper
 * hands a synthetic navigation action to the web view and runs the environment until idle, then
 * returns the policy decision. A last suite calls the controller's static URL helpers directly.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Ads/SplashBanner/BannerTestSupport.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TestSupport.h"
#include "Platform/Web/ScriptedWebPageLoader.h"
#include "Platform/Web/WebPageLoader.h"
#include "Platform/Web/WebView.h"
#include "Sources/Template/KavrelTemplateEngine.h"

namespace ui = kavrel::platform::ui;
namespace web = kavrel::platform::web;
using namespace kavrel::test::banner;

namespace {

// The https page used as HTML material; fresh() answers it with an empty page, and only https
// material gets the bridge.
constexpr const char* kPage = "https://page.kavrel.example/banner.html";

class BannerRenderingTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh(); }
  // The harness goes first, then the global loader is cleared so the next test does not find this
  // test's scripted answers installed.
  void TearDown() override {
    h.reset();
    web::setWebPageLoader(nullptr);
  }
  // A new harness (the old one gone first: one test environment at a time) whose web views use `pages`.
  void fresh() {
    // Without this reset the assignment below would construct the new harness while the old one is
    // still alive.
    h.reset();
    h = std::make_unique<BannerHarness>();
    // A new loader per harness. The answer for other.html exists so that the same-host navigation
    // case in the policy test has a page to go to.
    pages = std::make_shared<web::ScriptedWebPageLoader>();
    pages->setAnswer(kPage, web::ScriptedWebPageLoader::Answer::page("<html></html>"));
    pages->setAnswer("http://page.kavrel.example/banner.html",
                     web::ScriptedWebPageLoader::Answer::page("<html></html>"));
    pages->setAnswer("https://page.kavrel.example/other.html",
                     web::ScriptedWebPageLoader::Answer::page("<html></html>"));
    web::setWebPageLoader(pages);
  }

  std::string label(const char* identifier) {
    auto view = ui::findViewByAccessibilityIdentifier<ui::Label>(h->ad->bannerView(), identifier);
    return view ? view->text() : "<none>";
  }
  // Puts `url` to the web view as a page action and returns the decision.
  std::optional<web::NavigationActionPolicy> navigate(const std::string& url, web::NavigationType type,
                                                      bool userActivated, bool mainFrame = true) {
    // Stays empty if the web view never answers, so the caller's comparison fails instead of
    // reading a missing value.
    std::optional<web::NavigationActionPolicy> decision;
    web::NavigationAction action;
    action.request = kavrel::platform::net::URLRequest(url);
    action.navigationType = type;
    action.userActivated = userActivated;
    action.targetFrame = web::FrameInfo{mainFrame};
    h->controller->htmlWebViewForTesting()->simulateNavigationAction(
        action, [&](web::NavigationActionPolicy p) { decision = p; });
    // The decision may arrive on a later turn, so the environment runs until idle before the
    // captured value is read; the by-reference capture stays valid because this happens before
    // return.
    h->env.runUntilIdle();
    return decision;
  }

  std::shared_ptr<web::ScriptedWebPageLoader> pages;
  std::unique_ptr<BannerHarness> h;
};

// Creative type 1 with no template number gets the default template id; the engine's root view is
// the rendered view and sits directly inside the banner view.
TEST_F(BannerRenderingTest, ImageAdWithoutTemplateNumberRendersTheBannerTemplate) {
  h->showWith(adSpec([&](AdSpec& s) { s.creativeType = 1; }));
  auto engine = h->controller->templateEngineForTesting();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->fullTemplateId(), "banner_portrait_50010");
  EXPECT_EQ(h->controller->renderedViewForTesting(), engine->rootView());
  EXPECT_EQ(engine->rootView()->superview(), h->ad->bannerView());
  // The template reports its own taps.
  EXPECT_EQ(h->controller->tapRecognizerForTesting(), nullptr);
}

// Whitespace-only title and description count as blank: the title falls back to "Ad", the
// description to the source, and the call-to-action to the fixed default text. With no fields set,
// no description label is built at all.
TEST_F(BannerRenderingTest, CodeBuiltViewFallsBackForBlankTexts) {
  struct Case {
    const char* name;
    AdSpec spec;
    std::string title, description, cta;
  };
  const Case cases[] = {
      {"all given", adSpec([&](AdSpec& s) {
         s.title = "T";
         s.description = "D";
         s.source = "S";
         s.cta = "Go";
       }),
       "T", "D", "Go"},
      {"blank", adSpec([&](AdSpec& s) {
         s.title = " \n";
         s.description = "  ";
         s.source = "Src";
       }),
       "Ad", "Src", "立即安装"},
      {"nothing", {}, "Ad", "<none>", "立即安装"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case loads into a new harness, so labels left by the previous case cannot be found.
    fresh();
    h->loadWith(c.spec);
    ASSERT_NE(ui::findViewByAccessibilityIdentifier(h->ad->bannerView(), "kavrel_banner_rendered_view"),
              nullptr);
    EXPECT_EQ(label("kavrel_banner_title"), c.title);
    EXPECT_EQ(label("kavrel_banner_description"), c.description);
    EXPECT_EQ(label("kavrel_banner_cta"), c.cta);
    EXPECT_EQ(label("kavrel_banner_ad_label"), "AD");
    EXPECT_NE(h->controller->tapRecognizerForTesting(), nullptr);
  }
}

// The HTML rules as a table: https gets a web view with the bridge handler, one user script and a
// persistent store. http or a snippet gets a web view without a bridge and with a non-persistent
// store. A URL that is not http(s), or that has no host, rejects the material even when a snippet
// is present. A whitespace snippet alone gives no web view.
TEST_F(BannerRenderingTest, HtmlMaterialDecidesWebViewBridgeAndStore) {
  struct Case {
    const char* name;
    std::optional<std::string> url, snippet;
    bool webView, bridge, persistent;
  };
  const Case cases[] = {
      {"https", kPage, std::nullopt, true, true, true},
      {"http", "http://page.kavrel.example/banner.html", std::nullopt, true, false, false},
      {"snippet", std::nullopt, "<p>hi</p>", true, false, false},
      {"ftp wins over snippet", "ftp://page.kavrel.example/x", "<p>hi</p>", false, false, false},
      {"no host", "https:///x", "<p>hi</p>", false, false, false},
      {"empty", std::nullopt, "  ", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    h->loadWith(adSpec([&](AdSpec& s) {
      s.creativeType = 5;
      s.htmlUrl = c.url;
      s.htmlSnippet = c.snippet;
    }));
    auto webView = h->controller->htmlWebViewForTesting();
    ASSERT_EQ(webView != nullptr, c.webView);
    if (!webView) {
      // Still loaded, with an empty container (the first load's render result is not a failure).
      EXPECT_EQ(h->log, Log{"loaded"});
      continue;
    }
    EXPECT_EQ(webView->accessibilityIdentifier(), "kavrel_banner_html_webview");
    const auto& config = webView->configuration();
    EXPECT_EQ(config.userContentController->scriptMessageHandlerForName("KavrelBridge") != nullptr, c.bridge);
    // The single user script comes with the bridge; without the bridge there are none.
    EXPECT_EQ(config.userContentController->userScripts().size(), c.bridge ? 1u : 0u);
    EXPECT_EQ(config.websiteDataStore->isPersistent(), c.persistent);
    // Unlike the template, an HTML web view does not report taps, so a recognizer is always
    // installed for it.
    EXPECT_NE(h->controller->tapRecognizerForTesting(), nullptr);
  }
}

// A close is honoured only when it comes from the main frame, on the bridge handler, with the body
// "close". A subframe close, another body and another handler name all do nothing. The honoured
// close destroys the ad and detaches the delegate and the handler.
TEST_F(BannerRenderingTest, BridgeCloseOnlyFromTheMainFrameOfAnHttpsPage) {
  h->showWith(adSpec([&](AdSpec& s) {
    s.creativeType = 5;
    s.htmlUrl = std::string(kPage);
  }));
  auto webView = h->controller->htmlWebViewForTesting();
  // FrameInfo{false} marks a subframe; the calls without a frame argument arrive as main-frame
  // messages, as the later successful close shows.
  webView->postScriptMessage("KavrelBridge", "close", web::FrameInfo{false});
  webView->postScriptMessage("KavrelBridge", "resize");
  webView->postScriptMessage("Other", "close");
  EXPECT_EQ(h->take(), Log{});
  EXPECT_TRUE(h->ad->isShowing());
  webView->postScriptMessage("KavrelBridge", "close");
  EXPECT_EQ(h->take(), Log{"destroyed"});
  EXPECT_EQ(h->controller->state(), KavrelBannerAdControllerStateDestroyed);
  // Torn down: no delegate, no handler.
  EXPECT_EQ(webView->navigationDelegate(), nullptr);
  EXPECT_EQ(webView->configuration().userContentController->scriptMessageHandlerForName("KavrelBridge"),
            nullptr);

  // Over http there is no bridge: the same call does nothing.
  fresh();
  // The same close over http meets no handler and leaves the ad showing.
  h->showWith(adSpec([&](AdSpec& s) {
    s.creativeType = 5;
    s.htmlUrl = std::string("http://page.kavrel.example/banner.html");
  }));
  h->controller->htmlWebViewForTesting()->postScriptMessage("KavrelBridge", "close");
  EXPECT_EQ(h->take(), Log{});
  EXPECT_TRUE(h->ad->isShowing());
}

// Same host as the page is allowed and is no click. A script navigation to the click host is
// cancelled without a click. A foreign host or a non-http scheme is cancelled. A subframe may go
// anywhere. A user link to the click host is cancelled but counts as a click, and the host match
// ignores case.
TEST_F(BannerRenderingTest, NavigationPolicyKeepsThePageHomeAndOnlyUserNavigationsClick) {
  h->showWith(adSpec([&](AdSpec& s) {
    s.creativeType = 5;
    s.htmlUrl = std::string(kPage);
  }));
  using T = web::NavigationType;
  using P = web::NavigationActionPolicy;
  struct Case {
    const char* name;
    std::string url;
    T type;
    bool user;
    bool mainFrame;
    P expected;
    bool click;
  };
  const Case cases[] = {
      {"own host", "https://page.kavrel.example/other.html", T::LinkActivated, true, true, P::Allow, false},
      {"script to click host", "https://click.kavrel.example/c", T::Other, false, true, P::Cancel, false},
      {"elsewhere", "https://evil.example/x", T::LinkActivated, true, true, P::Cancel, false},
      {"not http", "tel:123", T::LinkActivated, true, true, P::Cancel, false},
      {"iframe anywhere", "https://evil.example/frame", T::Other, false, false, P::Allow, false},
      {"user link to click host", "https://CLICK.kavrel.example/x", T::LinkActivated, true, true, P::Cancel,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h->env.advanceBy(2000);  // past the click cooldown
    EXPECT_EQ(navigate(c.url, c.type, c.user, c.mainFrame), std::optional<P>(c.expected));
    EXPECT_EQ(h->take(), c.click ? Log{"clicked"} : Log{});
  }
}

// An inline snippet has no page host, so even the https page URL is cancelled; only the user link
// to the click host is reported, as a single click.
TEST_F(BannerRenderingTest, InlineSnippetMayOnlyGoToTheClickHost) {
  h->showWith(adSpec([&](AdSpec& s) {
    s.creativeType = 5;
    s.htmlSnippet = std::string("<a href='https://click.kavrel.example/c'>x</a>");
  }));
  ASSERT_NE(h->controller->htmlWebViewForTesting()->url(), std::nullopt);  // the inline page loaded
  EXPECT_EQ(navigate("https://page.kavrel.example/banner.html", web::NavigationType::LinkActivated, true),
            web::NavigationActionPolicy::Cancel);
  EXPECT_EQ(navigate("https://click.kavrel.example/c", web::NavigationType::LinkActivated, true),
            web::NavigationActionPolicy::Cancel);
  EXPECT_EQ(h->take(), Log{"clicked"});
}

// A refresh must reuse the banner container while replacing the renderer inside it, and it must
// fully detach the renderer it replaces.
TEST_F(BannerRenderingTest, RefreshSwapsRenderersInTheSameContainer) {
  h->showWith(adSpec([&](AdSpec& s) {
    s.creativeType = 5;
    s.htmlUrl = std::string(kPage);
  }));
  auto container = h->ad->bannerView();
  auto webView = h->controller->htmlWebViewForTesting();

  // HTML -> image: the web view is torn down and the template takes its place without a recognizer.
  h->env.advanceBy(15000);
  // The refresh request is the latest one the loader saw; answering it with an image ad replaces
  // the web view.
  h->loader.requests.back().success({makeBannerAd(adSpec([&](AdSpec& s) {
    s.adId = "ad-2";
    s.creativeType = 1;
  }))});
  EXPECT_EQ(h->take(), Log{"refreshed"});
  EXPECT_EQ(h->controller->htmlWebViewForTesting(), nullptr);
  EXPECT_EQ(webView->superview(), nullptr);
  EXPECT_EQ(webView->navigationDelegate(), nullptr);
  EXPECT_EQ(webView->configuration().userContentController->scriptMessageHandlerForName("KavrelBridge"),
            nullptr);
  auto engine = h->controller->templateEngineForTesting();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->rootView()->superview(), container);
  EXPECT_EQ(h->controller->tapRecognizerForTesting(), nullptr);

  // Image -> HTML (15 s after the image's exposure): the engine is destroyed and the recognizer comes back.
  h->env.advanceBy(17000);
  // The log gets the image ad's exposure ("show") before the refresh, and the old engine reports
  // itself destroyed.
  h->loader.requests.back().success({makeBannerAd(adSpec([&](AdSpec& s) {
    s.adId = "ad-3";
    s.creativeType = 5;
    s.htmlUrl = std::string(kPage);
  }))});
  EXPECT_EQ(h->take(), (Log{"show", "refreshed"}));
  EXPECT_TRUE(engine->isDestroyed());
  EXPECT_EQ(h->controller->templateEngineForTesting(), nullptr);
  EXPECT_NE(h->controller->tapRecognizerForTesting(), nullptr);
  EXPECT_EQ(h->controller->htmlWebViewForTesting()->superview(), container);
  EXPECT_EQ(h->ad->bannerView(), container);
}

// An ftp page cannot be shown, so the refresh fails with the test's expected code. The ad id, the
// load id, the rendered view and the tracking engine all stay those of the first ad.
TEST_F(BannerRenderingTest, RefreshThatCannotRenderKeepsTheOldAdAndItsIds) {
  h->showWith();
  const auto loadId = h->controller->loadId();
  auto content = h->controller->renderedViewForTesting();
  h->env.advanceBy(15000);
  h->loader.requests.back().success({makeBannerAd(adSpec([&](AdSpec& s) {
    s.adId = "ad-2";
    s.creativeType = 5;
    s.htmlUrl = std::string("ftp://page.kavrel.example/x");  // HTML that may not be shown
  }))});
  EXPECT_EQ(h->take(), Log{"refreshFailed:30101"});
  EXPECT_EQ(h->adId(), "ad-1");
  EXPECT_EQ(h->controller->loadId(), loadId);
  EXPECT_EQ(h->controller->renderedViewForTesting(), content);
  EXPECT_NE(h->controller->trackEngineForTesting(), nullptr);
}

// networkHostForURLString trims spaces, lowercases the host and drops the port; for ftp or empty
// input it gives nothing. resolveHTMLNavigationActionForURLString gives 2 for a subdomain of the
// page host and 1 for the click host.
TEST(BannerPolicyTest, NetworkHostsAndResolution) {
  using C = KavrelBannerAdController;
  EXPECT_EQ(C::networkHostForURLString(" HTTPS://Page.Example:8443/x "), "page.example");
  EXPECT_EQ(C::networkHostForURLString("ftp://page.example/x"), std::nullopt);
  EXPECT_EQ(C::networkHostForURLString(""), std::nullopt);
  EXPECT_TRUE(C::shouldEnableHTMLBridgeForURLString("https://page.example/"));
  EXPECT_FALSE(C::shouldEnableHTMLBridgeForURLString("http://page.example/"));
  // Same host for page and click: a page navigation, not a click.
  EXPECT_EQ(C::resolveHTMLNavigationActionForURLString("https://a.example/2", "a.example", "a.example"), 0);
  EXPECT_EQ(C::resolveHTMLNavigationActionForURLString("https://sub.a.example/", "a.example", "b.example"),
            2);
  EXPECT_EQ(C::resolveHTMLNavigationActionForURLString("https://b.example/", "a.example", "b.example"), 1);
}

}  // namespace

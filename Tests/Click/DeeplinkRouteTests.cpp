/*
 * Drives the deeplink route through its fallback chain: universal link, then deep link, then the
 * click URL's landing page, then the fallback's page, using the fixture's scripted system opener
 * and scripted page loader. Each tap builds a deeplink context, hands it to a new handler together
 * with the fixture's outcome recorder, and advances test time far enough for every scripted
 * answer, page load and dismissal. The route always returns pending, so each test judges it by the
 * single recorded outcome, the URLs the system opened and the pages requested. A key window must
 * be shown first, since the routes present from its root view controller.
 */
#include <gtest/gtest.h>

#include <map>

#include "Sources/Click/KavrelClickManager.h"
#include "Sources/Click/KavrelDeeplinkHandler.h"
#include "Tests/Click/ClickRouteFixture.h"

namespace {

namespace web = kavrel::platform::web;
using Page = web::ScriptedWebPageLoader::Answer;
using Answer = kavrel::platform::services::ScriptedURLOpener::Answer;
using Strings = std::vector<std::string>;
using OptString = std::optional<std::string>;

// Only https and itms-apps URLs here skip the can-open check; kAppLink is always checked first.
constexpr const char* kUniversal = "https://ul.example/item/1";
constexpr const char* kAppLink = "myapp://item/1";
constexpr const char* kWebDeepLink = "https://deep.example/item/1";
constexpr const char* kClickUrl = "https://landing.example/offer";
constexpr const char* kFallback = "https://landing.example/fallback";
constexpr const char* kStore = "itms-apps://apps.apple.com/app/id42";

class DeeplinkRouteTest : public kavrel::test::ClickRouteTest {
 protected:
  std::shared_ptr<const KavrelClickResult> tap(OptString universal, OptString deepLink, OptString clickUrl,
                                               OptString fallback) {
    auto context = click()
                       ->withInteractionType("deeplink")
                       ->withUniversalLink(universal)
                       ->withDeeplinkUrl(deepLink)
                       ->withClickUrl(clickUrl)
                       ->withFallbackUrl(fallback)
                       ->build();
    // A new handler per tap, so no state carries over from an earlier tap.
    auto result = KavrelDeeplinkHandler::create()->handleClickContext(context, outcome_);
    // Long enough for every system answer, page load and self-dismissal of the walk.
    env_.advanceBy(10 * kavrel::platform::ui::ViewController::kTransitionDurationMs);
    return result;
  }
  // The URLs the system was asked to open, with "(ul)" after universal-link-only opens.
  Strings opens() {
    // Counts only real opens, not can-open checks, so the expectations list what the system
    // actually launched.
    Strings out;
    for (const auto& call : system_->calls()) {
      if (call.kind == kavrel::platform::services::ScriptedURLOpener::Call::Kind::Open)
        out.push_back(call.url + (call.universalLinksOnly ? " (ul)" : ""));
    }
    return out;
  }
};

TEST_F(DeeplinkRouteTest, EachTargetIsTriedInTurnUntilOneWorks) {
  struct Case {
    const char* name;
    OptString universal, deepLink, clickUrl, fallback;
    // An empty host means one answer for the whole scheme (see the loop below).
    std::map<std::pair<std::string, std::string>, Answer> system;  // (scheme, host) -> answer
    std::map<std::string, Page> pages;
    Strings expectedOpens;
    Strings expectedPages;  // requested by the landing pages, in order
    std::string expectedOutcome;
  } cases[] = {
      {"universal link claimed by an app",
       kUniversal,
       kAppLink,
       kClickUrl,
       kFallback,
       {{{"https", "ul.example"}, Answer::Opens}, {{"myapp", ""}, Answer::Opens}},
       {},
       {std::string(kUniversal) + " (ul)"},
       {},
       "success"},
      {"universal link refused, app installed",
       kUniversal,
       kAppLink,
       kClickUrl,
       kFallback,
       {{{"https", "ul.example"}, Answer::OpensNotAsUniversalLink}, {{"myapp", ""}, Answer::Opens}},
       {},
       {std::string(kUniversal) + " (ul)", kAppLink},
       {},
       "success"},
      {"app not installed: the click URL's page decides",
       std::nullopt,
       kAppLink,
       kClickUrl,
       kFallback,
       {},
       {{kClickUrl, Page::page()}},
       {},
       {kClickUrl},
       "success"},
      {"app claims the scheme but does not open",
       std::nullopt,
       kAppLink,
       kClickUrl,
       kFallback,
       {{{"myapp", ""}, Answer::FailsToOpen}},
       {{kClickUrl, Page::page()}},
       {kAppLink},
       {kClickUrl},
       "success"},
      {"app not installed, the click URL redirects to the store, which opens",
       std::nullopt,
       kAppLink,
       kClickUrl,
       kFallback,
       {{{"itms-apps", ""}, Answer::Opens}},
       {{kClickUrl, Page::redirect(kStore)}, {kFallback, Page::page()}},
       {kStore},
       {kClickUrl},
       "success"},
      {"app not installed, the click URL redirects to the store, which does not open: the fallback's page",
       std::nullopt,
       kAppLink,
       kClickUrl,
       kFallback,
       {{{"itms-apps", ""}, Answer::FailsToOpen}},
       {{kClickUrl, Page::redirect(kStore)}, {kFallback, Page::page()}},
       {kStore},
       {kClickUrl, kFallback},
       "success"},
      {"web deep link: its page, then the click URL's, then the fallback's",
       std::nullopt,
       kWebDeepLink,
       kClickUrl,
       kFallback,
       {},
       {{kWebDeepLink, Page::failure(-1009)}, {kClickUrl, Page::failure(-1001)}, {kFallback, Page::page()}},
       {},
       {kWebDeepLink, kClickUrl, kFallback},
       "success"},
      {"a universal link that is no web URL is skipped",
       kAppLink,
       std::nullopt,
       kClickUrl,
       std::nullopt,
       {{{"myapp", ""}, Answer::Opens}},
       {{kClickUrl, Page::page()}},
       {},
       {kClickUrl},
       "success"},
      {"every page fails",
       kUniversal,
       kAppLink,
       kClickUrl,
       kFallback,
       {},
       {{kClickUrl, Page::failure(-1009)}, {kFallback, Page::failure(-1009)}},
       {std::string(kUniversal) + " (ul)"},
       {kClickUrl, kFallback},
       "failure all deeplink targets exhausted"},
      {"a fallback that is no web URL is skipped",
       std::nullopt,
       std::nullopt,
       kClickUrl,
       "myapp://fallback",
       {},
       {{kClickUrl, Page::failure(-1009)}},
       {},
       {kClickUrl},
       "failure all deeplink targets exhausted"},
  };
  // Each case states its expected opens and pages in order, so the list also fixes the order of
  // the chain; for example, when the click URL redirects to a store that opens, the fallback's
  // scripted page is never requested.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh stage per case.
    if (window_) window_->setHidden(true);
    // New scripted opener, page loader and recorder per case, so calls, requested URLs and
    // outcomes from earlier cases do not add up; they must be installed again because the
    // constructor installed the old ones.
    system_ = std::make_shared<kavrel::platform::services::ScriptedURLOpener>();
    pages_ = std::make_shared<web::ScriptedWebPageLoader>();
    outcome_ = std::make_shared<kavrel::test::OutcomeRecorder>();
    kavrel::platform::services::setURLOpener(system_);
    web::setWebPageLoader(pages_);
    showWindow();
    // An empty host selects the scheme-wide answer, otherwise the answer holds for that host only.
    for (const auto& [key, answer] : c.system) {
      if (key.second.empty()) {
        system_->setAnswer(key.first, answer);
      } else {
        system_->setAnswer(key.first, key.second, answer);
      }
    }
    for (const auto& [url, page] : c.pages) pages_->setAnswer(url, page);

    // Whatever happens, the call itself returns pending, and exactly one outcome is recorded after
    // time advances.
    EXPECT_TRUE(tap(c.universal, c.deepLink, c.clickUrl, c.fallback)->isPending());
    EXPECT_EQ(outcome_->outcomes, Strings{c.expectedOutcome});
    EXPECT_EQ(opens(), c.expectedOpens);
    EXPECT_EQ(pages_->requestedURLs(), c.expectedPages);
  }
}

TEST_F(DeeplinkRouteTest, WithNothingToTryTheManagerReportsTheFailureAndTheFlowStaysSilent) {
  showWindow();
  // Keeps only the messages, so the test can check what the manager forwarded.
  struct Recorder : KavrelClickOutcomeCallback {
    void onClickHandledWithContext(const std::shared_ptr<const KavrelClickContext>&,
                                   const std::shared_ptr<const KavrelClickResult>& result) override {
      messages.push_back(result->message().value_or(""));
    }
    Strings messages;
  };
  auto recorder = std::make_shared<Recorder>();
  auto context = click()->withInteractionType("deeplink")->withDeeplinkUrl("myapp://gone")->build();
  // The click manager is given a context whose only target is a custom-scheme deep link with no
  // answer scripted for it.
  auto result = KavrelClickManager::create()->handleClickWithResult(context, nullptr, recorder);
  env_.runUntilIdle();
  // The manager returns the exhausted failure and also passes that same message to its callback,
  // exactly once.
  EXPECT_EQ(result->message(), "all deeplink targets exhausted");
  EXPECT_EQ(recorder->messages, Strings{"all deeplink targets exhausted"});
  // A null context fails at once with its own message.
  EXPECT_EQ(KavrelDeeplinkHandler::create()->handleClickContext(nullptr, outcome_)->message(),
            "clickContext is null");
}

TEST_F(DeeplinkRouteTest, AttemptsAreAuditedUnderTheirFields) {
  showWindow();
  // The app link is refused at the can-open step, so the chain moves on to the click URL.
  system_->setAnswer("myapp", Answer::Refuses);
  pages_->setAnswer(kClickUrl, Page::page());
  tap(kUniversal, kAppLink, kClickUrl, std::nullopt);
  EXPECT_EQ(outcome_->outcomes, Strings{"success"});
  Strings fields;
  for (const auto& event : events("target_open")) fields.push_back(event["click_source"]);
  // The universal link and the deep link are each audited as an open attempt under their own
  // field; the click URL is loaded as a page, audited once as a page load rather than as an open
  // attempt.
  EXPECT_EQ(fields, (Strings{"universal_link", "deep_link_url"}));
  EXPECT_EQ(events("webview_page_loaded").size(), 1u);
}

}  // namespace

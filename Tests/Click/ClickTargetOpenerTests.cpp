/*
 * Exercises the click-target opener, its URL policy and the browser route built on it, using a
 * scripted system URL opener that records every can-open and open call. The fixture installs that
 * opener and a capturing log handler in its constructor, so each test sets answers per scheme or
 * per scheme and host, calls an entry point, and then checks three things: the recorded calls, the
 * audit events parsed from "KavrelSdk.Audit" log lines, and the result returned or passed to a
 * completion. Anything delivered later is only visible after env_.runUntilIdle(), which runs the
 * queued work.
 */
#include <KavrelAdSDK/KavrelLogger.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Services/URLOpener.h"
#include "Sources/Click/KavrelBrowserHandler.h"
#include "Sources/Click/KavrelClickContext.h"
#include "Sources/Click/KavrelClickResult.h"
#include "Sources/Click/KavrelClickTargetOpener.h"
#include "Sources/Click/KavrelUrlPolicy.h"
#include "Sources/Core/Errors/KavrelException.h"
#include "Support/Platform/TestEnvironment.h"

namespace {

namespace dispatch = kavrel::platform::dispatch;
namespace services = kavrel::platform::services;
using json = nlohmann::json;
using Answer = services::ScriptedURLOpener::Answer;
using Call = services::ScriptedURLOpener::Call;
using Opener = KavrelClickTargetOpener;
using Result = Opener::Result;
using OptString = std::optional<std::string>;

// One captured logger output, kept whole so tests can filter audit lines by tag and match other
// lines by exact tag and message.
struct LogLine {
  int64_t level;
  std::string tag;
  std::string message;
};

class ClickTargetOpenerTest : public ::testing::Test {
 protected:
  ClickTargetOpenerTest() {
    // Installed before any opener call, so every can-open and open in the test lands in system_'s
    // call list instead of reaching the real platform.
    services::setURLOpener(system_);
    KavrelLogger::setDebugMode(true);
    // The handler can be called from a thread other than the test's, as in the main-thread test,
    // so each append to lines_ holds mutex_.
    KavrelLogger::setOutputHandler([this](int64_t level, const std::string& tag, const std::string& message) {
      std::lock_guard lock(mutex_);
      lines_.push_back({level, tag, message});
    });
    // This context supplies the slot_id, ad_id and ad_type that audit events carry; tests that
    // pass no context only check fields that do not depend on it.
    context_ =
        KavrelClickContext::builder()->withAdId("ad-1")->withSlotId("slot-1")->withAdType("banner")->build();
  }

  // The audit events written so far, in order.
  std::vector<json> events() {
    std::lock_guard lock(mutex_);
    std::vector<json> out;
    for (const auto& line : lines_) {
      // Only audit lines are parsed as JSON; lines under other tags are plain text such as "Opened
      // click_url: ..." and would not parse.
      if (line.tag == "KavrelSdk.Audit") out.push_back(json::parse(line.message));
    }
    return out;
  }
  std::vector<std::string> eventNames() {
    std::vector<std::string> names;
    // Each audit event is expected to carry event_name; the conversion to std::string throws if it
    // is missing or not a string.
    for (const auto& event : events()) names.push_back(event["event_name"]);
    return names;
  }
  // Requires an exact match of both tag and message, so expected messages must include the
  // redacted form of the URL as it is logged.
  bool logged(const std::string& tag, const std::string& message) {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_) {
      if (line.tag == tag && line.message == message) return true;
    }
    return false;
  }
  // Reduces the recorded calls to their kinds, so a test can assert the order of the can-open
  // check and the open without comparing URLs.
  std::vector<Call::Kind> callKinds() {
    std::vector<Call::Kind> kinds;
    for (const auto& call : system_->calls()) kinds.push_back(call.kind);
    return kinds;
  }
  // A completion that records what it receives.
  Opener::Completion into(std::vector<Result>& results) {
    // The lambda holds a reference to the caller's vector, so that vector must outlive every
    // pending completion; each test declares it before opening and runs the queue in the same
    // scope.
    return [&results](const Result& result) { results.push_back(result); };
  }

  kavrel::test::TestEnvironment env_;
  std::shared_ptr<services::ScriptedURLOpener> system_ = std::make_shared<services::ScriptedURLOpener>();
  std::shared_ptr<const KavrelClickContext> context_;
  // Guards lines_, which both the log handler and the readers below touch.
  std::mutex mutex_;
  std::vector<LogLine> lines_;
};

TEST_F(ClickTargetOpenerTest, UrlPolicyAndTargetNormalisation) {
  struct Case {
    OptString text;
    OptString web;     // normalizeHttpOrHttpsURL
    OptString https;   // normalizeHttpsURL
    OptString target;  // normalizeTargetURLString
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {" \n\t", std::nullopt, std::nullopt, std::nullopt},
      {"  https://ad.example/a?b=1 \n", "https://ad.example/a?b=1", "https://ad.example/a?b=1",
       "https://ad.example/a?b=1"},
      {"HTTP://Ad.Example/x", "HTTP://Ad.Example/x", std::nullopt, "HTTP://Ad.Example/x"},
      {"https:///path-without-host", std::nullopt, std::nullopt, std::nullopt},
      {"just some text", std::nullopt, std::nullopt, std::nullopt},
      {"ad.example/landing", std::nullopt, std::nullopt, std::nullopt},
      {" myapp://item/7 ", std::nullopt, std::nullopt, "myapp://item/7"},
      {"itms-apps://apps.example/app/id1", std::nullopt, std::nullopt, "itms-apps://apps.example/app/id1"},
      {"mailto:someone@example.com", std::nullopt, std::nullopt, "mailto:someone@example.com"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("<absent>"));
    EXPECT_EQ(KavrelUrlPolicy::normalizeHttpOrHttpsURL(c.text), c.web);
    // Each predicate must agree with its normalizer: true exactly when the normalizer yields a
    // value.
    EXPECT_EQ(KavrelUrlPolicy::isHttpOrHttpsURL(c.text), c.web.has_value());
    EXPECT_EQ(KavrelUrlPolicy::normalizeHttpsURL(c.text), c.https);
    EXPECT_EQ(KavrelUrlPolicy::isHttpsURL(c.text), c.https.has_value());
    EXPECT_EQ(Opener::normalizeTargetURLString(c.text), c.target);
  }

  // Web and App Store schemes skip the can-open preflight regardless of case; "itms-appss" and a
  // string with no scheme still need it, so the scheme is compared whole rather than by prefix.
  for (const char* url : {"http://a", "HTTPS://a", "itms://a", "ITMS-APPS://a", "itmss://a"}) {
    EXPECT_FALSE(Opener::requiresCanOpenURLPreflight(url)) << url;
  }
  for (const char* url : {"myapp://a", "itms-appss://a", "weixin://x", "no scheme"}) {
    EXPECT_TRUE(Opener::requiresCanOpenURLPreflight(url)) << url;
  }
}

TEST_F(ClickTargetOpenerTest, OpensTheTrimmedWebURLAndDescribesTheAttempt) {
  // One answer for the whole scheme, regardless of host.
  system_->setAnswer("https", Answer::Opens);
  auto result =
      Opener::openURLString("  https://ad.example/landing?id=1\n", "BrowserHandler", "click_url", context_);
  EXPECT_TRUE(result->isSuccess());
  ASSERT_EQ(system_->calls().size(), 1u);  // no can-open check for the web
  EXPECT_EQ(system_->calls()[0].kind, Call::Kind::Open);
  EXPECT_EQ(system_->calls()[0].url, "https://ad.example/landing?id=1");
  // A plain open does not ask for universal links only.
  EXPECT_FALSE(system_->calls()[0].universalLinksOnly);

  auto audit = events();
  // Exactly two events: an attempt before the system is asked, then a result whose phase marks
  // that the system took the request.
  ASSERT_EQ(audit.size(), 2u);
  EXPECT_EQ(audit[0]["event_name"], "target_open");
  EXPECT_EQ(audit[0]["phase"], "attempt");
  EXPECT_EQ(audit[0]["route"], "BrowserHandler");
  EXPECT_EQ(audit[0]["click_source"], "click_url");  // the field name replaces the context's source
  // The logged target keeps scheme and host, and the rest becomes "<redacted>".
  EXPECT_EQ(audit[0]["target_url"], "https://ad.example/<redacted>");
  EXPECT_EQ(audit[0]["slot_id"], "slot-1");
  EXPECT_EQ(audit[0]["ad_id"], "ad-1");
  EXPECT_EQ(audit[1]["event_name"], "target_open_result");
  EXPECT_EQ(audit[1]["phase"], "system_acceptance");
  EXPECT_EQ(audit[1]["success"], true);
  // The synchronous entry settles at once, so the result event is not pending.
  EXPECT_EQ(audit[1]["pending"], false);
  EXPECT_EQ(audit[1]["error_message"], "");
  EXPECT_EQ(audit[1]["ad_type"], "banner");

  // The "Opened" line only appears after the queue runs, so the system's own answer arrives later
  // than the success returned above.
  env_.runUntilIdle();
  EXPECT_TRUE(logged("KavrelSdk.BrowserHandler", "Opened click_url: https://ad.example/<redacted>"));
}

TEST_F(ClickTargetOpenerTest, ValidationFailuresOpenNothing) {
  struct Case {
    OptString url;
    std::string field;
    const char* message;
  } cases[] = {
      {std::nullopt, "click_url", "click_url is empty or unsupported"},
      {"   ", "fallback_url", "fallback_url is empty or unsupported"},
      {"https:///no-host", "click_url", "click_url is empty or unsupported"},
      {"landing page without scheme", "", "target_url is empty or unsupported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.value_or("<absent>"));
    // Cleared per case so that events() sees only this case's two validation events.
    lines_.clear();
    std::vector<Result> completed;
    // Each bad URL is opened twice: through the synchronous entry with a tag, and through the
    // completion entry with no tag. Both return the same failure immediately.
    for (const auto& result : {Opener::openURLString(c.url, "Tag", c.field, context_),
                               Opener::openURLString(c.url, "", c.field, context_, into(completed))}) {
      EXPECT_TRUE(result->isFailure());
      EXPECT_EQ(result->message(), c.message);
    }
    auto audit = events();
    // One event per call, both under the validation phase.
    ASSERT_EQ(audit.size(), 2u);
    for (const auto& event : audit) {
      EXPECT_EQ(event["event_name"], "target_open_result");  // no "target_open" for a refused target
      EXPECT_EQ(event["phase"], "validation");
      EXPECT_EQ(event["success"], false);
      EXPECT_EQ(event["error_message"], c.message);
    }
    EXPECT_EQ(audit[0]["route"], "Tag");
    EXPECT_EQ(audit[1]["route"],
              c.field.empty() ? "target_url" : c.field);  // no tag: the field names the route
    env_.runUntilIdle();
    // A validation failure is delivered only as the return value; the completion is never called,
    // even after the queue drains.
    EXPECT_TRUE(completed.empty());
  }
  // None of the refused targets reaches the system.
  EXPECT_TRUE(system_->calls().empty());
}

TEST_F(ClickTargetOpenerTest, OtherSchemesAreCheckedBeforeTheyAreOpened) {
  // Refuses answers the can-open check, so the open never happens.
  system_->setAnswer("myapp", Answer::Refuses);
  system_->setAnswer("goodapp", Answer::Opens);

  auto refused = Opener::openURLString("myapp://item/7", "DeeplinkHandler", "deep_link_url", context_);
  // The message is the field name followed by " no handler".
  EXPECT_EQ(refused->message(), "deep_link_url no handler");
  EXPECT_EQ(callKinds(), (std::vector<Call::Kind>{Call::Kind::CanOpen}));
  EXPECT_TRUE(logged("KavrelSdk.DeeplinkHandler", "No handler for deep_link_url: myapp://item/<redacted>"));
  // The refusal is audited as a result event that failed, not as a validation one.
  EXPECT_EQ(events().back()["phase"], "result");
  EXPECT_EQ(events().back()["success"], false);

  // Cleared so that the next expectation counts only the calls of the following open.
  system_->clearCalls();
  EXPECT_TRUE(
      Opener::openURLString("goodapp://item/7", "DeeplinkHandler", "deep_link_url", context_)->isSuccess());
  // An installed scheme passes the check and is then opened: can-open first, open second.
  EXPECT_EQ(callKinds(), (std::vector<Call::Kind>{Call::Kind::CanOpen, Call::Kind::Open}));

  // App Store URLs go straight to the system, whatever it would have said.
  system_->clearCalls();
  // Set only to show that it is never consulted: App Store URLs skip the preflight and are opened
  // directly, here with no context at all.
  system_->setAnswer("itms-apps", Answer::Refuses);
  EXPECT_TRUE(Opener::openURLString("itms-apps://apps.example/app/id1", "AppStoreHandler", "app_store_url")
                  ->isSuccess());
  EXPECT_EQ(callKinds(), (std::vector<Call::Kind>{Call::Kind::Open}));
}

TEST_F(ClickTargetOpenerTest, SynchronousOpenIsSettledWhenTheSystemTakesTheRequest) {
  // The scripted system accepts the request but then fails the open; the synchronous entry has
  // already returned success, and the failure appears only as a later log line.
  system_->setAnswer("https", Answer::FailsToOpen);
  EXPECT_TRUE(
      Opener::openURLString("https://ad.example/x", "BrowserHandler", "click_url", context_)->isSuccess());
  env_.runUntilIdle();
  EXPECT_TRUE(logged("KavrelSdk.BrowserHandler", "Open click_url failed: https://ad.example/<redacted>"));
}

TEST_F(ClickTargetOpenerTest, CompletionEntryReportsTheSystemOutcomeLater) {
  // Answers per host, so the two opens below get different outcomes from the same scheme.
  system_->setAnswer("https", "good.example", Answer::Opens);
  system_->setAnswer("https", "bad.example", Answer::FailsToOpen);
  std::vector<Result> good, bad;
  EXPECT_TRUE(
      Opener::openURLString("https://good.example/x", "DeeplinkHandler", "click_url", context_, into(good))
          ->isPending());
  EXPECT_TRUE(
      Opener::openURLString("https://bad.example/x", "DeeplinkHandler", "click_url", context_, into(bad))
          ->isPending());
  EXPECT_TRUE(good.empty() && bad.empty());  // never inside the call
  env_.runUntilIdle();
  ASSERT_EQ(good.size(), 1u);
  EXPECT_TRUE(good[0]->isSuccess());
  ASSERT_EQ(bad.size(), 1u);
  // The late failure message is the field name followed by " open failed".
  EXPECT_EQ(bad[0]->message(), "click_url open failed");
  // The outcome reaches the completion only: no result event for a system open.
  EXPECT_EQ(eventNames(), (std::vector<std::string>{"target_open", "target_open"}));
}

TEST_F(ClickTargetOpenerTest, UniversalLinkEntryOpensWebURLsAsUniversalLinksOnly) {
  std::vector<Result> results;
  // The universal-link entry accepts only web URLs; with an empty field it reports under
  // "universal_link", and nothing is sent to the system.
  auto refused =
      Opener::openUniversalLinkURLString("myapp://x", "DeeplinkHandler", "", context_, into(results));
  EXPECT_EQ(refused->message(), "universal_link is empty or unsupported");
  EXPECT_TRUE(system_->calls().empty());

  system_->setAnswer("https", "claimed.example", Answer::Opens);
  // An open that succeeds only outside universal-link mode counts as a failure for this entry.
  system_->setAnswer("https", "browser.example", Answer::OpensNotAsUniversalLink);
  EXPECT_TRUE(Opener::openUniversalLinkURLString("https://claimed.example/p", "DeeplinkHandler", "", context_,
                                                 into(results))
                  ->isPending());
  EXPECT_TRUE(Opener::openUniversalLinkURLString("https://browser.example/p", "DeeplinkHandler", "", context_,
                                                 into(results))
                  ->isPending());
  env_.runUntilIdle();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_TRUE(results[0]->isSuccess());
  EXPECT_EQ(results[1]->message(), "universal_link open failed");
  // Every open made by this entry asks for universal links only.
  for (const auto& call : system_->calls()) EXPECT_TRUE(call.universalLinksOnly);
}

TEST_F(ClickTargetOpenerTest, HooksReplaceTheSystemOpener) {
  // After the reset no opener is registered, so calls fail even though system_ is still installed.
  Opener::resetForTesting();
  std::vector<Result> completed;
  EXPECT_EQ(Opener::openURLString("https://a.example", "T", "click_url")->message(),
            "click_url opener unavailable");
  // An empty field name is reported as "target_url", and the refusal is audited under the
  // validation phase.
  EXPECT_EQ(Opener::openURLString("https://a.example", "T", "", nullptr, into(completed))->message(),
            "target_url opener unavailable");
  EXPECT_EQ(events().back()["phase"], "validation");

  std::vector<std::string> seen;
  Result answer;
  // The registered hook receives the trimmed URL, the tag as given (empty stays empty) and the
  // field, and whatever it returns becomes the result.
  Opener::registerOpener([&](const std::string& url, const std::string& tag, const std::string& field) {
    seen.push_back(url + "|" + tag + "|" + field);
    return answer;
  });
  // Synchronous entry.
  answer = nullptr;
  // A null answer from the hook becomes a failure named after the field.
  EXPECT_EQ(Opener::openURLString(" https://a.example ", "", "click_url")->message(),
            "click_url opener returned nil");
  answer = KavrelClickResult::success();
  EXPECT_TRUE(Opener::openURLString("https://a.example", "T", "click_url")->isSuccess());
  EXPECT_EQ(seen,
            (std::vector<std::string>{"https://a.example||click_url", "https://a.example|T|click_url"}));

  // Completion entry: a failure comes back at once, anything else on the next turn.
  answer = KavrelClickResult::failureWithMessage("hook refused");
  // Through the completion entry, a failing hook answer is returned at once and the completion is
  // not used.
  EXPECT_EQ(Opener::openURLString("myapp://x", "T", "deep_link_url", nullptr, into(completed))->message(),
            "hook refused");
  answer = KavrelClickResult::success();
  // A successful hook answer is reported as pending, and the completion receives it only when the
  // queue runs.
  EXPECT_TRUE(
      Opener::openURLString("myapp://x", "T", "deep_link_url", nullptr, into(completed))->isPending());
  EXPECT_TRUE(completed.empty());
  env_.runUntilIdle();
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_TRUE(completed[0]->isSuccess());
  // The settled hook answer is audited as system acceptance, the same phase as a system open.
  EXPECT_EQ(events().back()["phase"], "system_acceptance");

  // An asynchronous hook wins and reports when it likes.
  Opener::Completion held;
  // An asynchronous hook takes precedence over the synchronous one registered above; it keeps the
  // completion so the test decides when to answer.
  Opener::registerAsyncOpenerForTesting([&](const std::string&, const std::string&, const std::string&,
                                            Opener::Completion completion) { held = std::move(completion); });
  completed.clear();
  EXPECT_TRUE(
      Opener::openURLString("https://a.example", "T", "click_url", nullptr, into(completed))->isPending());
  ASSERT_TRUE(held);
  // Until the hook answers, only the attempt has been audited.
  EXPECT_EQ(eventNames().back(), "target_open");
  // Invoking the held completion delivers straight to the caller's completion, without waiting for
  // the queue, and writes a result event carrying the hook's message.
  held(KavrelClickResult::failureWithMessage("late"));
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0]->message(), "late");
  auto last = events().back();
  EXPECT_EQ(last["event_name"], "target_open_result");
  EXPECT_EQ(last["phase"], "result");
  EXPECT_EQ(last["error_message"], "late");
  // With hooks registered, the scripted system is never asked.
  EXPECT_TRUE(system_->calls().empty());
}

TEST_F(ClickTargetOpenerTest, AnExceptionWhileOpeningIsAFailure) {
  struct Case {
    const char* name;
    std::function<void()> raise;
    const char* message;
  } cases[] = {
      {"reason", [] { throw KavrelException("OpenException", "hook broke"); }, "hook broke"},
      {"name only", [] { throw KavrelException("OpenException", ""); }, "OpenException"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto raise = c.raise;
    // The hook always throws before it can return, so the opener's own exception handling decides
    // the result.
    Opener::registerOpener([raise](const std::string&, const std::string&, const std::string&) -> Result {
      raise();
      return nullptr;
    });
    std::vector<Result> completed;
    for (const auto& result :
         {Opener::openURLString("https://a.example", "T", "click_url", context_),
          Opener::openURLString("https://a.example", "T", "click_url", context_, into(completed))}) {
      // Both entries return the failure synchronously: the exception's reason when it has one,
      // otherwise its name, as the "name only" case shows.
      EXPECT_EQ(result->message(), c.message);
    }
    auto last = events().back();
    EXPECT_EQ(last["phase"], "result");
    EXPECT_EQ(last["success"], false);
    EXPECT_EQ(last["error_message"], c.message);
    env_.runUntilIdle();
    // The failure is returned, never passed to the completion.
    EXPECT_TRUE(completed.empty());
  }
}

TEST_F(ClickTargetOpenerTest, OpensOnTheMainThreadWhenCalledFromAnother) {
  system_->setAnswer("goodapp", Answer::Opens);
  std::atomic<bool> done{false};
  Result result;
  // The synchronous entry is called from a worker thread, which the opener handles by moving work
  // to the main thread.
  std::thread caller([&] {
    // The can-open check hops to the main thread and waits for it.
    result = Opener::openURLString("goodapp://item", "DeeplinkHandler", "deep_link_url");
    done = true;
  });
  // The test thread acts as the main thread and runs its queue until the caller finishes; without
  // that the caller's can-open step would wait on a queue nobody runs. The 10'000 is the limit
  // passed to runUntil.
  EXPECT_TRUE(dispatch::MainQueue::shared().runUntil([&] { return done.load(); }, 10'000));
  caller.join();
  EXPECT_TRUE(result->isSuccess());
  env_.runUntilIdle();  // the open itself was queued to the main thread
  EXPECT_EQ(callKinds(), (std::vector<Call::Kind>{Call::Kind::CanOpen, Call::Kind::Open}));
}

// --- the browser route ---

TEST_F(ClickTargetOpenerTest, BrowserRouteOpensOnlyAWebClickURL) {
  // Builds a context that carries nothing but the click URL.
  auto withClickUrl = [](OptString url) {
    return KavrelClickContext::builder()->withClickUrl(std::move(url))->build();
  };
  auto browser = KavrelBrowserHandler::create();
  const std::shared_ptr<KavrelClickOutcomeCallback> noOutcome;
  // Missing, empty, custom-scheme and ftp URLs all fail validation before anything reaches the
  // system.
  for (const OptString& url :
       {OptString(), OptString(""), OptString("myapp://x"), OptString("ftp://files/x")}) {
    EXPECT_EQ(browser->handleClickContext(withClickUrl(url), noOutcome)->message(),
              "clickUrl is empty or unsupported");
  }
  // A null context with a null outcome callback gets the same clickUrl message, while the overload
  // given a URL reports the null context instead.
  EXPECT_EQ(browser->handleClickContext(nullptr, noOutcome)->message(), "clickUrl is empty or unsupported");
  EXPECT_EQ(browser->handleClickContext(nullptr, OptString("https://a.example"))->message(),
            "clickContext is null");
  EXPECT_TRUE(system_->calls().empty());

  system_->setAnswer("https", Answer::Opens);
  // The click URL is trimmed before it is opened, and the attempt is audited under the
  // "BrowserHandler" route.
  EXPECT_TRUE(browser->handleClickContext(withClickUrl(" https://ad.example/l \n"), noOutcome)->isSuccess());
  EXPECT_EQ(system_->calls().at(0).url, "https://ad.example/l");
  EXPECT_EQ(events().front()["route"], "BrowserHandler");

  // The browser route goes through the shared opener, so resetting it makes the route report an
  // unavailable opener for click_url.
  Opener::resetForTesting();
  EXPECT_EQ(browser->handleClickContext(withClickUrl("https://ad.example/l"), noOutcome)->message(),
            "click_url opener unavailable");
}

}  // namespace

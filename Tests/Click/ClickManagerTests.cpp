/*
 * Drives KavrelClickManager through fake routes and recording callbacks that all append to one
 * Journal, so each test can check the order of effects. For a non-null context the click callback
 * is announced first, then the route made by KavrelInteractionHandlerFactory for the context's
 * type runs, then the outcome callback hears the settled result. A pending route result leaves the
 * outcome to the callback the route kept. The tests also pin how thrown exceptions become
 * failures, the per-ad cooldown held by KavrelClickDeduplicator, and how the factory prefers
 * registered creators over built-in routes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Dispatch/MainQueue.h"
#include "Sources/Click/KavrelBrowserHandler.h"
#include "Sources/Click/KavrelClickContext.h"
#include "Sources/Click/KavrelClickDeduplicator.h"
#include "Sources/Click/KavrelClickManager.h"
#include "Sources/Click/KavrelClickResult.h"
#include "Sources/Click/KavrelInteractionHandler.h"
#include "Sources/Click/KavrelInteractionHandlerFactory.h"
#include "Sources/Core/Errors/KavrelException.h"
#include "Support/Platform/TestEnvironment.h"

namespace {

using Result = std::shared_ptr<const KavrelClickResult>;
using Context = std::shared_ptr<const KavrelClickContext>;
using Outcome = std::shared_ptr<KavrelClickOutcomeCallback>;

// The journal every fake below writes to, in call order.
using Journal = std::vector<std::string>;

// A route whose result comes from the test's behaviour; it logs "route" before running it, so the
// journal shows the route ran even when the behaviour throws or returns null.
class FakeRoute final : public KavrelInteractionHandler {
 public:
  using Behaviour = std::function<Result(const Context&, const Outcome&)>;
  FakeRoute(Journal& journal, Behaviour behaviour) : journal_(journal), behaviour_(std::move(behaviour)) {}
  Result handleClickContext(const Context& context, const Outcome& outcome) override {
    journal_.push_back("route");
    return behaviour_(context, outcome);
  }

 private:
  // Held by reference, so the journal must outlive the route.
  Journal& journal_;
  Behaviour behaviour_;
};

class RecordingClickCallback final : public KavrelClickCallback {
 public:
  explicit RecordingClickCallback(Journal& journal) : journal_(journal) {}
  void onAdClicked(const Context& context) override {
    // A missing ad id logs as an empty name.
    journal_.push_back("clicked " + context->adId().value_or(""));
  }

 private:
  Journal& journal_;
};

class RecordingOutcome final : public KavrelClickOutcomeCallback {
 public:
  explicit RecordingOutcome(Journal& journal) : journal_(journal) {}
  void onClickHandledWithContext(const Context&, const Result& result) override {
    // Failures log their message, or ? when there is none.
    journal_.push_back(result->isSuccess() ? "outcome success"
                                           : "outcome " + result->message().value_or("?"));
    results.push_back(result);
    // The entry and the result are recorded before throwing, so the test still sees the success
    // the manager delivered.
    if (throwOnSuccess && result->isSuccess()) throw KavrelException("OutcomeException", "adapter broke");
  }
  std::vector<Result> results;
  bool throwOnSuccess = false;

 private:
  Journal& journal_;
};

class ClickManagerTest : public ::testing::Test {
 protected:
  ClickManagerTest() {
    clicked_ = std::make_shared<RecordingClickCallback>(journal_);
    outcome_ = std::make_shared<RecordingOutcome>(journal_);
    manager_ = KavrelClickManager::create();
    // Every test starts with a browser route that succeeds; a test replaces it by registering
    // another creator for the same type.
    routeAnswers(KavrelClickResult::success());
  }

  void routeAnswers(Result result, const std::string& type = "browser") {
    routeDoes([result](const Context&, const Outcome&) { return result; }, type);
  }
  void routeDoes(FakeRoute::Behaviour behaviour, const std::string& type = "browser") {
    // The creator captures this, so each route it makes writes to this fixture's journal; a later
    // registration for the same type replaces the earlier creator.
    KavrelInteractionHandlerFactory::registerCreator(
        [this, behaviour] { return std::make_shared<FakeRoute>(journal_, behaviour); }, type);
  }

  static Context click(std::optional<std::string> adId, const std::string& type = "browser") {
    return KavrelClickContext::builder()->withAdId(std::move(adId))->withInteractionType(type)->build();
  }
  Result handle(const Context& context) {
    return manager_->handleClickWithResult(context, clicked_, outcome_);
  }

  kavrel::test::TestEnvironment env_;
  Journal journal_;
  std::shared_ptr<RecordingClickCallback> clicked_;
  std::shared_ptr<RecordingOutcome> outcome_;
  std::shared_ptr<KavrelClickManager> manager_;
};

TEST_F(ClickManagerTest, AnnouncesBeforeTheRouteThenDeliversTheSettledOutcome) {
  auto result = handle(click("ad-1"));
  EXPECT_TRUE(result->isSuccess());
  // The click is announced before the route runs, and the settled success reaches the outcome
  // once, as the same object the caller gets back.
  EXPECT_EQ(journal_, (Journal{"clicked ad-1", "route", "outcome success"}));
  ASSERT_EQ(outcome_->results.size(), 1u);
  EXPECT_EQ(outcome_->results[0], result);
}

TEST_F(ClickManagerTest, PendingRouteReportsLaterThroughTheOutcomeItKept) {
  Outcome kept;
  Context keptContext;
  routeDoes(
      [&](const Context& context, const Outcome& outcome) {
        kept = outcome;
        keptContext = context;
        return KavrelClickResult::pending();
      },
      "deeplink");

  // The route keeps the outcome and context and returns pending, so handle returns before any
  // outcome is logged.
  auto result = handle(click("ad-1", "deeplink"));
  EXPECT_TRUE(result->isPending());
  EXPECT_EQ(journal_, (Journal{"clicked ad-1", "route"}));

  ASSERT_NE(kept, nullptr);
  // Calling the kept outcome later reaches the fixture's outcome_, which logs success exactly
  // once.
  kept->onClickHandledWithContext(keptContext, KavrelClickResult::success());
  EXPECT_EQ(journal_.back(), "outcome success");
  EXPECT_EQ(outcome_->results.size(), 1u);
}

TEST_F(ClickManagerTest, FailuresWithoutARoute) {
  // A null context fails before anything is announced, so neither callback runs.
  EXPECT_EQ(manager_->handleClickWithResult(nullptr, clicked_, outcome_)->message(), "clickContext is null");
  EXPECT_TRUE(journal_.empty());

  // No route is built in for apk_download; a route that answers null counts the same.
  auto result = handle(click("ad-1", "apk_download"));
  EXPECT_EQ(result->message(), "interaction handler returned null");
  EXPECT_EQ(journal_, (Journal{"clicked ad-1", "outcome interaction handler returned null"}));

  journal_.clear();
  routeAnswers(nullptr, "webview");
  // A route that returns null produces the same failure message.
  EXPECT_EQ(handle(click("ad-2", "webview"))->message(), "interaction handler returned null");
  EXPECT_EQ(journal_, (Journal{"clicked ad-2", "route", "outcome interaction handler returned null"}));
}

TEST_F(ClickManagerTest, ARouteThatThrowsIsAFailureThatStaysInside) {
  struct Case {
    const char* name;
    std::function<void()> raise;
    const char* message;
  } cases[] = {
      {"reason", [] { throw KavrelException("RouteException", "route broke"); }, "route broke"},
      {"name only", [] { throw KavrelException("RouteException", ""); }, "RouteException"},
      {"std::exception", [] { throw std::runtime_error("bad state"); }, "bad state"},
      {"anything", [] { throw 42; }, "NSException"},
  };
  // Message traces: a reason is used when present, an empty reason falls back to the exception's
  // name, a std::exception gives what(), and any other thrown value gives "NSException".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    journal_.clear();
    outcome_->results.clear();
    // destroy() clears the cooldown memory, so ad-1 can be clicked again in each case.
    manager_->destroy();
    auto raise = c.raise;
    routeDoes([raise](const Context&, const Outcome&) -> Result {
      raise();
      return KavrelClickResult::success();
    });
    Result result;
    // The route's exception never reaches the caller; the failure is both returned and delivered
    // once to the outcome.
    EXPECT_NO_THROW(result = handle(click("ad-1")));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isFailure());
    EXPECT_EQ(result->message(), c.message);
    ASSERT_EQ(outcome_->results.size(), 1u);
    EXPECT_EQ(outcome_->results[0], result);
  }
}

TEST_F(ClickManagerTest, AnOutcomeThatThrowsOnSuccessHearsTheFailureNext) {
  outcome_->throwOnSuccess = true;
  Result result;
  // When the outcome throws on success, the manager catches it, calls the outcome again with a
  // failure carrying the exception's reason, and returns that failure.
  EXPECT_NO_THROW(result = handle(click("ad-1")));
  EXPECT_EQ(result->message(), "adapter broke");
  EXPECT_EQ(journal_, (Journal{"clicked ad-1", "route", "outcome success", "outcome adapter broke"}));
}

TEST_F(ClickManagerTest, AClickCallbackThatThrowsStopsTheClickAndReachesTheCaller) {
  class Throwing final : public KavrelClickCallback {
   public:
    void onAdClicked(const Context&) override { throw std::runtime_error("format broke"); }
  };
  // An exception from the click callback propagates to the caller, and the route and the outcome
  // never run.
  EXPECT_THROW(manager_->handleClickWithResult(click("ad-1"), std::make_shared<Throwing>(), outcome_),
               std::runtime_error);
  EXPECT_TRUE(journal_.empty());
}

TEST_F(ClickManagerTest, CooldownRunsOnTheMonotonicClock) {
  auto* clock = env_.clock();
  // A click counts as accepted when its result is not a failure.
  auto accepted = [&](const char* adId) { return !handle(click(adId))->isFailure(); };

  EXPECT_TRUE(accepted("ad-1"));
  clock->advance(600);
  journal_.clear();
  auto refused = handle(click("ad-1"));
  // The cooldown here is 1000 ms: ad-1 is refused at 600 and at 999, and accepted again at 1000.
  EXPECT_EQ(refused->message(), "click rejected by cooldown");
  EXPECT_TRUE(journal_.empty());  // neither callback, no route
  EXPECT_TRUE(accepted("ad-2"));  // another ad is not held back
  clock->advance(399);            // 999 ms after the first click
  EXPECT_FALSE(accepted("ad-1"));
  clock->advance(1);  // 1000 ms: the refused click at 600 did not move the window
  EXPECT_TRUE(accepted("ad-1"));

  // The user sets the device time back a day: the next click after the cooldown still goes through.
  clock->setNowMs(clock->nowMs() - 86'400'000);
  clock->advance(1000);
  EXPECT_TRUE(accepted("ad-1"));

  // No ad id: never refused, never recorded.
  EXPECT_TRUE(handle(click(std::nullopt))->isSuccess());
  EXPECT_TRUE(handle(click(""))->isSuccess());
  EXPECT_TRUE(handle(click(""))->isSuccess());
  // The map holds only ad-1 and ad-2: absent and empty ids are neither refused nor recorded, so
  // repeated empty ids both pass.
  EXPECT_EQ(manager_->deduplicator()->lastClickMap().size(), 2u);

  // destroy forgets; a negative cooldown is none.
  manager_->destroy();
  EXPECT_TRUE(accepted("ad-1"));
  // A negative cooldown is stored as 0, so a repeat click on the same ad passes at once.
  manager_->setCooldownMs(-5);
  EXPECT_EQ(manager_->deduplicator()->cooldownMs(), 0);
  EXPECT_TRUE(accepted("ad-1"));
}

TEST_F(ClickManagerTest, DeduplicatorRefusesAClockThatReadsEarlier) {
  int64_t now = 5000;
  // The injected clock replaces the real one, so every check reads now.
  auto deduplicator = KavrelClickDeduplicator::create([&now] { return now; });
  EXPECT_TRUE(deduplicator->canClickAdId("a"));
  now = 4000;
  // A clock reading earlier than the last recorded click is refused, down to INT64_MIN.
  EXPECT_FALSE(deduplicator->canClickAdId("a"));
  now = INT64_MIN;
  EXPECT_FALSE(deduplicator->canClickAdId("a"));
  now = INT64_MAX;  // far later, and the difference doesn't fit
  EXPECT_TRUE(deduplicator->canClickAdId("a"));
  // An accepted click records the clock reading, so the map now holds INT64_MAX.
  EXPECT_EQ(deduplicator->lastClickMap().at("a"), INT64_MAX);
}

TEST_F(ClickManagerTest, FactoryPrefersCreatorsAndFallsBackToBuiltInRoutes) {
  // Drops the fixture's registered browser route, so the built-in routes are seen on their own.
  KavrelInteractionHandlerFactory::resetForTesting();
  // Built-in: the browser serves browser and every unknown type; nothing serves apk_download.
  for (const char* type : {"browser", "", "Deeplink-ish"}) {
    EXPECT_NE(std::dynamic_pointer_cast<KavrelBrowserHandler>(
                  KavrelInteractionHandlerFactory::createWithInteractionType(std::string(type))),
              nullptr)
        << type;
  }
  EXPECT_NE(std::dynamic_pointer_cast<KavrelBrowserHandler>(
                KavrelInteractionHandlerFactory::createWithInteractionType(std::nullopt)),
            nullptr);
  EXPECT_EQ(KavrelInteractionHandlerFactory::createWithInteractionType("apk_download"), nullptr);

  // A creator registered for an unknown type replaces the browser route; removing it brings it back.
  routeAnswers(KavrelClickResult::success(), "no-such-type");
  // A creator registered for an unknown type is filed under browser, so asking for browser now
  // yields the fake.
  EXPECT_NE(std::dynamic_pointer_cast<FakeRoute>(
                KavrelInteractionHandlerFactory::createWithInteractionType("browser")),
            nullptr);
  // createDefaultHandlerWithInteractionType ignores registered creators and still gives the
  // built-in browser handler.
  EXPECT_NE(std::dynamic_pointer_cast<KavrelBrowserHandler>(
                KavrelInteractionHandlerFactory::createDefaultHandlerWithInteractionType("browser")),
            nullptr);
  // Registering null removes the creator for that type and brings the built-in back.
  KavrelInteractionHandlerFactory::registerCreator(nullptr, "browser");
  EXPECT_NE(std::dynamic_pointer_cast<KavrelBrowserHandler>(
                KavrelInteractionHandlerFactory::createWithInteractionType("browser")),
            nullptr);

  // A creator that throws makes no handler.
  KavrelInteractionHandlerFactory::registerCreator(
      []() -> std::shared_ptr<KavrelInteractionHandler> { throw std::runtime_error("no"); }, "app_store");
  // The creator's exception is swallowed, and the factory returns null.
  EXPECT_EQ(KavrelInteractionHandlerFactory::createWithInteractionType("app_store"), nullptr);

  // A later route registers its own built-in maker; registering it again changes nothing.
  for (int i = 0; i < 2; ++i) {
    KavrelInteractionHandlerFactory::registerBuiltInRoute("apk_download", [this] {
      return std::make_shared<FakeRoute>(
          journal_, [](const Context&, const Outcome&) { return KavrelClickResult::pending(); });
    });
  }
  EXPECT_NE(std::dynamic_pointer_cast<FakeRoute>(
                KavrelInteractionHandlerFactory::createWithInteractionType("apk_download")),
            nullptr);
  KavrelInteractionHandlerFactory::registerBuiltInRoutes();  // again at start-up: harmless
  EXPECT_NE(std::dynamic_pointer_cast<FakeRoute>(
                KavrelInteractionHandlerFactory::createWithInteractionType("apk_download")),
            nullptr);
  // A null maker removes the added built-in route, so apk_download has no handler again.
  KavrelInteractionHandlerFactory::registerBuiltInRoute("apk_download", nullptr);
  EXPECT_EQ(KavrelInteractionHandlerFactory::createWithInteractionType("apk_download"), nullptr);
}

}  // namespace

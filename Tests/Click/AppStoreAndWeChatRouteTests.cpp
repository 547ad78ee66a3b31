/*
 * Exercises the App Store and WeChat mini program click routes against scripted platform fakes.
 * Each fixture builds a click context through click() and hands it to a freshly created handler
 * with outcome_. It then checks the returned result, the URLs the scripted opener was asked to
 * open, the scripted store or WeChat backend, and the recorded audit events. A pending result is
 * settled later through outcome_, once the test clock has run. The App Store cases pin the order
 * store URL, product sheet, web page, click URL, fallback URL; the WeChat cases pin SDK launch,
 * then fallback, then click URL.
 */
#include <gtest/gtest.h>

#include "Platform/Services/StoreProductViewController.h"
#include "Platform/Services/WeChatOpenSDK.h"
#include "Platform/UI/Application.h"
#include "Sources/Click/KavrelAppStoreHandler.h"
#include "Sources/Click/KavrelWeChatMiniProgramHandler.h"
#include "Sources/Core/Errors/KavrelException.h"
#include "Tests/Click/ClickRouteFixture.h"

namespace {

namespace services = kavrel::platform::services;
namespace ui = kavrel::platform::ui;
using Answer = services::ScriptedURLOpener::Answer;
using Strings = std::vector<std::string>;
using OptString = std::optional<std::string>;

// The constructor installs store_ as the product backend and makes https and itms-apps URLs open,
// so every web page and store URL attempt succeeds unless a case changes it, while schemes such as
// myapp find no answer.
class AppStoreRouteTest : public kavrel::test::ClickRouteTest {
 protected:
  AppStoreRouteTest() {
    services::setStoreProductBackend(store_);
    system_->setAnswer("https", Answer::Opens);
    system_->setAnswer("itms-apps", Answer::Opens);
  }
  // Builds an app_store click carrying only the given targets and runs a new handler on it; the
  // result may be success, failure or pending, and a pending one reports later through outcome_.
  std::shared_ptr<const KavrelClickResult> tap(OptString appStoreUrl, OptString appStoreId,
                                               OptString clickUrl = std::nullopt,
                                               OptString fallback = std::nullopt) {
    auto context = click()
                       ->withInteractionType("app_store")
                       ->withAppStoreUrl(appStoreUrl)
                       ->withAppStoreId(appStoreId)
                       ->withClickUrl(clickUrl)
                       ->withFallbackUrl(fallback)
                       ->build();
    return KavrelAppStoreHandler::create()->handleClickContext(context, outcome_);
  }
  // Keeps only Open calls from the opener log, in order, so other kinds of call the handler makes
  // do not count as opened URLs.
  Strings opened() {
    Strings out;
    for (const auto& call : system_->calls())
      if (call.kind == services::ScriptedURLOpener::Call::Kind::Open) out.push_back(call.url);
    return out;
  }

  std::shared_ptr<services::ScriptedStoreProductBackend> store_ =
      std::make_shared<services::ScriptedStoreProductBackend>();
};

TEST_F(AppStoreRouteTest, NormalisesIdsAndBuildsTheWebPageOnTheConfiguredHost) {
  struct Case {
    // id is the raw input, product the numeric id the sheet would load (absent when the text is
    // unusable), page the web page URL (absent when there is no id text at all).
    OptString id;
    OptString product;
    OptString page;
  } cases[] = {
      {" id123456 \n", "123456", "https://apps.apple.com/app/id123456"},
      {"987", "987", "https://apps.apple.com/app/id987"},
      {"id12a4", std::nullopt, "https://apps.apple.com/app/id12a4"},
      {"ID55", std::nullopt, "https://apps.apple.com/app/idID55"},
      {"id", std::nullopt, "https://apps.apple.com/app/id"},
      {"9223372036854775807", "9223372036854775807", "https://apps.apple.com/app/id9223372036854775807"},
      {"9223372036854775808", std::nullopt, "https://apps.apple.com/app/id9223372036854775808"},
      {"  ", std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  auto handler = KavrelAppStoreHandler::create();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id.value_or("<absent>"));
    // Traces: " id123456 \n" is trimmed and loses its lowercase id prefix, leaving 123456.
    // "id12a4" has a letter and "ID55" an uppercase prefix, so neither yields a product, yet the
    // page still puts id before the trimmed text, giving idID55. 9223372036854775807 fits in int64
    // but one more does not. Blank and absent ids give neither value.
    EXPECT_EQ(KavrelAppStoreHandler::normalizedStoreProductId(c.id), c.product);
    EXPECT_EQ(handler->appStoreURLStringFromId(c.id), c.page);
  }
  KavrelAppStoreHandler::setAppStoreWebHost("apps.kavrel.example");
  EXPECT_EQ(handler->appStoreURLStringFromId("1"), "https://apps.kavrel.example/app/id1");
}

TEST_F(AppStoreRouteTest, AStoreURLSettlesAtOnceWithoutTheSheet) {
  showWindow();
  // A store URL is opened directly: the click succeeds at once, no product is loaded and the sheet
  // is never tried, even though an id is also present.
  EXPECT_TRUE(tap("itms-apps://apps.example/app/id1", "id1")->isSuccess());
  EXPECT_TRUE(store_->loadedProducts().empty());
  EXPECT_EQ(opened(), Strings{"itms-apps://apps.example/app/id1"});
}

TEST_F(AppStoreRouteTest, TheSheetLoadsShowsAndSettlesTheClick) {
  showWindow();
  // With only an id the handler starts the product sheet and returns pending; running the queue
  // loads product 42.
  EXPECT_TRUE(tap(std::nullopt, "id42")->isPending());
  env_.runUntilIdle();
  EXPECT_EQ(store_->loadedProducts(), std::vector<int64_t>{42});
  EXPECT_TRUE(outcome_->outcomes.empty()) << "settled once the sheet is on screen";
  // Success reaches outcome_ exactly once, and only after the present transition has elapsed; no
  // URL is opened on this path.
  env_.advanceBy(ui::ViewController::kTransitionDurationMs);
  EXPECT_EQ(store_->presentedProducts(), std::vector<int64_t>{42});
  EXPECT_EQ(outcome_->outcomes, Strings{"success"});
  EXPECT_TRUE(opened().empty());
  auto result = events("app_store_present_result");
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0]["success"], true);
  EXPECT_EQ(events("app_store_present")[0]["route"], "storekit");
}

TEST_F(AppStoreRouteTest, WhenTheSheetCannotShowTheWalkGoesOnToTheWebPage) {
  struct Case {
    const char* name;
    bool window;
    std::optional<kavrel::platform::foundation::Error> loadError;
    bool screenGoneBeforeLoad;
    std::string sheetMessage;  // "" when the sheet is never started
    bool inBackground = false;
  } cases[] = {
      {"load fails", true,
       kavrel::platform::foundation::Error{"SKErrorDomain", 5, "App Store unavailable", {}}, false,
       "App Store unavailable"},
      {"no window", false, std::nullopt, false, ""},
      {"window gone before the sheet loaded", true, std::nullopt, true, "store product present failed"},
      {"app in the background", true, std::nullopt, false, "", true},
  };
  // Each case clears the window, root controller, opener log, outcomes and load answer left by the
  // previous one, so the cases stay independent inside one test.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (window_) window_->setHidden(true);
    window_ = nullptr;
    root_ = nullptr;
    system_->clearCalls();
    outcome_->outcomes.clear();
    store_->setLoadAnswer(c.loadError);
    if (c.window) showWindow();
    // The application state is set in every case, so each case starts from a known state.
    ui::Application::sharedApplication()->setApplicationState(
        c.inBackground ? ui::ApplicationState::Background : ui::ApplicationState::Active);
    auto result = tap(std::nullopt, "id42");
    // Swapping the root view controller after the tap, before the clock advances, takes away the
    // screen the sheet was meant to appear on.
    if (c.screenGoneBeforeLoad) window_->setRootViewController(ui::ViewController::create());
    env_.advanceBy(ui::ViewController::kTransitionDurationMs);

    const std::string page = "https://apps.apple.com/app/id42";
    // An empty sheetMessage means the sheet never started (no window, or app in the background):
    // the handler opens the web page itself and settles at once without calling outcome_.
    // Otherwise the tap was pending and the sheet failed later. The web page then opened and
    // outcome_ heard success, while the audit keeps the sheet's error text.
    if (c.sheetMessage.empty()) {
      EXPECT_TRUE(result->isSuccess());
      EXPECT_TRUE(outcome_->outcomes.empty());
    } else {
      EXPECT_TRUE(result->isPending());
      EXPECT_EQ(outcome_->outcomes, Strings{"success"});
      EXPECT_EQ(events("app_store_present_result").back()["error_message"], c.sheetMessage);
    }
    // In all four cases the walk ends on the same id42 web page, and no product is presented.
    EXPECT_EQ(opened(), Strings{page});
    EXPECT_TRUE(store_->presentedProducts().empty());
  }
}

TEST_F(AppStoreRouteTest, ClickAndFallbackURLsComeLastAndNothingLeftFailsAtOnce) {
  showWindow();
  // With no store URL or id, the click URL is tried first. myapp has no scripted answer, so it
  // fails and the https fallback opens; the target_open events record both attempts with the field
  // each came from.
  EXPECT_TRUE(
      tap(std::nullopt, std::nullopt, "myapp://not-installed", "https://fallback.example/f")->isSuccess());
  EXPECT_TRUE(store_->loadedProducts().empty());
  Strings fields;
  for (const auto& event : events("target_open")) fields.push_back(event["click_source"]);
  EXPECT_EQ(fields, (Strings{"click_url", "fallback_url"}));
  EXPECT_EQ(opened(), Strings{"https://fallback.example/f"});

  // With no target at all the handler fails with a fixed message, and a null context fails before
  // any target is read.
  EXPECT_EQ(tap(std::nullopt, std::nullopt)->message(), "all app_store targets exhausted");
  EXPECT_EQ(KavrelAppStoreHandler::create()->handleClickContext(nullptr, outcome_)->message(),
            "clickContext is null");
}

TEST_F(AppStoreRouteTest, APresenterThatThrowsOrRefusesCountsAsNotStarted) {
  // A presenter hook that throws counts as the sheet not starting, so the web page opens and the
  // click still succeeds. After the hook is cleared the second tap also ends on the web page, and
  // only one app_store_present event is recorded across both taps.
  KavrelAppStoreHandler::setStoreProductPresenterForTesting(
      [](const std::string&, const KavrelAppStoreHandler::Context&, auto) -> bool {
        throw KavrelException("NSGenericException", "boom");
      });
  EXPECT_TRUE(tap(std::nullopt, "7")->isSuccess());
  KavrelAppStoreHandler::setStoreProductPresenterForTesting(nullptr);
  EXPECT_TRUE(tap(std::nullopt, "7")->isSuccess());
  EXPECT_EQ(events("app_store_present").size(), 1u);
  EXPECT_EQ(opened(), (Strings{"https://apps.apple.com/app/id7", "https://apps.apple.com/app/id7"}));
}

class WeChatRouteTest : public kavrel::test::ClickRouteTest {
 protected:
  // The defaults give a full mini program click; the app id " gh_abc " and env " TRIAL " are
  // padded to exercise trimming. Passing a value replaces one default, and std::nullopt leaves
  // that field unset.
  std::shared_ptr<const KavrelClickResult> tap(OptString path = "pages/item", OptString query = "id=3",
                                               OptString env = " TRIAL ",
                                               OptString fallback = "https://fallback.example/f",
                                               OptString clickUrl = "https://landing.example/c") {
    auto context = click()
                       ->withInteractionType("wechat_mini_program")
                       ->withMiniProgramAppId(" gh_abc ")
                       ->withMiniProgramPath(path)
                       ->withMiniProgramQuery(query)
                       ->withMiniProgramEnvVersion(env)
                       ->withFallbackUrl(fallback)
                       ->withClickUrl(clickUrl)
                       ->build();
    return KavrelWeChatMiniProgramHandler::create()->handleClickContext(context, outcome_);
  }
  // Created here but only registered when a test calls setWeChatOpenSDK, so until then the handler
  // finds no SDK.
  std::shared_ptr<services::ScriptedWeChatOpenSDK> wechat_ =
      std::make_shared<services::ScriptedWeChatOpenSDK>();
};

TEST_F(WeChatRouteTest, AnAcceptedLaunchSettlesTheClickAndOpensNoURL) {
  services::setWeChatOpenSDK(wechat_);
  wechat_->setInstalled(std::nullopt);  // an SDK that doesn't answer counts as installed
  EXPECT_TRUE(tap()->isSuccess());
  ASSERT_EQ(wechat_->requests().size(), 1u);
  // The request holds the normalised values: the app id is trimmed, path and query are joined with
  // ?, and " TRIAL " becomes 2.
  EXPECT_EQ(wechat_->requests()[0],
            (services::WeChatLaunchMiniProgramRequest{"gh_abc", "pages/item?id=3", 2}));
  // No URL is opened, and the launch is audited as accepted by the system.
  EXPECT_TRUE(system_->calls().empty());
  EXPECT_EQ(eventNames(), (Strings{"wechat_open", "wechat_open_result"}));
  EXPECT_EQ(events("wechat_open_result")[0]["phase"], "system_acceptance");
  EXPECT_EQ(events("wechat_open_result")[0]["success"], true);
}

TEST_F(WeChatRouteTest, WithoutWeChatOrWhenItRefusesTheFallbackThenTheClickURLOpen) {
  system_->setAnswer("https", Answer::Opens);
  // Absent SDK: no launch, no launch events.
  EXPECT_TRUE(tap()->isSuccess());
  EXPECT_TRUE(events("wechat_open").empty());
  // runUntilIdle lets queued work finish before the opened URLs are read.
  env_.runUntilIdle();
  EXPECT_EQ(system_->openedURLs(), Strings{"https://fallback.example/f"});

  // Refused: the failure is audited, then the fallback follows, then the click URL.
  services::setWeChatOpenSDK(wechat_);
  wechat_->setSendAnswer(false, false);
  EXPECT_TRUE(tap("p", "", "", "myapp://not-installed")->isSuccess());
  EXPECT_EQ(events("wechat_open_result").back()["error_message"], "wechat_mini_program open failed");
  env_.runUntilIdle();
  EXPECT_EQ(system_->openedURLs().back(), "https://landing.example/c");

  // Not installed and nothing opens.
  wechat_->setInstalled(false);
  // Not installed skips the launch, so the request count stays at the one from the refused
  // attempt; both the fallback and the click URL use the unanswered myapp scheme, so nothing is
  // left.
  EXPECT_EQ(tap("p", "", "", "myapp://not-installed", "myapp://neither")->message(),
            "all wechat_mini_program targets exhausted");
  EXPECT_EQ(wechat_->requests().size(), 1u);
}

TEST_F(WeChatRouteTest, PathsEnvironmentsAndWrongInput) {
  struct Case {
    OptString path, query;
    std::string expected;
  } paths[] = {
      {"pages/a?x=1", "y=2", "pages/a?x=1&y=2"},
      {"  ", "y=2", "pages/index/index?y=2"},
      {std::nullopt, std::nullopt, "pages/index/index"},
      {" pages/b ", " ", "pages/b"},
  };
  for (const auto& c : paths) {
    auto context = click()->withMiniProgramPath(c.path)->withMiniProgramQuery(c.query)->build();
    // Traces: a path that already holds ? joins the query with &, giving pages/a?x=1&y=2. A blank
    // path becomes pages/index/index, path and query are trimmed, and a blank query is dropped.
    EXPECT_EQ(KavrelWeChatMiniProgramHandler::miniProgramPathFromContext(context), c.expected);
  }
  for (auto [text, value] : std::vector<std::pair<OptString, int64_t>>{
           {" TRIAL ", 2}, {"develop", 1}, {"release", 0}, {std::nullopt, 0}, {"beta", 0}}) {
    // " TRIAL " gives 2 after trimming and develop gives 1; release, absent and unknown text such
    // as beta all give 0.
    EXPECT_EQ(KavrelWeChatMiniProgramHandler::envVersionFromString(text), value) << text.value_or("<absent>");
  }
  auto handler = KavrelWeChatMiniProgramHandler::create();
  // A null context and a context of another interaction type are refused with distinct messages
  // before any launch.
  EXPECT_EQ(handler->handleClickContext(nullptr, outcome_)->message(), "clickContext is null");
  EXPECT_EQ(
      handler->handleClickContext(click()->withInteractionType("browser")->build(), outcome_)->message(),
      "interaction type is not wechat_mini_program");
}

}  // namespace

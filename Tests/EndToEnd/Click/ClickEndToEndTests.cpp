/*
 * Drives one click from start to finish. An interstitial is loaded from the reference ad server
 * through a test controller, and its response becomes a click context. The click manager then
 * handles that context, with FormatAdapters receiving the callbacks and a scripted URL opener in
 * place of the system. SetUp registers the app with the endpoint, gives the loader a new request
 * queue, installs the opener and initialises the SDK, in that order, before any load. TearDown
 * destroys the SDK and calls KavrelLogReporter::waitForReleases. The test checks the callback
 * order, the URL handed to the opener, and that an immediate repeat tap is refused.
 */
#include <KavrelAdSDK/KavrelAdListener.h>
#include <KavrelAdSDK/KavrelAdMeta.h>
#include <KavrelAdSDK/KavrelSdk.h>
#include <KavrelAdSDK/KavrelSdkConfig.h>
#include <gtest/gtest.h>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Services/URLOpener.h"
#include "Sources/Click/KavrelAdClickContextFactory.h"
#include "Sources/Click/KavrelClickContext.h"
#include "Sources/Click/KavrelClickManager.h"
#include "Sources/Click/KavrelClickResult.h"
#include "Sources/Click/KavrelInteractionHandler.h"
#include "Sources/Core/Network/KavrelRequestQueue.h"
#include "Sources/Loading/KavrelAdLoader.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Tracking/KavrelLogReporter.h"
#include "Support/AdServerFixture.h"
#include "Support/InterstitialTestController.h"
#include "Support/Platform/TestEnvironment.h"
#include "Tools/AdServer/AdEndpoint.h"
#include "Tools/AdServer/AdFixtures.h"

namespace {

namespace services = kavrel::platform::services;
namespace fixtures = kavrel::tools::fixtures;
using Context = std::shared_ptr<const KavrelClickContext>;
using Result = std::shared_ptr<const KavrelClickResult>;

constexpr const char* kAppId = "e2e-click-app";
constexpr const char* kAppKey = "e2e-click-key";

using kavrel::test::InterstitialTestController;

// Records only how a load settled, as "loaded" or "failed". An empty string means no callback has
// arrived yet, which is what loadedController polls for.
struct LoadListener : KavrelAdListener {
  void onAdLoaded() override { settled = "loaded"; }
  void onAdLoadFailed(const std::shared_ptr<const KavrelError>&) override { settled = "failed"; }
  std::string settled;
};

// Stands in for a format's adapters: records the announcement and the outcome in order.
struct FormatAdapters : KavrelClickCallback, KavrelClickOutcomeCallback {
  void onAdClicked(const Context& context) override {
    journal.push_back("clicked");
    clicked = context;
  }
  // Failures keep their message so that a rejection reason can be compared as text. A result
  // without a message is recorded as "failure " with a trailing space.
  void onClickHandledWithContext(const Context&, const Result& result) override {
    journal.push_back(result->isSuccess() ? "success" : "failure " + result->message().value_or(""));
  }
  std::vector<std::string> journal;
  // Keeps the context passed to onAdClicked so the test can check that the manager announced the
  // same object it was given.
  Context clicked;
};

class ClickEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    endpoint_.install(server_.server());
    endpoint_.registerApp(kAppId, kAppKey);
    // Configured before initWithConfig so the SDK starts with this test's own request queue.
    KavrelAdLoader::configureForTestingWithRequestQueue(KavrelRequestQueue::create(), nullptr, 0);
    // Installs the scripted opener so that each open request is recorded in system_. The answer
    // for each scheme is set by the test itself.
    services::setURLOpener(system_);
    ASSERT_TRUE(KavrelSdk::sharedInstance()->initWithConfig(
        KavrelSdkConfig::builderWithAppId(kAppId, kAppKey)->build()));
  }

  void TearDown() override {
    KavrelSdk::sharedInstance()->destroy();
    KavrelLogReporter::waitForReleases();
  }

  // Loads the reference server's interstitial through a controller; null when the load failed.
  std::shared_ptr<InterstitialTestController> loadedController() {
    auto controller = std::make_shared<InterstitialTestController>(fixtures::kInterstitialSlotId);
    auto listener = std::make_shared<LoadListener>();
    controller->setListener(listener);
    controller->load();
    // Pumps the main queue until either listener callback fires, giving up after the 20'000 limit
    // passed to runUntil.
    EXPECT_TRUE(kavrel::platform::dispatch::MainQueue::shared().runUntil(
        [&] { return !listener->settled.empty(); }, 20'000));
    EXPECT_EQ(listener->settled, "loaded");
    // Returns null instead of asserting so that callers can ASSERT_NE themselves; the EXPECTs
    // above already record why the load failed.
    return listener->settled == "loaded" ? controller : nullptr;
  }

  kavrel::test::TestEnvironment env_;
  kavrel::test::AdServerFixture server_;
  kavrel::tools::AdEndpoint
      endpoint_;  // after the server: it releases stalled answers before the server stops
  std::shared_ptr<services::ScriptedURLOpener> system_ = std::make_shared<services::ScriptedURLOpener>();
};

TEST_F(ClickEndToEndTest, ATapOnALoadedAdOpensItsClickURLThroughTheBrowserRoute) {
  auto controller = loadedController();
  ASSERT_NE(controller, nullptr);
  auto ad = controller->loadedAdData();
  ASSERT_NE(ad, nullptr);
  const auto loadId = controller->adMeta()->loadId();
  ASSERT_TRUE(ad->clickUrl().has_value());
  ASSERT_EQ(ad->interactionType(), "browser");
  // The test expects an https click URL, so the opener is scripted to open https for the browser
  // route to succeed.
  system_->setAnswer("https", services::ScriptedURLOpener::Answer::Opens);

  // The context must carry the ad's request id, the load id from the controller's meta and the
  // ad's id, as the next three checks confirm. The remaining arguments are passed as given.
  auto context = KavrelAdClickContextFactory::contextFromAdResponse(
      ad, "interstitial", controller->slotId(), loadId, std::nullopt, "card", std::nullopt);
  EXPECT_EQ(context->requestId(), ad->requestId());
  EXPECT_EQ(context->loadId(), loadId);
  EXPECT_EQ(context->adId(), ad->adId());
  auto adapters = std::make_shared<FormatAdapters>();
  auto manager = KavrelClickManager::create();

  // The same adapters object serves as both the click callback and the outcome callback, so the
  // journal shows their relative order: the announcement comes before the success.
  auto result = manager->handleClickWithResult(context, adapters, adapters);
  EXPECT_TRUE(result->isSuccess());
  EXPECT_EQ(adapters->journal, (std::vector<std::string>{"clicked", "success"}));
  EXPECT_EQ(adapters->clicked, context);
  // One open request is recorded as soon as handleClickWithResult returns. openedURLs is checked
  // only after runUntilIdle has drained queued work.
  ASSERT_EQ(system_->calls().size(), 1u);
  EXPECT_EQ(system_->calls()[0].url, *ad->clickUrl());
  env_.runUntilIdle();
  EXPECT_EQ(system_->openedURLs(), (std::vector<std::string>{*ad->clickUrl()}));

  // A second tap on the same ad right away is dropped before anything is announced or opened.
  EXPECT_EQ(manager->handleClickWithResult(context, adapters, adapters)->message(),
            "click rejected by cooldown");
  EXPECT_EQ(adapters->journal.size(), 2u);
  EXPECT_EQ(system_->calls().size(), 1u);
}

}  // namespace

/*
 * Exercises the shared SDK facade end to end: refused and accepted inits, the path from not
 * initialised through starting to started or error, the remote configuration fetch a start issues,
 * destroy and re-init, buyer id derivation and delivery, and bid result serialisation. Every test
 * drives the one process-wide instance through the fixture. The fixture routes remote
 * configuration fetches to a holding executor, so the test inspects and answers them by hand, and
 * it records audit lines and monitor events for the assertions. Callbacks only run when pump
 * drains the queues, which lets each test check that nothing is delivered before the call returns.
 */
#include <KavrelAdSDK/KavrelBidResult.h>
#include <KavrelAdSDK/KavrelLogger.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Services/Device.h"
#include "Sdk/SdkTestSupport.h"
#include "Sources/Core/Config/KavrelAppLifecycleHelper.h"
#include "Sources/Core/Config/KavrelGlobalManager.h"
#include "Sources/Core/Config/KavrelSdkRuntimeConfig.h"
#include "Sources/Core/Device/KavrelDeviceInfoCollector.h"
#include "Sources/Core/Network/KavrelRequestQueue.h"
#include "Sources/Core/RemoteConfig/KavrelRemoteConfigManager.h"
#include "Sources/Core/Storage/KavrelStorage.h"
#include "Sources/Sdk/KavrelSdkInternal.h"
#include "Sources/Template/KavrelTemplateStrategyFactory.h"
#include "Sources/Tracking/KavrelLogDbHelper.h"
#include "Sources/Tracking/KavrelLogReporter.h"
#include "Sources/Tracking/KavrelUploadScheduler.h"
#include "Support/Platform/TestEnvironment.h"

namespace {

using kavrel::test::sdk::AuditRecorder;
using kavrel::test::sdk::HoldingExecutor;
using kavrel::test::sdk::MonitorRecorder;
using kavrel::test::sdk::RecordingBuyerIdCallback;
using kavrel::test::sdk::RecordingInitCallback;
using nlohmann::json;
using Strings = std::vector<std::string>;
namespace dispatch = kavrel::platform::dispatch;
namespace fs = std::filesystem;

// Privacy provider whose permission answer is fixed by the constructor; the identifier it returns
// carries spaces on both sides, and the digest test shows they are trimmed before hashing.
struct IdfvProvider : KavrelPrivacyProvider {
  explicit IdfvProvider(bool allowed) : allowed(allowed) {}
  std::optional<bool> canCollectIdfv() override { return allowed; }
  std::optional<std::string> idfv() override { return " IDFV-1111 "; }
  bool allowed;
};

// Valid configuration with non-default timeouts (7000 and 9000 ms) and sensor use off, so tests
// can tell the runtime snapshot took these values and not its defaults (the connect default seen
// after destroy is 5000).
std::shared_ptr<const KavrelSdkConfig> makeConfig(const std::string& appId = "app-1",
                                                  const std::string& appKey = "key-1") {
  return KavrelSdkConfig::builderWithAppId(appId, appKey)
      ->withConnectTimeoutMs(7000)
      ->withReadTimeoutMs(9000)
      ->withUseSensor(false)
      ->build();
}

// Fields are built before SetUp, in declaration order: both recorders install their global
// handlers first, then the request queue is created over the holding executor and SetUp hands it
// to the SDK.
class SdkFacadeTest : public ::testing::Test {
 protected:
  // Must run before any start so the remote configuration fetch lands in executor_, where the test
  // can read and answer it.
  void SetUp() override { KavrelSdkInternal::setRemoteConfigRequestQueueForTesting(requestQueue_); }
  // The pipeline is taken apart before the shared resets run: they close the event database without
  // waiting for work still running on it.
  void TearDown() override {
    KavrelSdk::sharedInstance()->destroy();
    KavrelLogReporter::waitForReleases();
  }

  // Each recording callback appends "<name> success state=N" or "<name> failed <code> <message>"
  // to callbackLog_, plus " off-main" when off the main thread, so one vector shows order, thread
  // and outcome across several callbacks.
  std::shared_ptr<RecordingInitCallback> callback(const std::string& name = "cb") {
    return std::make_shared<RecordingInitCallback>(&callbackLog_, name);
  }
  // Runs the work queued so far on every queue (the start completion, fetches, every delivery).
  void pump() { env_.runUntilIdle(); }

  kavrel::test::TestEnvironment env_;
  AuditRecorder audit_;
  MonitorRecorder monitor_;
  // Keeps every request unanswered until the test calls answerLast, so a start stays at a known
  // point between issuing and finishing its fetch.
  std::shared_ptr<HoldingExecutor> executor_ = std::make_shared<HoldingExecutor>();
  std::shared_ptr<KavrelRequestQueue> requestQueue_ = KavrelRequestQueue::create(executor_, 1);
  // The singleton itself; every test mutates the same instance, which is why TearDown destroys it.
  std::shared_ptr<KavrelSdk> sdk_ = KavrelSdk::sharedInstance();
  Strings callbackLog_;
};

// A refused config must leave state, config and bootstrap events untouched and audit one
// validation failure; the blank app id mixes a newline, a tab and an ideographic space, so
// trimming has to treat Unicode spaces as blank.
TEST_F(SdkFacadeTest, InvalidConfigurationsAreRefusedAndStartThenFailsNotInitialised) {
  struct Case {
    const char* name;
    std::shared_ptr<const KavrelSdkConfig> config;
  };
  const std::vector<Case> cases = {
      {"no configuration", nullptr},
      {"blank app id", makeConfig(" \n\t\u3000", "key")},
      {"empty app key", makeConfig("app", "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing per case lets at(0) pick this case's result and not one left by an earlier case.
    audit_.clear();
    EXPECT_FALSE(sdk_->initWithConfig(c.config));
    EXPECT_EQ(sdk_->state(), KavrelSdkStateNotInitialized);
    EXPECT_EQ(sdk_->config(), nullptr);
    EXPECT_EQ(KavrelSdkMonitor::sharedMonitor()->bootstrapEventCountForTesting(), 0u);
    const auto result = audit_.facadeNamed("sdk_init_result").at(0);
    EXPECT_EQ(result["stage"], "init_validation");
    EXPECT_EQ(result["success"], false);
    EXPECT_EQ(result["error_code"], 10004);
    EXPECT_EQ(result["error_message"], "appId or appKey is missing");
  }
  // The refused inits reached neither the monitor nor the log reporter.
  EXPECT_TRUE(monitor_.keys().empty());
  EXPECT_FALSE(KavrelLogReporter::sharedReporter()->isInitialized());

  // A start on an uninitialised SDK still reports only through the callback, and only on a later
  // turn of the queues.
  sdk_->startWithCallback(callback());
  EXPECT_TRUE(callbackLog_.empty()) << "delivered before the call returned";
  pump();
  EXPECT_EQ(callbackLog_, Strings{"cb failed 20001 SDK未初始化"});
  const auto start = audit_.facadeNamed("sdk_start_result").at(0);
  EXPECT_EQ(start["stage"], "start_validation");
  EXPECT_EQ(start["error_code"], 20001);
  EXPECT_EQ(start["error_message"], "SDK未初始化");
}

// A successful init brings up storage, session, lifecycle observation, template strategies,
// runtime settings and the log reporter in one call, without any start.
TEST_F(SdkFacadeTest, InitSetsUpTheServicesAndReplaysTheBootstrapEvents) {
  ASSERT_TRUE(sdk_->initWithConfig(makeConfig()));
  EXPECT_EQ(sdk_->state(), KavrelSdkStateInitialized);
  EXPECT_TRUE(sdk_->isInitialized());
  EXPECT_FALSE(sdk_->isStarted());
  EXPECT_EQ(sdk_->config()->appId(), "app-1");
  EXPECT_TRUE(KavrelStorage::isInitialized());
  EXPECT_FALSE(KavrelGlobalManager::sharedManager()->sessionId().empty());
  EXPECT_TRUE(KavrelAppLifecycleHelper::sharedInstance()->isObserving());
  // Every format lays its ad out with a built-in strategy: they are known once initialised.
  for (const char* adType : {"reward_video", "interstitial", "splash", "banner", "endcard"}) {
    EXPECT_NE(KavrelTemplateStrategyFactory::strategyForAdType(adType), nullptr) << adType;
  }
  EXPECT_EQ(KavrelSdkRuntimeConfig::snapshot()->connectTimeoutMs(), 7000);
  EXPECT_EQ(KavrelSdkRuntimeConfig::snapshot()->readTimeoutMs(), 9000);
  EXPECT_FALSE(KavrelSdkRuntimeConfig::snapshot()->isUseSensor());
  EXPECT_TRUE(KavrelLogReporter::sharedReporter()->isInitialized());

  // Exactly these two monitor events in this order; monitor params are strings even for numbers
  // and booleans, e.g. duration_ms "0" and success "true", while the audit below keeps success as
  // a JSON boolean.
  ASSERT_EQ(monitor_.keys(), (Strings{"sdk_init_start", "sdk_init_result"}));
  const auto start = monitor_.named("sdk_init_start").at(0);
  const auto result = monitor_.named("sdk_init_result").at(0);
  EXPECT_EQ(start, (json{{"stage", "init_validation"},
                         {"operation_id", start["operation_id"]},
                         {"is_pack_sk", "1"},
                         {"is_pack_ac", "1"},
                         {"build_id", ""},
                         {"commit", ""}}));
  EXPECT_EQ(result, (json{{"success", "true"},
                          {"stage", "init"},
                          {"operation_id", start["operation_id"]},
                          {"duration_ms", "0"},
                          {"is_pack_sk", "1"},
                          {"is_pack_ac", "1"},
                          {"build_id", ""},
                          {"commit", ""}}));
  // The operation id ties the init start and result together: 36 characters of uppercase hex
  // digits and dashes.
  EXPECT_THAT(start["operation_id"].get<std::string>(), testing::MatchesRegex("[0-9A-F-]{36}"));
  const auto audit = audit_.facadeNamed("sdk_init_result").at(0);
  EXPECT_EQ(audit["stage"], "init");
  EXPECT_EQ(audit["success"], true);
  EXPECT_EQ(audit["operation_id"], start["operation_id"]);
  EXPECT_EQ(audit_.facadeNamed("sdk_init_start").at(0)["phase"], "attempt");
}

// A second init with a different config returns true but changes nothing: the first config object
// and session id stay, and the result is reported as duplicate_init with error code 0.
TEST_F(SdkFacadeTest, RepeatedInitKeepsTheFirstConfiguration) {
  auto first = makeConfig();
  ASSERT_TRUE(sdk_->initWithConfig(first));
  const std::string session = KavrelGlobalManager::sharedManager()->sessionId();
  // Clearing after the first init makes index 0 refer to the second call's events.
  monitor_.clear();
  audit_.clear();

  EXPECT_TRUE(sdk_->initWithConfig(makeConfig("other", "other-key")));
  EXPECT_EQ(sdk_->config(), first);
  EXPECT_EQ(KavrelGlobalManager::sharedManager()->sessionId(), session);
  EXPECT_EQ(monitor_.keys(), (Strings{"sdk_init_start", "sdk_init_result"}));
  EXPECT_EQ(monitor_.named("sdk_init_result").at(0)["stage"], "duplicate_init");
  const auto audit = audit_.facadeNamed("sdk_init_result").at(0);
  EXPECT_EQ(audit["stage"], "duplicate_init");
  EXPECT_EQ(audit["success"], true);
  EXPECT_EQ(audit["error_code"], 0);
}

// Three calls while the start is in flight: the first begins the start, the other two join it, and
// a null callback is accepted with nothing to deliver.
TEST_F(SdkFacadeTest, StartsJoinTheStartInFlightAndHearSuccessInOrderOnTheMainQueue) {
  ASSERT_TRUE(sdk_->initWithConfig(makeConfig()));
  sdk_->startWithCallback(callback("first"));
  sdk_->startWithCallback(callback("second"));
  sdk_->startWithCallback(nullptr);
  EXPECT_EQ(sdk_->state(), KavrelSdkStateStarting);
  EXPECT_TRUE(callbackLog_.empty());
  // The two later calls produce the two result entries seen so far, the first of them
  // joined_inflight_start; the first call's own result only comes when the start completes.
  const auto stages = audit_.facadeNamed("sdk_start_result");
  ASSERT_EQ(stages.size(), 2u);
  EXPECT_EQ(stages[0]["stage"], "joined_inflight_start");

  // The completion calls both callbacks in registration order, each seeing the started state and
  // running on the main thread (no " off-main" suffix).
  pump();
  EXPECT_EQ(sdk_->state(), KavrelSdkStateStarted);
  EXPECT_EQ(callbackLog_, (Strings{"first success state=3", "second success state=3"}));
  const auto completion = audit_.facadeNamed("sdk_start_result").back();
  EXPECT_EQ(completion["stage"], "start");
  EXPECT_EQ(completion["operation_id"], audit_.facadeNamed("sdk_start_start").at(0)["operation_id"]);
  EXPECT_EQ(monitor_.named("sdk_start_start").size(), 1u);
  const auto startResult = monitor_.named("sdk_start_result");
  ASSERT_EQ(startResult.size(), 1u);
  EXPECT_EQ(startResult[0]["success"], "true");
  // The initialisation already reported its result: the completion does not report it again.
  EXPECT_EQ(monitor_.named("sdk_init_result").size(), 1u);

  // Already started: success again, still never before the call returns.
  sdk_->startWithCallback(callback("third"));
  // The third callback has not run yet: the log still holds only the two earlier entries.
  EXPECT_EQ(callbackLog_.size(), 2u);
  EXPECT_EQ(audit_.facadeNamed("sdk_start_result").back()["stage"], "already_started");
  pump();
  EXPECT_EQ(callbackLog_.back(), "third success state=3");
}

// A start applies the default upload settings (batch 20, interval 30000 ms) at once, then fetches
// the remote configuration and applies its answer once the queues run.
TEST_F(SdkFacadeTest, StartWiresTheRemoteConfigurationAndAppliesItsAnswers) {
  ASSERT_TRUE(sdk_->initWithConfig(makeConfig()));
  sdk_->startWithCallback(nullptr);
  // Without remote settings the reporter gets the defaults as soon as the start call runs.
  auto scheduler = KavrelLogReporter::sharedReporter()->uploadScheduler();
  EXPECT_EQ(scheduler->batchSize(), 20);
  EXPECT_EQ(scheduler->uploadIntervalMs(), 30000);
  pump();

  // The one held request is the fetch; its headers carry the configured app id and a 64-character
  // signature.
  ASSERT_EQ(executor_->count(), 1u);
  auto request = executor_->request(0);
  EXPECT_EQ(request->headers().at("X-App-Id"), "app-1");
  EXPECT_EQ(request->headers().at("X-Sign").size(), 64u);

  // report_interval 12 becomes 12000 ms below, so the interval in the answer is read as seconds;
  // report_batch_size 7 is used as is.
  executor_->answerLast(R"({"code":0,"message":"ok","request_id":"r","data":{"enable_debug_mode":true,
      "global_settings":{"report_batch_size":7,"report_interval":12}}})");
  // The listeners and the fetch monitor hear of the answer in separate turns of the main queue.
  pump();
  EXPECT_EQ(scheduler->batchSize(), 7);
  EXPECT_EQ(scheduler->uploadIntervalMs(), 12000);
  EXPECT_TRUE(KavrelLogger::isDebugMode());
  EXPECT_EQ(monitor_.named("remote_config_start").size(), 1u);
  ASSERT_EQ(monitor_.named("remote_config_result").size(), 1u);
  EXPECT_EQ(monitor_.named("remote_config_result")[0]["success"], "true");
}

// Destroying while the start is in flight must drop the pending callback, reset every shared
// service, and still allow a fresh init and start.
TEST_F(SdkFacadeTest, DestroyBeforeTheStartCompletesCallsNobodyAndAllowsANewInit) {
  ASSERT_TRUE(sdk_->initWithConfig(makeConfig()));
  const std::string firstSession = KavrelGlobalManager::sharedManager()->sessionId();
  sdk_->startWithCallback(callback());
  ASSERT_TRUE(sdk_->buyerId().has_value());
  sdk_->destroy();
  // Pumping after destroy runs whatever start work was queued; the callback still must not fire
  // and no start result is monitored.
  pump();
  EXPECT_TRUE(callbackLog_.empty());
  EXPECT_EQ(sdk_->state(), KavrelSdkStateNotInitialized);
  EXPECT_EQ(sdk_->config(), nullptr);
  EXPECT_EQ(sdk_->buyerId(), std::nullopt);
  EXPECT_EQ(KavrelGlobalManager::sharedManager()->sessionId(), "");
  EXPECT_FALSE(KavrelAppLifecycleHelper::sharedInstance()->isObserving());
  EXPECT_FALSE(KavrelLogReporter::sharedReporter()->isInitialized());
  // Runtime settings return to defaults: the connect timeout goes from the 7000 set by makeConfig
  // back to 5000.
  EXPECT_EQ(KavrelSdkRuntimeConfig::snapshot()->connectTimeoutMs(), 5000);
  EXPECT_TRUE(monitor_.named("sdk_start_result").empty());

  ASSERT_TRUE(sdk_->initWithConfig(makeConfig()));
  // A re-init creates a new session instead of reusing the destroyed one.
  EXPECT_NE(KavrelGlobalManager::sharedManager()->sessionId(), firstSession);
  sdk_->startWithCallback(callback());
  pump();
  EXPECT_EQ(callbackLog_, Strings{"cb success state=3"});
}

TEST_F(SdkFacadeTest, AFailingSetUpStepLeavesTheErrorStateUntilDestroy) {
  // A directory where the event database belongs: the log pipeline cannot open it.
  const fs::path database = KavrelLogDbHelper::defaultDatabasePath();
  // The nested directory makes the database path a non-empty directory.
  fs::create_directories(database);
  fs::create_directories(database / "occupied");
  // Debug mode is on so the test can show that steps before the failing one took effect and are
  // not rolled back.
  auto config = KavrelSdkConfig::builderWithAppId("app-1", "key-1")->withDebugMode(true)->build();

  // The failing step moves the state to ERROR, and the config, lifecycle observation and log
  // reporter are not kept.
  EXPECT_FALSE(sdk_->initWithConfig(config));
  EXPECT_EQ(sdk_->state(), KavrelSdkStateError);
  EXPECT_FALSE(sdk_->isInitialized());
  EXPECT_EQ(sdk_->config(), nullptr);
  EXPECT_FALSE(KavrelAppLifecycleHelper::sharedInstance()->isObserving());
  EXPECT_FALSE(KavrelLogReporter::sharedReporter()->isInitialized());
  // What ran before the failure stays.
  EXPECT_TRUE(KavrelLogger::isDebugMode());
  EXPECT_FALSE(KavrelGlobalManager::sharedManager()->sessionId().empty());
  const auto audit = audit_.facadeNamed("sdk_init_result").at(0);
  EXPECT_EQ(audit["stage"], "init_exception");
  EXPECT_EQ(audit["error_code"], 10402);
  EXPECT_NE(audit["error_message"].get<std::string>().find("open event database failed"), std::string::npos);
  // Besides the JSON audit, the failure is written as a plain log line naming the exception type.
  EXPECT_TRUE(audit_.hasLineContaining("init failed: NSInternalInconsistencyException"));
  const auto result = monitor_.named("sdk_init_result").at(0);
  EXPECT_EQ(result["success"], "false");
  EXPECT_EQ(result["error_code"], "10402");
  EXPECT_EQ(result["stage"], "init_exception");
  // The bootstrap events were dropped, not kept for replay.
  EXPECT_EQ(KavrelSdkMonitor::sharedMonitor()->bootstrapEventCountForTesting(), 0u);

  // Stuck in ERROR: a new init is refused, a start fails.
  audit_.clear();
  // In ERROR a new init returns false with the duplicate_init stage, unlike the true returned when
  // already initialised.
  EXPECT_FALSE(sdk_->initWithConfig(makeConfig()));
  const auto duplicate = audit_.facadeNamed("sdk_init_result").at(0);
  EXPECT_EQ(duplicate["stage"], "duplicate_init");
  EXPECT_EQ(duplicate["success"], false);
  EXPECT_EQ(duplicate["error_message"], "SDK is in error state");
  sdk_->startWithCallback(callback());
  pump();
  // The start failure reuses the init error code 10402 and names the current state in its message.
  EXPECT_EQ(callbackLog_, Strings{"cb failed 10402 初始化失败: SDK start failed, current state: ERROR"});
  EXPECT_EQ(sdk_->state(), KavrelSdkStateError);

  // Destroy is the way out.
  sdk_->destroy();
  EXPECT_EQ(sdk_->state(), KavrelSdkStateNotInitialized);
  // Removing the directory lets the database open on the next init.
  fs::remove_all(database);
  EXPECT_TRUE(sdk_->initWithConfig(makeConfig()));
  EXPECT_TRUE(KavrelLogReporter::sharedReporter()->isInitialized());
}

TEST_F(SdkFacadeTest, InitCannotSlipIntoARunningDestroy) {
  ASSERT_TRUE(sdk_->initWithConfig(makeConfig()));
  sdk_->startWithCallback(nullptr);
  pump();
  ASSERT_EQ(executor_->count(), 1u);

  // Destroy cancels the fetch in flight after the state went back to NOT_INITIALIZED and before the
  // services are torn down; a second thread initialises right then. It must wait for the whole destroy:
  // had it run now, the rest of the destroy would take its log pipeline, lifecycle and session away.
  auto second = makeConfig("app-2", "key-2");
  std::thread initThread;
  std::mutex mutex;
  std::condition_variable cv;
  bool initReturned = false;
  bool initResult = false;
  // Runs inside destroy's cancel of the held fetch; cancelToken clears the hook before calling it,
  // so it fires only once.
  executor_->onCancel = [&] {
    initThread = std::thread([&] {
      const bool ok = sdk_->initWithConfig(second);
      std::lock_guard lock(mutex);
      initResult = ok;
      initReturned = true;
      cv.notify_all();
    });
    // Gives an unserialised init the time to finish inside the destroy; a correct one stays blocked.
    std::unique_lock lock(mutex);
    cv.wait_for(lock, std::chrono::milliseconds(300), [&] { return initReturned; });
  };
  sdk_->destroy();
  // Joining before the checks makes initResult and the SDK state final.
  initThread.join();

  // Every service set up by the second init is still present, which only holds if its init ran
  // after the whole destroy.
  EXPECT_TRUE(initResult);
  EXPECT_EQ(sdk_->state(), KavrelSdkStateInitialized);
  EXPECT_EQ(sdk_->config(), second);
  EXPECT_TRUE(KavrelLogReporter::sharedReporter()->isInitialized());
  EXPECT_TRUE(KavrelAppLifecycleHelper::sharedInstance()->isObserving());
  EXPECT_FALSE(KavrelGlobalManager::sharedManager()->sessionId().empty());
}

// --- buyer id ---------------------------------------------------------------------------------------

TEST_F(SdkFacadeTest, BuyerIdIsNothingBeforeInitAndRandomWithoutAnAllowedIdfv) {
  // Without permission to use the identifier the id is 32 lowercase hex characters, stable across
  // calls and across a start; a destroy and re-init makes a different one.
  EXPECT_EQ(sdk_->buyerId(), std::nullopt);
  auto config = KavrelSdkConfig::builderWithAppId("app-1", "key-1")
                    ->withPrivacyProvider(std::make_shared<IdfvProvider>(false))
                    ->build();
  ASSERT_TRUE(sdk_->initWithConfig(config));
  const auto id = sdk_->buyerId();
  ASSERT_TRUE(id.has_value());
  EXPECT_THAT(*id, testing::MatchesRegex("[0-9a-f]{32}"));
  EXPECT_EQ(sdk_->buyerId(), id);
  sdk_->startWithCallback(nullptr);
  pump();
  EXPECT_EQ(sdk_->buyerId(), id);

  sdk_->destroy();
  ASSERT_TRUE(sdk_->initWithConfig(config));
  EXPECT_NE(sdk_->buyerId(), id);
}

// The id is the hex SHA-256 of app id, key, identifier and bundle id joined by colons after
// trimming: " app-1 " and " IDFV-1111 " enter as "app-1" and "IDFV-1111", and the same inputs
// after a destroy give the same id.
TEST_F(SdkFacadeTest, BuyerIdIsTheDigestOfAppIdKeyIdfvAndBundleId) {
  KavrelSdkInternal::setBuyerIdBundleIdForTesting("com.example.app");
  auto config = KavrelSdkConfig::builderWithAppId(" app-1 ", "key-1")
                    ->withPrivacyProvider(std::make_shared<IdfvProvider>(true))
                    ->build();
  ASSERT_TRUE(sdk_->initWithConfig(config));
  // printf 'app-1:key-1:IDFV-1111:com.example.app' | sha256sum
  const std::string expected =
      KavrelDeviceInfoCollector::sha256HexForString("app-1:key-1:IDFV-1111:com.example.app");
  EXPECT_EQ(sdk_->buyerId(), expected);
  sdk_->destroy();
  ASSERT_TRUE(sdk_->initWithConfig(config));
  EXPECT_EQ(sdk_->buyerId(), expected);

  // The fallback generator's trimmed answer replaces the random id when a fact is missing.
  sdk_->destroy();
  // With no bundle id and no privacy provider a fact is missing, so the injected generator's
  // answer becomes the id, trimmed of its spaces and newline.
  KavrelSdkInternal::setBuyerIdBundleIdForTesting(std::nullopt);
  KavrelSdkInternal::setBuyerIdFallbackGeneratorForTesting([] { return std::string("  fixed-buyer \n"); });
  auto denied = KavrelSdkConfig::builderWithAppId("app-1", "key-1")->build();
  ASSERT_TRUE(sdk_->initWithConfig(denied));
  EXPECT_EQ(sdk_->buyerId(), "fixed-buyer");
}

TEST_F(SdkFacadeTest, ResetClearsTheInstanceAndTheReplaceableValues) {
  // A fixed fallback answer makes the buyer id predictable for this config, which has no privacy
  // provider.
  KavrelSdkInternal::setBuyerIdFallbackGeneratorForTesting([] { return std::string("buyer-1"); });
  ASSERT_TRUE(sdk_->initWithConfig(makeConfig()));
  EXPECT_EQ(sdk_->buyerId(), "buyer-1");

  // reset also drops the injected generator: the fallback afterwards is a random 32-character
  // lowercase hex string, not "buyer-1".
  KavrelSdkInternal::reset(*sdk_);
  EXPECT_EQ(sdk_->state(), KavrelSdkStateNotInitialized);
  EXPECT_EQ(sdk_->config(), nullptr);
  EXPECT_EQ(sdk_->buyerId(), std::nullopt);
  const std::string fallback = KavrelSdkInternal::kavrel_generateBuyerIdFallback();
  EXPECT_THAT(fallback, testing::MatchesRegex("[0-9a-f]{32}"));
}

TEST_F(SdkFacadeTest, BuyerIdCallbackAnswersOnTheMainQueue) {
  auto early = std::make_shared<RecordingBuyerIdCallback>();
  // Before init the request still fails only on a later turn; the null callback is accepted and
  // produces nothing.
  sdk_->buyerIdWithCallback(early);
  sdk_->buyerIdWithCallback(nullptr);
  EXPECT_TRUE(early->events().empty());
  pump();
  EXPECT_EQ(early->events(), Strings{"failed 20001 SDK未初始化"});

  KavrelSdkInternal::setBuyerIdFallbackGeneratorForTesting([] { return std::string("buyer-1"); });
  ASSERT_TRUE(sdk_->initWithConfig(makeConfig()));
  // Derived on a background queue, delivered on the main queue.
  auto derived = std::make_shared<RecordingBuyerIdCallback>();
  // The first request after init derives the id; delivery comes on the main thread, as the missing
  // " off-main" suffix shows.
  sdk_->buyerIdWithCallback(derived);
  EXPECT_TRUE(derived->events().empty());
  pump();
  EXPECT_EQ(derived->events(), Strings{"success buyer-1"});

  // Stored: answered without deriving, but still on a later turn.
  auto stored = std::make_shared<RecordingBuyerIdCallback>();
  // The second request reuses the stored id but is still answered asynchronously.
  sdk_->buyerIdWithCallback(stored);
  EXPECT_TRUE(stored->events().empty());
  pump();
  EXPECT_EQ(stored->events(), Strings{"success buyer-1"});

  // A destroy before the delivery drops it.
  auto dropped = std::make_shared<RecordingBuyerIdCallback>();
  sdk_->buyerIdWithCallback(dropped);
  // Destroy before the pump drops the queued delivery, so the callback never hears success or
  // failure.
  sdk_->destroy();
  pump();
  EXPECT_TRUE(dropped->events().empty());
}

// --- bid results ------------------------------------------------------------------------------------

TEST_F(SdkFacadeTest, BidResultsAreSentWithTheirSerialisableUserInfo) {
  // An object nested `depth` levels below the user info.
  auto nested = [](int depth) {
    // The leaf object sits depth levels down: nested(0) is {leaf:1}, nested(2) is
    // {n:{n:{leaf:1}}}.
    json value = json{{"leaf", 1}};
    for (int i = 0; i < depth; ++i) value = json{{"n", value}};
    return value;
  };
  struct Case {
    const char* name;
    std::shared_ptr<const KavrelBidResult> result;
    json expected;
  };
  // Booleans map to "win" or "loss"; empty strings, nullopt and an empty or null user info are
  // left out; inside the user info, empty keys are dropped at any nesting while null values are
  // kept.
  const std::vector<Case> cases = {
      {"win with every field",
       KavrelBidResult::create("splash", "slot-1", "load-1", true, "12.5", "10.0", "lost", json::object()),
       json{{"ad_type", "splash"},
            {"slot_id", "slot-1"},
            {"load_id", "load-1"},
            {"result", "win"},
            {"win_price", "12.5"},
            {"second_price", "10.0"},
            {"loss_reason", "lost"}}},
      {"loss, empty and absent fields left out",
       KavrelBidResult::create("", std::nullopt, "load-2", false, "", std::nullopt, "", nullptr),
       json{{"load_id", "load-2"}, {"result", "loss"}}},
      {"plain values stay, empty keys go",
       KavrelBidResult::create(std::nullopt, std::nullopt, std::nullopt, true, std::nullopt, std::nullopt,
                               std::nullopt,
                               json{{"s", "x"},
                                    {"n", 1.5},
                                    {"b", false},
                                    {"z", nullptr},
                                    {"", "dropped"},
                                    {"list", json::array({1, "two", json{{"", 3}, {"k", 4}}})}}),
       json{{"result", "win"},
            {"user_info",
             {{"s", "x"},
              {"n", 1.5},
              {"b", false},
              {"z", nullptr},
              {"list", json::array({1, "two", {{"k", 4}}})}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing per case makes each case's event the only one recorded.
    monitor_.clear();
    sdk_->recordBidResult(c.result);
    ASSERT_EQ(monitor_.keys(), Strings{"ad_bid_result"});
    EXPECT_EQ(monitor_.named("ad_bid_result")[0], c.expected);
  }

  // Depth: the user info is depth 0; a container reached at depth 8 is sent as its text.
  EXPECT_EQ(KavrelBidSerializableValue(nested(7), 0), nested(7));
  json deep = nested(8);
  json expected = json{{"leaf", 1}}.dump();
  for (int i = 0; i < 8; ++i) expected = json{{"n", expected}};
  EXPECT_EQ(KavrelBidSerializableValue(deep, 0), expected);
  EXPECT_EQ(KavrelBidSerializableValue(json::array({json::array({1})}), 7), json::array({"[1]"}));

  monitor_.clear();
  // A null bid result sends no event at all.
  sdk_->recordBidResult(nullptr);
  EXPECT_TRUE(monitor_.keys().empty());
}

}  // namespace

/*
 * Tests the bridges between the SDK facade and its subsystems. These are the remote-config
 * applier, which sets debug mode, checks the version and sets upload settings, and the providers
 * that give analysis state, log parameters, the log URL and a signed config request, plus a
 * monitor forwarder. Most of them read the shared KavrelSdk and KavrelRemoteConfigManager
 * singletons, so tests feed configuration through applyConfigDictionaryForTesting and then ask the
 * applier to apply it. AuditRecorder and MonitorRecorder capture the audit lines and monitor
 * events that the tests check. The fixture sends remote-config requests to the test's own
 * executor, and after each test it destroys the SDK and waits for the log reporter.
 */
#include <KavrelAdSDK/KavrelLogger.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Sdk/SdkTestSupport.h"
#include "Sources/Core/Network/KavrelRequestQueue.h"
#include "Sources/Core/RemoteConfig/KavrelConfigRequestFactory.h"
#include "Sources/Core/RemoteConfig/KavrelDomainManager.h"
#include "Sources/Core/RemoteConfig/KavrelRemoteConfigManager.h"
#include "Sources/Sdk/KavrelSdkInternal.h"
#include "Sources/Sdk/KavrelSdkLogBridges.h"
#include "Sources/Sdk/KavrelSdkRemoteConfigBridges.h"
#include "Sources/Tracking/KavrelLogReporter.h"
#include "Sources/Tracking/KavrelUploadScheduler.h"
#include "Support/Platform/TestEnvironment.h"

namespace {

using kavrel::test::sdk::AuditRecorder;
using kavrel::test::sdk::HoldingExecutor;
using kavrel::test::sdk::MonitorRecorder;
using nlohmann::json;

class SdkBridgesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Remote-config requests go to the fixture's HoldingExecutor instead of a real queue; this is
    // set before any test body runs.
    KavrelSdkInternal::setRemoteConfigRequestQueueForTesting(KavrelRequestQueue::create(executor_, 1));
  }
  // The pipeline is taken apart before the shared resets run: they close the event database without
  // waiting for work still running on it.
  void TearDown() override {
    KavrelSdk::sharedInstance()->destroy();
    KavrelLogReporter::waitForReleases();
  }

  // Builds a fresh applier over the shared SDK, whose local debug flag is the given value.
  std::shared_ptr<KavrelSdkRemoteConfigApplier> applierFor(bool localDebug) {
    auto config = KavrelSdkConfig::builderWithAppId("app-1", "key-1")->withDebugMode(localDebug)->build();
    return std::make_shared<KavrelSdkRemoteConfigApplier>(sdk_, config);
  }

  kavrel::test::TestEnvironment env_;
  AuditRecorder audit_;
  std::shared_ptr<HoldingExecutor> executor_ = std::make_shared<HoldingExecutor>();
  std::shared_ptr<KavrelSdk> sdk_ = KavrelSdk::sharedInstance();
  std::shared_ptr<KavrelRemoteConfigManager> manager_ = KavrelRemoteConfigManager::sharedManager();
};

// The effective debug mode is local OR remote, and the audit line shows all three values. With
// local 0 and remote 1 it is 1. With local 1 and remote 0 it stays 1, so the remote switch can
// turn logging on but cannot turn it off against the publisher's flag.
TEST_F(SdkBridgesTest, RemoteDebugSwitchTurnsLoggingOnButNeverOffAgainstThePublisher) {
  auto applier = applierFor(false);
  manager_->applyConfigDictionaryForTesting(json{{"enable_debug_mode", true}});
  applier->applyCurrentConfig();
  EXPECT_TRUE(KavrelLogger::isDebugMode());
  EXPECT_TRUE(audit_.hasLineContaining("Debug mode applied: local=0, remote=1, effective=1"));

  // A later configuration without the switch: back to the publisher's flag.
  manager_->applyConfigDictionaryForTesting(json::object());
  // onConfigUpdated re-applies from the manager's current configuration. With no switch present,
  // local 0 is what takes effect.
  applier->onConfigUpdated();
  EXPECT_FALSE(KavrelLogger::isDebugMode());

  auto local = applierFor(true);
  manager_->applyConfigDictionaryForTesting(json{{"enable_debug_mode", false}});
  local->applyCurrentConfig();
  EXPECT_TRUE(KavrelLogger::isDebugMode());
  // A failed update keeps what is in force.
  local->onConfigUpdateFailedWithErrorCode(6000, "Network error");
  EXPECT_TRUE(KavrelLogger::isDebugMode());
}

// Returns -1, 0 or 1. Missing parts count as zero, so "2.1" equals "2.1.0". Parts compare as
// numbers, so 10 beats 9. The non-numeric "x" ranks below 1, and an empty version ranks below
// "1.0.0".
TEST_F(SdkBridgesTest, VersionsCompareNumericallyPartByPart) {
  struct Case {
    const char* current;
    const char* required;
    int expected;
  };
  const std::vector<Case> cases = {
      {"2.1.0", "2.1.1", -1}, {"2.1.0", "2.1", 0},   {"2.1.0", "2.1.0.0", 0}, {"2.1.0", "2.1.0.1", -1},
      {"10.0", "9.9", 1},     {"2.1.0", "2.x.0", 1}, {"", "1.0.0", -1},       {"2.1.0", "1.0.0", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.current) + " vs " + c.required);
    EXPECT_EQ(KavrelSdkRemoteConfigApplier::compareVersion(c.current, c.required), c.expected);
  }

  auto applier = applierFor(true);
  // The current version compared here is 2.1.0, so 2.1.1 asks for an upgrade, while 2.1 passes.
  manager_->applyConfigDictionaryForTesting(json{{"sdk_version_check", "2.1.1"}});
  applier->applyCurrentConfig();
  EXPECT_TRUE(
      audit_.hasLineContaining("SDK version check: current=2.1.0 < required=2.1.1, please upgrade SDK"));
  manager_->applyConfigDictionaryForTesting(json{{"sdk_version_check", "2.1"}});
  applier->applyCurrentConfig();
  EXPECT_TRUE(audit_.hasLineContaining("SDK version check passed: current=2.1.0, required=2.1"));
}

TEST_F(SdkBridgesTest, UploadSettingsReachTheLogReporterBounded) {
  // The scheduler exists only once the SDK is initialised, so initialisation has to come first.
  ASSERT_TRUE(sdk_->initWithConfig(KavrelSdkConfig::builderWithAppId("app-1", "key-1")->build()));
  auto scheduler = KavrelLogReporter::sharedReporter()->uploadScheduler();
  auto applier = applierFor(false);
  struct Case {
    json config;
    int64_t batchSize;
    int64_t intervalMs;
  };
  // With no settings, the defaults are 20 and 30000 ms. report_interval is given in seconds and
  // stored in milliseconds, so 60 becomes 60000. The settings are read both under global_settings
  // and at the top level. Values out of range are clamped: a batch size of 500 becomes 100, and an
  // interval of 1 second becomes 5000 ms.
  const std::vector<Case> cases = {
      {json::object(), 20, 30000},
      {json{{"global_settings", {{"report_batch_size", 5}, {"report_interval", 60}}}}, 5, 60000},
      {json{{"report_batch_size", 500}, {"report_interval", 1}}, 100, 5000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config.dump());
    manager_->applyConfigDictionaryForTesting(c.config);
    applier->applyCurrentConfig();
    EXPECT_EQ(scheduler->batchSize(), c.batchSize);
    EXPECT_EQ(scheduler->uploadIntervalMs(), c.intervalMs);
  }
}

TEST_F(SdkBridgesTest, AnalysisStateFollowsTheFacadeAndAnswersNoOnceItIsGone) {
  // The provider asks the SDK on every call, so it follows the state changes below without being
  // rebuilt.
  KavrelSdkAnalysisStateProvider provider(sdk_);
  EXPECT_EQ(provider.sdkStateName(), "NOT_INITIALIZED");
  EXPECT_EQ(provider.appKey(), "");
  ASSERT_TRUE(sdk_->initWithConfig(KavrelSdkConfig::builderWithAppId("app-1", "key-1")->build()));
  EXPECT_FALSE(provider.isStarted());
  EXPECT_EQ(provider.appId(), "app-1");
  EXPECT_EQ(provider.appKey(), "key-1");
  // Starting finishes asynchronously: the state stays STARTING until the environment drains its
  // queue.
  sdk_->startWithCallback(nullptr);
  EXPECT_FALSE(provider.isStarted());
  EXPECT_EQ(provider.sdkStateName(), "STARTING");
  env_.runUntilIdle();
  EXPECT_TRUE(provider.isStarted());
  EXPECT_EQ(provider.sdkStateName(), "STARTED");
  sdk_->destroy();
  EXPECT_FALSE(provider.isStarted());
  EXPECT_EQ(provider.appId(), "");

  std::weak_ptr<KavrelSdk> gone;
  // A provider whose SDK is gone answers false or an empty string. The common-params provider
  // still returns an object, but without sdk_version.
  EXPECT_FALSE(KavrelSdkAnalysisStateProvider(gone).isStarted());
  EXPECT_EQ(KavrelSdkAnalysisStateProvider(gone).sdkStateName(), "");
  EXPECT_EQ(KavrelSdkLogCommonParamsProvider(gone, nullptr).commonParams()->value("sdk_version", "absent"),
            "absent");
}

TEST_F(SdkBridgesTest, LogProvidersGiveTheCommonParametersAndTheCurrentLogURL) {
  auto config = KavrelSdkConfig::builderWithAppId("app-1", "key-1")->build();
  const auto params = KavrelSdkLogCommonParamsProvider(sdk_, config).commonParams();
  ASSERT_TRUE(params && params->is_object());
  EXPECT_EQ((*params)["sdk_version"], "2.1.0");
  EXPECT_EQ((*params)["app_info"]["app_id"], "app-1");

  KavrelSdkLogServerURLProvider urls;
  // The URL is read on each call, so a later domain configuration changes it without building a
  // new provider.
  EXPECT_EQ(urls.serverUrl(), "https://log.kavrel.example/api/v1/log/report");
  KavrelDomainManager::applyConfig(json{{"log_report_base_url", "https://logs.other.example"}});
  EXPECT_EQ(urls.serverUrl(), "https://logs.other.example/api/v1/log/report");
}

TEST_F(SdkBridgesTest, RequestProviderSignsForItsOwnConfigurationAndMonitorForwardsFetches) {
  auto config = KavrelSdkConfig::builderWithAppId("app-1", "key-1")->build();
  KavrelSdkRemoteConfigRequestProvider provider(config, "2.1.0");
  // The argument is ignored, and the request carries the app id from the provider's own
  // configuration.
  auto request = provider.buildConfigRequestForAppId("ignored");
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->headers().at("X-App-Id"), "app-1");
  EXPECT_EQ(request->body()["sdk_version"], "2.1.0");
  // Recomputing from the request's own body, credentials and timestamp header must give the same
  // X-Sign, so the signature covers exactly those inputs.
  EXPECT_EQ(request->headers().at("X-Sign"),
            KavrelConfigRequestFactory::buildSignatureWithJSONBodyForTesting(
                request->bodyJSONString(), "app-1", "key-1", request->headers().at("X-Timestamp")));

  MonitorRecorder monitor;
  // The forwarder is built without a monitor and still reaches the recorder. Its values arrive as
  // strings, as the checks below show.
  KavrelSdkRemoteConfigMonitor forwarder;
  forwarder.onConfigFetchStart();
  forwarder.onConfigFetchResultWithSuccess(false, 6000);
  EXPECT_EQ(monitor.keys(), (std::vector<std::string>{"remote_config_start", "remote_config_result"}));
  const auto result = monitor.named("remote_config_result").at(0);
  EXPECT_EQ(result["success"], "false");
  EXPECT_EQ(result["error_code"], "6000");
}

}  // namespace

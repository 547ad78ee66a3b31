#include <KavrelAdSDK/KavrelLogger.h>
#include <KavrelAdSDK/KavrelSdk.h>
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <set>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Sdk/SdkTestSupport.h"
#include "Sources/Core/Storage/KavrelSdkUuidStore.h"
#include "Sources/Core/Storage/KavrelStorage.h"
#include "Sources/Tracking/KavrelLogReporter.h"
#include "Sources/Tracking/KavrelUploadScheduler.h"
#include "Support/AdServerFixture.h"
#include "Support/Platform/TestEnvironment.h"
#include "Tools/AdServer/ConfigEndpoint.h"
#include "Tools/AdServer/LogReportEndpoint.h"

namespace {

using kavrel::test::AdServerFixture;
using kavrel::test::sdk::RecordingInitCallback;
using kavrel::tools::ConfigEndpoint;
using kavrel::tools::LogReportEndpoint;
using nlohmann::json;
using Strings = std::vector<std::string>;
namespace dispatch = kavrel::platform::dispatch;

constexpr const char* kAppId = "e2e-sdk-app";
constexpr const char* kAppKey = "e2e-sdk-secret";

// The library as a host app uses it, against the reference server over verified HTTPS under the
// deployment host names: the configuration and log-report endpoints check every signature themselves.
class SdkEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    configEndpoint_.install(fixture_.server());
    configEndpoint_.registerApp(kAppId, kAppKey, remoteConfig_);
    logEndpoint_.setAppKey(kAppId, kAppKey);
    logEndpoint_.registerRoutes(fixture_.server());
  }

  void TearDown() override {
    KavrelSdk::sharedInstance()->destroy();
    KavrelLogReporter::waitForReleases();
  }

  // Initialises and starts like a host app's launch; returns what the start callback heard.
  Strings launch() {
    auto sdk = KavrelSdk::sharedInstance();
    EXPECT_TRUE(sdk->initWithConfig(KavrelSdkConfig::builderWithAppId(kAppId, kAppKey)->build()));
    Strings heard;
    sdk->startWithCallback(std::make_shared<RecordingInitCallback>(&heard));
    EXPECT_TRUE(dispatch::MainQueue::shared().runUntil([&] { return !heard.empty(); }, 20'000));
    return heard;
  }

  // Waits until the remote settings are in force (they arrive on the main queue).
  bool remoteSettingsApplied() {
    return dispatch::MainQueue::shared().runUntil(
        [] {
          auto scheduler = KavrelLogReporter::sharedReporter()->uploadScheduler();
          return scheduler && scheduler->batchSize() == 7;
        },
        20'000);
  }

  // Flushes the log pipeline (one upload pass each time) until the server accepted `count` events of `key`.
  bool uploadUntilServerHas(const std::string& key, size_t count) {
    for (int pass = 0; pass < 10 && acceptedEvents(key).size() < count; ++pass) {
      // Pumps the main queue meanwhile: monitor events of the start still arrive there.
      auto done = std::make_shared<std::atomic<bool>>(false);
      KavrelLogReporter::sharedReporter()->flushWithCompletion([done] { done->store(true); });
      if (!dispatch::MainQueue::shared().runUntil([done] { return done->load(); }, 20'000)) return false;
    }
    return acceptedEvents(key).size() >= count;
  }

  std::vector<json> acceptedEvents(const std::string& key) const {
    std::vector<json> out;
    for (const auto& event : logEndpoint_.events()) {
      if (event.value("event_key", "") == key) out.push_back(event);
    }
    return out;
  }

  kavrel::test::TestEnvironment env_{
      kavrel::test::TestEnvironment::Options{.manualClock = false, .manualQueues = false}};
  AdServerFixture fixture_;
  ConfigEndpoint configEndpoint_;
  LogReportEndpoint logEndpoint_;
  const json remoteConfig_ = {{"enable_debug_mode", true},
                              {"refresh_interval", 3600},
                              {"global_settings", {{"report_batch_size", 7}, {"report_interval", 12}}}};
};

TEST_F(SdkEndToEndTest, InitAndStartFetchApplyCacheAndUploadTheBootstrapEvents) {
  EXPECT_EQ(launch(), Strings{"cb success state=3"}) << "onSuccess off the main queue or not STARTED";
  EXPECT_FALSE(KavrelSdkConfig::builderWithAppId(kAppId, kAppKey)->build()->isDebugMode());

  // The signed configuration request was accepted by the server, and its answer is in force.
  ASSERT_TRUE(remoteSettingsApplied());
  EXPECT_TRUE(KavrelLogger::isDebugMode());
  EXPECT_EQ(KavrelLogReporter::sharedReporter()->uploadScheduler()->uploadIntervalMs(), 12'000);
  const auto configRequests = fixture_.server().requestsForPath(ConfigEndpoint::kPath);
  ASSERT_EQ(configRequests.size(), 1u);
  const auto& request = configRequests[0];
  EXPECT_EQ(request.header("Host").value_or(""), std::string(AdServerFixture::kConfigHost));
  EXPECT_EQ(request.header("X-App-Id").value_or(""), kAppId);
  EXPECT_EQ(request.header("X-Sign").value_or(""),
            ConfigEndpoint::expectedSignature(request.body, kAppId, kAppKey,
                                              request.header("X-Timestamp").value_or("")));
  const std::string cached = KavrelStorage::stringForKey(std::string("remote_config_json_") + kAppId, "");
  EXPECT_EQ(json::parse(cached, nullptr, false), remoteConfig_);

  // The bootstrap events reach the log endpoint, signed and verified there, with the common parameters.
  ASSERT_TRUE(uploadUntilServerHas("sdk_start_result", 1));
  ASSERT_TRUE(uploadUntilServerHas("remote_config_result", 1));
  const auto initStart = acceptedEvents("sdk_init_start");
  const auto initResult = acceptedEvents("sdk_init_result");
  ASSERT_EQ(initStart.size(), 1u);
  ASSERT_EQ(initResult.size(), 1u);
  EXPECT_EQ(initResult[0]["event_params"]["stage"], "init");
  EXPECT_EQ(initResult[0]["event_params"]["success"], "true");
  EXPECT_EQ(initResult[0]["event_params"]["operation_id"], initStart[0]["event_params"]["operation_id"]);
  EXPECT_EQ(initResult[0]["common_params"]["sdk_version"], "2.1.0");
  EXPECT_EQ(initResult[0]["common_params"]["app_info"]["app_id"], kAppId);
  std::set<std::string> keys;
  for (const auto& event : logEndpoint_.events()) keys.insert(event.value("event_key", ""));
  for (const char* key :
       {"sdk_start_start", "sdk_start_result", "remote_config_start", "remote_config_result"}) {
    EXPECT_TRUE(keys.count(key)) << key;
  }
  const auto logRequest = fixture_.server().requestsForPath(LogReportEndpoint::kPath).at(0);
  EXPECT_EQ(logRequest.header("Host").value_or(""), std::string(AdServerFixture::kLogHost));

  // A new process over the same data root: every singleton back to its first-use state, files kept.
  // The old pipeline stops first, as it would with its process: the resets close the event database
  // without waiting for work still running on it.
  const std::string installId = KavrelSdkUuidStore::uuid();
  KavrelLogReporter::resetSharedReporter();
  kavrel::platform::foundation::runProcessResets();
  dispatch::MainQueue::shared().resetForTesting();
  EXPECT_FALSE(KavrelLogger::isDebugMode());

  EXPECT_EQ(launch(), Strings{"cb success state=3"});
  // The cached configuration is fresh: it is applied without asking the server again.
  ASSERT_TRUE(remoteSettingsApplied());
  EXPECT_TRUE(KavrelLogger::isDebugMode());
  EXPECT_EQ(fixture_.server().requestsForPath(ConfigEndpoint::kPath).size(), 1u);
  EXPECT_EQ(KavrelSdkUuidStore::uuid(), installId);
  ASSERT_TRUE(uploadUntilServerHas("sdk_init_result", 2));
  EXPECT_NE(acceptedEvents("sdk_init_result")[1]["event_params"]["operation_id"],
            initResult[0]["event_params"]["operation_id"]);
}

}  // namespace

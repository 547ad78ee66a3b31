/*
 * Drives the remote configuration manager against the reference config endpoint over real HTTPS
 * and checks both sides of the signed request. SetUp registers one app with the endpoint.
 * startWithKey then attaches a monitor and a listener to the shared manager and hands it a
 * FactoryProvider, which signs with a chosen key and can alter headers afterwards to provoke the
 * server's refusals. Tests read the listener's event strings, the manager's values, the stored
 * cache and the requests the server recorded. A last, fixture-free test compares the endpoint's
 * canonical form and signature with the client factory's.
 */
#include <KavrelAdSDK/KavrelSdkConfig.h>
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Core/RemoteConfig/RemoteConfigFakes.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Sources/Core/RemoteConfig/KavrelConfigRequestFactory.h"
#include "Sources/Core/RemoteConfig/KavrelRemoteConfigManager.h"
#include "Sources/Core/Storage/KavrelStorage.h"
#include "Support/AdServerFixture.h"
#include "Support/Platform/TestEnvironment.h"
#include "Tools/AdServer/ConfigEndpoint.h"

using kavrel::test::AdServerFixture;
using kavrel::test::remoteconfig::RecordingListener;
using kavrel::test::remoteconfig::RecordingMonitor;
using nlohmann::json;
using Strings = std::vector<std::string>;

namespace {

// The app id and key are registered with the endpoint in SetUp; a provider built with any other
// key signs requests that the endpoint rejects.
constexpr const char* kAppId = "e2e-app";
constexpr const char* kAppKey = "e2e-secret";

using HeaderTweak = std::function<void(std::map<std::string, std::string>&)>;

// Builds the real signed request for the app, as the facade's bridge does; `tweak` may then alter the
// headers.
class FactoryProvider : public KavrelRemoteConfigRequestProvider {
 public:
  FactoryProvider(std::string appKey, HeaderTweak tweak)
      : appKey_(std::move(appKey)), tweak_(std::move(tweak)) {}
  // Returns the factory's request unchanged when building fails (null) or when no tweak was given.
  // Otherwise it rebuilds the request from the same body with the tweaked header map, so any
  // header the tweak leaves alone keeps the value computed over the original request.
  std::shared_ptr<const KavrelConfigRequestData> buildConfigRequestForAppId(
      const std::string& appId) override {
    auto config = KavrelSdkConfig::builderWithAppId(appId, appKey_)->build();
    kavrel::platform::foundation::Error error;
    // The error output is not inspected here; a failed build shows up only as a null request.
    auto request = KavrelConfigRequestFactory::buildWithConfig(config, "1.0.0", &error);
    if (!request || !tweak_) return request;
    auto headers = request->headers();
    tweak_(headers);
    return KavrelConfigRequestData::create(request->body(), request->bodyJSONString(), request->bodyData(),
                                           headers);
  }

 private:
  std::string appKey_;
  HeaderTweak tweak_;
};

class RemoteConfigEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    endpoint_.install(fixture_.server());
    // The registered answer holds one key and a refresh interval of 600, which the first test
    // expects back from effectiveRefreshIntervalMs as 600'000, i.e. scaled by 1000.
    endpoint_.registerApp(kAppId, kAppKey, json{{"k", "from server"}, {"refresh_interval", 600}});
  }

  // The monitor and listener are attached before initWithAppId so the first outcome is recorded.
  // The wait ends at the first listener event, success or failure, or fails after 20'000 ms of
  // pumping.
  void startWithKey(const std::string& appKey, HeaderTweak tweak = nullptr) {
    manager_->setMonitorCallback(monitor_);
    manager_->addOnConfigUpdatedListener(listener_);
    manager_->initWithAppId(kAppId, std::make_shared<FactoryProvider>(appKey, std::move(tweak)));
    // Real HTTPS round trip: pump the main queue until the outcome arrives.
    ASSERT_TRUE(
        kavrel::platform::dispatch::MainQueue::shared().runUntil([&] { return !events_.empty(); }, 20'000));
  }

  // Uses a real clock and real queues, so the HTTPS exchange runs on actual threads and timers
  // rather than a manually advanced clock.
  kavrel::test::TestEnvironment env_{
      kavrel::test::TestEnvironment::Options{.manualClock = false, .manualQueues = false}};
  AdServerFixture fixture_;
  kavrel::tools::ConfigEndpoint endpoint_;
  Strings events_;
  Strings monitorEvents_;
  std::shared_ptr<RecordingListener> listener_ = std::make_shared<RecordingListener>(&events_);
  std::shared_ptr<RecordingMonitor> monitor_ = std::make_shared<RecordingMonitor>(&monitorEvents_);
  // This is the shared singleton, so its state carries over between starts unless destroy is
  // called, as the table-driven test does after each case.
  std::shared_ptr<KavrelRemoteConfigManager> manager_ = KavrelRemoteConfigManager::sharedManager();
};

TEST_F(RemoteConfigEndToEndTest, SignedFetchOverHttpsIsAppliedAndCached) {
  startWithKey(kAppKey);
  EXPECT_EQ(events_, Strings{"updated"});
  EXPECT_EQ(manager_->stringForKey("k", ""), "from server");
  EXPECT_EQ(manager_->effectiveRefreshIntervalMs(), 600'000);
  // The cache key is the prefix plus the app id, and the stored value is the server's answer as
  // compact JSON text.
  EXPECT_EQ(KavrelStorage::stringForKey(std::string("remote_config_json_") + kAppId, ""),
            R"({"k":"from server","refresh_interval":600})");
  // Monitor events may arrive after the listener's, so this waits for both the start and success
  // entries before comparing them.
  kavrel::platform::dispatch::MainQueue::shared().runUntil([&] { return monitorEvents_.size() == 2; }, 5'000);
  EXPECT_EQ(monitorEvents_, (Strings{"start", "success 0"}));

  auto received = fixture_.server().requestsForPath(kavrel::tools::ConfigEndpoint::kPath);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].header("Host").value_or(""), std::string(AdServerFixture::kConfigHost));
  EXPECT_EQ(received[0].header("X-App-Id").value_or(""), kAppId);
  // Only the signature's length is checked here; its value is compared with the endpoint's
  // expectation in the last test.
  EXPECT_EQ(received[0].header("X-Sign").value_or("").size(), 64u);
}

TEST_F(RemoteConfigEndToEndTest, WrongAppKeyGetsTheSignatureErrorAndNoRetry) {
  startWithKey("not-the-key");
  EXPECT_EQ(events_, Strings{"failed 90102 签名错误"});
  EXPECT_FALSE(manager_->hasKey("k"));
  // Exactly one request reached the endpoint, so the signature failure was not retried within the
  // wait.
  EXPECT_EQ(fixture_.server().requestsForPath(kavrel::tools::ConfigEndpoint::kPath).size(), 1u);
}

TEST_F(RemoteConfigEndToEndTest, EndpointRefusesUnsignedUnknownOrTamperedRequests) {
  struct Case {
    const char* name;
    HeaderTweak tweak;
    std::string event;
  };
  // Each case starts from a correctly signed request and changes one header after signing. Missing
  // headers expect 90101, an unregistered id expects 90104, and a changed timestamp or signature
  // case expects 90102, so the endpoint compares the signature case-sensitively.
  const std::vector<Case> cases = {
      {"no signature", [](auto& h) { h.erase("X-Sign"); }, "failed 90101 参数缺失"},
      {"no timestamp", [](auto& h) { h.erase("X-Timestamp"); }, "failed 90101 参数缺失"},
      {"unknown app", [](auto& h) { h["X-App-Id"] = "someone-else"; }, "failed 90104 App 未注册"},
      {"timestamp changed after signing", [](auto& h) { h["X-Timestamp"] = "1"; }, "failed 90102 签名错误"},
      {"signature upper-cased",
       [](auto& h) {
         // Each byte goes through unsigned char before toupper, which is undefined for negative
         // char values.
         for (auto& c : h["X-Sign"]) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       },
       "failed 90102 签名错误"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Recorded events are cleared here and the manager is destroyed at the end of each pass;
    // otherwise the shared manager and recorder would carry the previous case's outcome into the
    // next.
    events_.clear();
    startWithKey(kAppKey, c.tweak);
    EXPECT_EQ(events_, Strings{c.event});
    EXPECT_FALSE(manager_->hasKey("k"));
    manager_->destroy();
  }
}

TEST(ConfigEndpointSignatureTest, ServerCanonicalFormMatchesTheClientFactory) {
  // The bodies cover string escapes, nested objects and arrays, null, an empty string, empty
  // containers, booleans, doubles, a negative number and a large integer, since both sides must
  // flatten each of them identically.
  const std::vector<std::string> bodies = {
      R"({"sdk_version":"1.0.0","app_info":{"app_id":"a/b","name":"x\"y"},"meta":{"request_id":"r","request_timestamp":1700000000000}})",
      R"({"device_info":{"density":2.0,"ratio":2.625,"list":[1,"s",{"z":1,"a":null}]},"empty":"","none":null,"obj":{},"arr":[],"flag":true})",
      R"({"text":"line\nbreak\ttab","neg":-5,"big":12345678901234})",
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    EXPECT_EQ(kavrel::tools::ConfigEndpoint::canonicalQueryString(body),
              KavrelConfigRequestFactory::buildCanonicalQueryStringFromJSONBodyForTesting(body));
    EXPECT_EQ(kavrel::tools::ConfigEndpoint::expectedSignature(body, "app", "key", "1700000000000"),
              KavrelConfigRequestFactory::buildSignatureWithJSONBodyForTesting(body, "app", "key",
                                                                               "1700000000000"));
  }
  // These edge cases are checked on the server side only: a top-level array yields an empty
  // canonical string, and an empty object yields an empty signature.
  EXPECT_EQ(kavrel::tools::ConfigEndpoint::canonicalQueryString("[1]"), "");
  EXPECT_EQ(kavrel::tools::ConfigEndpoint::expectedSignature("{}", "app", "key", "1"), "");
}

}  // namespace

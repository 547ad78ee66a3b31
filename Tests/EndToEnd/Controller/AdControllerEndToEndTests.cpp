/*
 * Loads interstitials through a test controller from the reference server. It checks what the host
 * listener, the controller state, the server's request log and the SDK monitor each see. SetUp
 * registers the app and gives the loader a new request queue. It then redirects monitor events
 * into events_ and initialises the SDK. events_ is guarded by mutex_, both where the handler
 * appends and where eventsNamed reads. The three tests cover a successful load whose load id runs
 * through the monitor reports, a refusal for a slot without a fixture, and a stalled answer cut
 * off by the load timeout.
 */
#include <KavrelAdSDK/KavrelAdListener.h>
#include <KavrelAdSDK/KavrelAdMeta.h>
#include <KavrelAdSDK/KavrelSdk.h>
#include <KavrelAdSDK/KavrelSdkConfig.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Platform/Dispatch/MainQueue.h"
#include "Sources/Ads/Controller/KavrelBaseAdController.h"
#include "Sources/Core/Network/KavrelRequestQueue.h"
#include "Sources/Loading/KavrelAdLoader.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Tracking/KavrelLogReporter.h"
#include "Sources/Tracking/KavrelSdkMonitor.h"
#include "Support/AdServerFixture.h"
#include "Support/InterstitialTestController.h"
#include "Support/Platform/TestEnvironment.h"
#include "Tools/AdServer/AdEndpoint.h"
#include "Tools/AdServer/AdFixtures.h"

namespace {

namespace dispatch = kavrel::platform::dispatch;
namespace fixtures = kavrel::tools::fixtures;
using kavrel::tools::AdEndpoint;
using Log = std::vector<std::string>;

constexpr const char* kAppId = "e2e-ctrl-app";
constexpr const char* kAppKey = "e2e-ctrl-key";

using kavrel::test::InterstitialTestController;

struct RecordingListener : KavrelAdListener {
  void onAdLoaded() override { log.push_back("loaded"); }
  void onAdLoadFailed(const std::shared_ptr<const KavrelError>& error) override {
    // Formats failures as "failed:<code> <message>" so that one string comparison checks both the
    // code and the text.
    log.push_back("failed:" + std::to_string(error->code()) + " " + error->message());
  }
  Log log;
};

// The library initialised as a host app does, loading through a controller from the reference server
// over verified HTTPS under the deployment host names.
class AdControllerEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    endpoint_.install(server_.server());
    endpoint_.registerApp(kAppId, kAppKey);
    KavrelAdLoader::configureForTestingWithRequestQueue(KavrelRequestQueue::create(), nullptr, 0);
    KavrelSdkMonitor::sharedMonitor()->setTrackHandlerForTesting(
        [this](const std::string& key, const nlohmann::json& params) {
          std::lock_guard<std::mutex> lock(mutex_);
          events_.emplace_back(key, params);
        });
    ASSERT_TRUE(KavrelSdk::sharedInstance()->initWithConfig(
        KavrelSdkConfig::builderWithAppId(kAppId, kAppKey)->build()));
  }

  void TearDown() override {
    KavrelSdk::sharedInstance()->destroy();
    KavrelLogReporter::waitForReleases();
  }

  // Every controller shares listener_, so a test sees the callbacks of all the controllers it made
  // in one log.
  std::shared_ptr<InterstitialTestController> makeController(const std::string& slotId) {
    auto controller = std::make_shared<InterstitialTestController>(slotId);
    controller->setListener(listener_);
    return controller;
  }

  bool waitForCallback() {
    // Waits for the first listener callback of any kind.
    return dispatch::MainQueue::shared().runUntil([this] { return !listener_->log.empty(); }, 20'000);
  }

  // Returns the params of every event with that key, in the order they were reported, copied out
  // under the lock.
  std::vector<nlohmann::json> eventsNamed(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<nlohmann::json> out;
    for (const auto& [name, params] : events_) {
      if (name == key) out.push_back(params);
    }
    return out;
  }

  kavrel::test::TestEnvironment env_;
  kavrel::test::AdServerFixture server_;
  AdEndpoint endpoint_;  // after the server: it releases stalled answers before the server stops
  std::shared_ptr<RecordingListener> listener_ = std::make_shared<RecordingListener>();
  std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
};

TEST_F(AdControllerEndToEndTest, LoadsAnAdFromTheServer) {
  auto controller = makeController(fixtures::kInterstitialSlotId);
  controller->load();
  ASSERT_TRUE(waitForCallback());
  EXPECT_EQ(listener_->log, Log{"loaded"});
  EXPECT_TRUE(controller->isReady());

  auto ad = controller->loadedAdData();
  ASSERT_NE(ad, nullptr);
  auto meta = controller->adMeta();
  EXPECT_EQ(meta->adId(), ad->adId());
  EXPECT_EQ(meta->requestId(), ad->requestId());
  EXPECT_TRUE(meta->requestId().has_value());
  EXPECT_EQ(meta->slotId(), fixtures::kInterstitialSlotId);

  // The server saw one signed request; the load's id runs through every monitor report of the load.
  EXPECT_EQ(server_.server().requestsForPath(AdEndpoint::kPath).size(), 1u);
  auto results = eventsNamed("ad_load_result");
  ASSERT_EQ(results.size(), 1u);
  // The monitor reports success as the string "true". value() falls back to "" when the key is
  // missing, so a missing field fails the comparison instead of throwing.
  EXPECT_EQ(results[0].value("success", ""), "true");
  EXPECT_EQ(results[0].value("load_id", ""), *meta->loadId());
  EXPECT_EQ(eventsNamed("ad_load_start").at(0).value("load_id", ""), *meta->loadId());
}

TEST_F(AdControllerEndToEndTest, ServerRefusalReachesTheListener) {
  // No fixture exists for this slot, so the server refuses it. The test expects exactly one
  // failure callback with the code and text shown, and the controller back in the idle state.
  auto controller = makeController("slot_without_fixture");
  controller->load();
  ASSERT_TRUE(waitForCallback());
  EXPECT_EQ(listener_->log, Log{"failed:20301 90202: 广告位不存在"});
  EXPECT_EQ(controller->state(), KavrelAdControllerStateIdle);
}

TEST_F(AdControllerEndToEndTest, TimeoutCancelsTheRequestInFlight) {
  // The scripted stall holds back the server's answer for this slot until releaseStalled is
  // called.
  endpoint_.scriptSlot(fixtures::kInterstitialSlotId, {AdEndpoint::Scripted::stall()});
  auto controller = makeController(fixtures::kInterstitialSlotId);
  controller->load();
  // Waits until the request has reached the server before moving the clock, so the timeout fires
  // while the request is in flight.
  ASSERT_TRUE(server_.server().waitForRequestCount(1, 20'000));
  // Advancing the manual clock by 5000 triggers the load timeout. The listener sees it as one
  // failure whose text names 5000ms.
  env_.advanceBy(5000);
  EXPECT_EQ(listener_->log, Log{"failed:20402 加载超时(5000ms)"});

  endpoint_.releaseStalled();  // the answer comes too late: the request was cancelled
  // Polls monitor events for a request result whose stage is "cancelled", which shows that the
  // late answer was discarded.
  auto cancelled = [this] {
    for (const auto& result : eventsNamed("ad_request_result")) {
      if (result.value("stage", "") == "cancelled") return true;
    }
    return false;
  };
  EXPECT_TRUE(dispatch::MainQueue::shared().runUntil(cancelled, 20'000));
  dispatch::MainQueue::shared().runUntilIdle();
  // After the queue is drained, the listener still holds only the timeout failure.
  EXPECT_EQ(listener_->log.size(), 1u);
  EXPECT_EQ(controller->state(), KavrelAdControllerStateIdle);
}

}  // namespace

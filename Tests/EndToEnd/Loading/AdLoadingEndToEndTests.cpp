/*
 * Drives the ad loader end to end against the in-process reference ad server. The fixture installs
 * the ad endpoint, registers one app, points KavrelAdLoader at a fresh request queue and builds a
 * default config. Each test then issues loads through the public load entry points. Outcome
 * records whichever callback fires, and wait pumps the main queue until one has, so assertions
 * only run after the loader answered. Retry limits are set through the shared remote config
 * manager, and server answers are scripted per slot. The tests check both the parsed ad fields and
 * what reached the server: headers, signature, request ids and request counts.
 */
#include <KavrelAdSDK/KavrelBannerAdSlot.h>
#include <KavrelAdSDK/KavrelInterstitialAdSlot.h>
#include <KavrelAdSDK/KavrelNativeSelfRenderAdSlot.h>
#include <KavrelAdSDK/KavrelNativeTemplateAdSlot.h>
#include <KavrelAdSDK/KavrelRewardVideoAdSlot.h>
#include <KavrelAdSDK/KavrelSdkConfig.h>
#include <KavrelAdSDK/KavrelSplashAdSlot.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "Platform/Dispatch/MainQueue.h"
#include "Sources/Core/Network/KavrelRequestQueue.h"
#include "Sources/Core/RemoteConfig/KavrelRemoteConfigManager.h"
#include "Sources/Loading/KavrelAdLoadTask.h"
#include "Sources/Loading/KavrelAdLoader.h"
#include "Sources/Model/KavrelAdConfig.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Model/KavrelAdTracking.h"
#include "Sources/Model/KavrelAppInfo.h"
#include "Sources/Tracking/KavrelAdFlowContext.h"
#include "Sources/Tracking/KavrelSdkMonitor.h"
#include "Support/AdServerFixture.h"
#include "Support/Platform/TestEnvironment.h"
#include "Tools/AdServer/AdEndpoint.h"
#include "Tools/AdServer/AdFixtures.h"

namespace {

namespace dispatch = kavrel::platform::dispatch;
namespace fixtures = kavrel::tools::fixtures;
using kavrel::tools::AdEndpoint;
using Scripted = AdEndpoint::Scripted;

// App credentials registered with the endpoint in the constructor; the signature check in the
// first test recomputes X-Sign from this same pair.
constexpr const char* kAppId = "e2e-app";
constexpr const char* kAppKey = "e2e-key";
// Base that the fixtures put in front of every ad URL; the click, impression and image
// expectations are built by appending paths to it.
constexpr const char* kOrigin = "https://ad.kavrel.example";

// Result of one load. done lets wait stop, and calls lets a test check that exactly one of success
// or failure fired. code stays empty on success, which is how the tables tell a success from a
// failure.
struct Outcome {
  bool done = false;
  int calls = 0;
  KavrelAdResponseData::List ads;
  std::optional<int64_t> code;
  std::string message;
};

class AdLoadingEndToEndTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so env_ and server_ already exist when this body runs.
  // config_ is built from the registered credentials and is used by every load that passes no
  // config of its own.
  AdLoadingEndToEndTest() {
    endpoint_.install(server_.server());
    endpoint_.registerApp(kAppId, kAppKey);
    // A queue made while the fixture lives reaches the reference server under the deployment host name.
    KavrelAdLoader::configureForTestingWithRequestQueue(KavrelRequestQueue::create(), nullptr, 0);
    config_ = KavrelSdkConfig::builderWithAppId(kAppId, kAppKey)->build();
  }

  // Writes max_retry_count into the shared remote config manager, so it applies to every later
  // load until it is set again. This is why each scripted case sets it anew.
  void setMaxRetries(int64_t retries) {
    KavrelRemoteConfigManager::sharedManager()->applyConfigDictionaryForTesting(
        {{"max_retry_count", retries}});
  }

  // The callback factories capture outcome by reference, so the Outcome must outlive the load.
  // single stores its one ad as a one-element list, so every format is checked through the same
  // ads vector.
  KavrelAdLoadSuccessBlock single(Outcome& outcome) {
    return [&outcome](const std::shared_ptr<const KavrelAdResponseData>& ad) {
      outcome.done = true;
      ++outcome.calls;
      outcome.ads = {ad};
    };
  }
  KavrelAdLoadListSuccessBlock list(Outcome& outcome) {
    return [&outcome](const KavrelAdResponseData::List& ads) {
      outcome.done = true;
      ++outcome.calls;
      outcome.ads = ads;
    };
  }
  // The failure path leaves ads untouched and keeps code and message, which the case table
  // compares directly, including std::nullopt for cases that end in success.
  KavrelAdLoadFailureBlock failed(Outcome& outcome) {
    return [&outcome](int64_t code, const std::string& message) {
      outcome.done = true;
      ++outcome.calls;
      outcome.code = code;
      outcome.message = message;
    };
  }

  // Loads an interstitial for slotId under config_ unless another config is given. The returned
  // task is what the stall test cancels.
  std::shared_ptr<KavrelAdLoadTask> loadInterstitial(
      Outcome& outcome, const std::string& slotId, std::shared_ptr<const KavrelSdkConfig> config = nullptr) {
    return KavrelAdLoader::loadInterstitialAdWithSlot(
        KavrelInterstitialAdSlot::builder()->withSlotId(slotId)->build(), config ? config : config_,
        "e2e-load", single(outcome), failed(outcome));
  }

  // Pumps the main queue until the outcome is done, with the same 20'000 limit used by every wait
  // here. It returns false if the limit is hit, and callers assert on that.
  bool wait(Outcome& outcome) {
    return dispatch::MainQueue::shared().runUntil([&] { return outcome.done; }, 20'000);
  }

  // manualQueues is off, so the loader's queues make progress on their own while wait pumps only
  // the main queue.
  kavrel::test::TestEnvironment env_{kavrel::test::TestEnvironment::Options{.manualQueues = false}};
  kavrel::test::AdServerFixture server_;
  AdEndpoint endpoint_;
  std::shared_ptr<const KavrelSdkConfig> config_;
};

// All six loads are issued before any wait, so the requests are in flight together; the combined
// runUntil returns only once every outcome is done.
TEST_F(AdLoadingEndToEndTest, LoadsOneAdOfEachFormat) {
  Outcome splash, banner, interstitial, selfRender, nativeTemplate, reward;
  KavrelAdLoader::loadSplashAdWithSlot(
      KavrelSplashAdSlot::builder()->withSlotId(fixtures::kSplashSlotId)->build(), config_, "l-1",
      single(splash), failed(splash));
  KavrelAdLoader::loadBannerAdWithSlot(
      KavrelBannerAdSlot::builder()->withSlotId(fixtures::kBannerSlotId)->build(), config_, "l-2",
      single(banner), failed(banner));
  loadInterstitial(interstitial, fixtures::kInterstitialSlotId);
  KavrelAdLoader::loadNativeSelfRenderAdWithSlot(
      KavrelNativeSelfRenderAdSlot::builder()->withSlotId(fixtures::kNativeSelfRenderSlotId)->build(),
      config_, "l-4", list(selfRender), failed(selfRender));
  KavrelAdLoader::loadNativeTemplateAdWithSlot(
      KavrelNativeTemplateAdSlot::builder()->withSlotId(fixtures::kNativeTemplateSlotId)->build(), config_,
      "l-5", list(nativeTemplate), failed(nativeTemplate));
  KavrelAdLoader::loadRewardVideoAdWithSlot(
      KavrelRewardVideoAdSlot::builder()->withSlotId(fixtures::kRewardVideoSlotId)->build(), config_, "l-6",
      single(reward), failed(reward));

  ASSERT_TRUE(dispatch::MainQueue::shared().runUntil(
      [&] {
        return splash.done && banner.done && interstitial.done && selfRender.done && nativeTemplate.done &&
               reward.done;
      },
      20'000));
  // Per-format expectations. count is how many ads the slot's fixture answers with (two for
  // self-render, three for template, one otherwise). The numeric adType and creativeType and the
  // string configType must agree for every ad. Outcome is held by reference so the table reads
  // what the callbacks filled in.
  struct Expectation {
    const char* name;
    Outcome& outcome;
    size_t count;
    int64_t adType;
    int64_t creativeType;
    const char* configType;
  } expectations[] = {
      {"splash", splash, 1, 1, 1, "splash"},
      {"banner", banner, 1, 2, 2, "banner"},
      {"interstitial", interstitial, 1, 3, 3, "interstitial"},
      {"native self-render", selfRender, 2, 4, 1, "native_self_render"},
      {"native template", nativeTemplate, 3, 5, 4, "native_template"},
      {"reward video", reward, 1, 6, 3, "reward_video"},
  };
  for (const auto& e : expectations) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.outcome.calls, 1);
    // An ASSERT inside the loop aborts the whole test on the first failed format and prints the
    // loader's message; the size check that follows guards the per-ad loop and the ads[0] reads
    // further down.
    ASSERT_FALSE(e.outcome.code.has_value()) << e.outcome.message;
    ASSERT_EQ(e.outcome.ads.size(), e.count);
    for (const auto& ad : e.outcome.ads) {
      EXPECT_EQ(ad->baseInfo()->adType(), e.adType);
      EXPECT_EQ(ad->creativeType(), e.creativeType);
      EXPECT_EQ(ad->adConfig()->adType(), e.configType);
      EXPECT_TRUE(ad->isValid());
      EXPECT_FALSE(ad->isExpired());
      EXPECT_EQ(ad->appInfo()->appName(), "示例应用");
      EXPECT_EQ(ad->ctaText(), "查看详情");
      // Click and impression URLs embed the ad's own id, so each ad must carry a distinct id. The
      // impression URL still holds its __TS__ and __OS__ placeholders unexpanded after loading.
      EXPECT_EQ(ad->clickUrl(), std::string(kOrigin) + "/landing/" + *ad->adId());
      EXPECT_EQ(ad->responseApiVersion(), "1.1");
      auto impressions = ad->adTracking()->URLsForEventType(KavrelTrackingEventTypeImpression);
      ASSERT_EQ(impressions.size(), 1u);
      EXPECT_EQ(impressions[0],
                std::string(kOrigin) + "/track/" + *ad->adId() + "/impression?ts=__TS__&os=__OS__");
    }
  }
  // Format-specific fields are checked on one ad each. nativeTemplate.ads[2] is the third of three
  // ads; its id is the slot id with -ad3 appended, and it carries three images.
  EXPECT_EQ(splash.ads[0]->imageUrl(), std::string(kOrigin) + "/media/images/splash.jpg");
  EXPECT_EQ(splash.ads[0]->config()->shakeThreshold(), 12.5);
  EXPECT_EQ(banner.ads[0]->config()->refreshIntervalSec(), 30);
  EXPECT_EQ(interstitial.ads[0]->videoDuration(), 15000);
  EXPECT_EQ(nativeTemplate.ads[2]->imageList().size(), 3u);
  EXPECT_EQ(nativeTemplate.ads[2]->adId(), std::string(fixtures::kNativeTemplateSlotId) + "-ad3");
  EXPECT_EQ(reward.ads[0]->rewardName(), "金币");
  EXPECT_EQ(reward.ads[0]->rewardAmount(), 10);
  EXPECT_EQ(reward.ads[0]->adConfig()->rewardConditionPercent(), 80);

  // Each request was signed and spoke the protobuf protocol; each answer echoes its request id.
  auto requests = server_.server().requestsForPath(AdEndpoint::kPath);
  // Six loads produce six requests, so no load was repeated.
  ASSERT_EQ(requests.size(), 6u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.header("X-Kavrel-Ad-Protocol"), "protobuf");
    EXPECT_EQ(request.header("X-App-Id"), kAppId);
    // The signature is recomputed from the raw body, the credentials and the request's own
    // X-Timestamp. value() throws if that header is absent, which fails the test.
    EXPECT_EQ(request.header("X-Sign"), AdEndpoint::expectedSignature(request.body, kAppId, kAppKey,
                                                                      request.header("X-Timestamp").value()));
  }
  // Every ad's response request id must be one of the ids the loader sent, tying each answer to a
  // request it made.
  std::set<std::string> requestIds;
  for (const auto& request : requests) requestIds.insert(request.header("X-Request-Id").value_or(""));
  for (const auto& e : expectations) {
    EXPECT_TRUE(requestIds.contains(e.outcome.ads[0]->responseRequestId().value_or("?"))) << e.name;
  }
}

// Each case sets the retry limit, scripts the slot's answers, clears the request log and loads
// once; requests is how many times the endpoint was hit. In the table, retryable answers with
// maxRetries 1 lead to a second request, which either gets the fixture (code nullopt, empty
// message) or ends in failure. Final answers stop after one request even with maxRetries 2.
TEST_F(AdLoadingEndToEndTest, ScriptedFailuresMapToTheirErrors) {
  const std::string slot = fixtures::kInterstitialSlotId;
  struct Case {
    const char* name;
    std::vector<Scripted> answers;
    int64_t maxRetries;
    size_t requests;
    std::optional<int64_t> code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"wrong content type",
       {Scripted::wrongContentType()},
       2,
       1,
       20301,
       "90110: Response Content-Type conflicts with X-Kavrel-Ad-Protocol, protocol=protobuf, "
       "contentType=text/html; charset=utf-8"},
      {"empty 200", {Scripted::emptyBody()}, 2, 1, 20403, "响应解析失败: Invalid protobuf ad response"},
      {"final server code", {Scripted::withServerCode(90104)}, 2, 1, 20301, "90104: App 未注册"},
      {"no fill after retrying",
       {Scripted::withServerCode(90201, "nothing today")},
       1,
       2,
       20401,
       "无广告填充"},
      {"retryable code, then the ad",
       {Scripted::withServerCode(90203), Scripted::fixture()},
       1,
       2,
       std::nullopt,
       ""},
      {"500 without body", {Scripted::httpStatusEmpty(500)}, 2, 1, 20201, "网络请求失败: HTTP 500"},
      {"503 with a retryable code",
       {Scripted::httpStatusWithCode(503, 90107)},
       1,
       2,
       20301,
       "90107: 服务端超时"},
      {"503 with a retryable code, then the ad",
       {Scripted::httpStatusWithCode(503, 90107), Scripted::fixture()},
       1,
       2,
       std::nullopt,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setMaxRetries(c.maxRetries);
    endpoint_.scriptSlot(slot, c.answers);
    server_.server().clearRequests();
    Outcome outcome;
    loadInterstitial(outcome, slot);
    ASSERT_TRUE(wait(outcome));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.message, c.message);
    auto requests = server_.server().requestsForPath(AdEndpoint::kPath);
    ASSERT_EQ(requests.size(), c.requests);
    // A retry reuses the first attempt's request id; with a single request, front and back are the
    // same entry.
    EXPECT_EQ(requests.back().header("X-Request-Id"), requests.front().header("X-Request-Id"));
  }

  // With retries off, two loads run at once: an unknown slot, and a config carrying the wrong key.
  // Each must fail with the server's own message.
  setMaxRetries(0);
  Outcome unknownSlot, badKey;
  loadInterstitial(unknownSlot, "no_such_slot");
  loadInterstitial(badKey, slot, KavrelSdkConfig::builderWithAppId(kAppId, "wrong-key")->build());
  ASSERT_TRUE(wait(unknownSlot));
  ASSERT_TRUE(wait(badKey));
  EXPECT_EQ(unknownSlot.message, "90202: 广告位不存在");
  EXPECT_EQ(badKey.message, "90102: 签名错误");
}

TEST_F(AdLoadingEndToEndTest, StalledAnswerTimesOutOrIsCancelled) {
  // Retries off, so each stalled load ends after its single attempt.
  setMaxRetries(0);
  std::vector<std::string> stages;
  // Records the stage of every ad_request_result monitor event, in order, so the test can tell how
  // each abandoned request was reported.
  KavrelSdkMonitor::sharedMonitor()->setTrackHandlerForTesting(
      [&stages](const std::string& key, const nlohmann::json& params) {
        if (key == "ad_request_result") stages.push_back(params.value("stage", ""));
      });
  // Every request for this slot now stalls, so neither load below gets a server answer.
  endpoint_.scriptSlot(fixtures::kInterstitialSlotId, {Scripted::stall()});

  // Cancelled while the server sits on it: nothing comes back.
  Outcome cancelled;
  auto task = loadInterstitial(cancelled, fixtures::kInterstitialSlotId);
  // The cancel is only meaningful once the request has reached the server, so the test waits for
  // that first hit.
  ASSERT_TRUE(server_.server().waitForRequestCount(1, 10'000));
  task->cancel();

  // Left alone, the request times out after the 5 s floor (the one real wait of this suite).
  Outcome timedOut;
  loadInterstitial(timedOut, fixtures::kInterstitialSlotId);
  ASSERT_TRUE(wait(timedOut));
  EXPECT_EQ(timedOut.code, 20201);
  EXPECT_EQ(timedOut.message, "网络请求失败: 连接超时");
  // Checked only after the second load timed out, so the cancelled load had that whole time to
  // call back, and did not.
  EXPECT_FALSE(cancelled.done);
  // The cancelled load reports stage cancelled first, then the timed-out load reports network,
  // matching its 20201 failure above.
  EXPECT_EQ(stages, (std::vector<std::string>{"cancelled", "network"}));
}

}  // namespace

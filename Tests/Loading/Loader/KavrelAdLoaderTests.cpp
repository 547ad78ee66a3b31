/*
 * Tests KavrelAdLoader's whole load path against a scripted FakeExecutor placed behind a real
 * KavrelRequestQueue. A slot load builds a POST, and each answer is classified as success, retry
 * or final failure. Retries wait, get a new timestamp and signature, and double the timeout.
 * cancel and destroy silence outcomes at each stage. install() swaps in a new executor, queue and
 * serial response queue and hands them to the loader. settle() runs every queued step on the test
 * thread, and env_.advanceBy moves test time for delayed retries. MonitorRecorder captures the
 * events reported per attempt. Retry counts and timeouts come through the shared
 * KavrelRemoteConfigManager.
 */
#include <KavrelAdSDK/KavrelAdSlot.h>
#include <KavrelAdSDK/KavrelInterstitialAdSlot.h>
#include <KavrelAdSDK/KavrelLogger.h>
#include <KavrelAdSDK/KavrelNativeTemplateAdSlot.h>
#include <KavrelAdSDK/KavrelSdkConfig.h>
#include <KavrelAdSDK/KavrelSplashAdSlot.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Loading/Loader/LoaderTestSupport.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Sources/Core/Network/KavrelRequestQueue.h"
#include "Sources/Core/RemoteConfig/KavrelRemoteConfigManager.h"
#include "Sources/Loading/KavrelAdLoadRequestFactory.h"
#include "Sources/Loading/KavrelAdLoadTask.h"
#include "Sources/Loading/KavrelAdLoader.h"
#include "Sources/Proto/ad_request.pb.h"
#include "Sources/Tracking/KavrelAdFlowContext.h"
#include "Support/Platform/TestEnvironment.h"

namespace {

using namespace kavrel::test::loader;
namespace dispatch = kavrel::platform::dispatch;
namespace fixtures = kavrel::tools::fixtures;

// Interstitial fixture slot; a fixture answer for it names its first ad kSlotId followed by
// "-ad1".
constexpr const char* kSlotId = fixtures::kInterstitialSlotId;

class AdLoaderTest : public ::testing::Test {
 protected:
  // Installs with no retry delay, so in most tests a retried attempt goes out as soon as the
  // queues settle.
  AdLoaderTest() {
    install(0);
    config_ = KavrelSdkConfig::builderWithAppId("app-1", "key-1")->build();
  }

  // A fresh fake transport behind a fresh queue; raises the loader's generation.
  void install(int64_t retryDelayMs) {
    executor_ = std::make_shared<FakeExecutor>();
    queue_ = KavrelRequestQueue::create(executor_, 1);
    responseQueue_ = dispatch::Queue::createSerial("com.kavrel.sdk.test.ad_loader_response");
    // The loader keeps these until the next install. retryDelayMs is the wait before a retried
    // attempt goes out.
    KavrelAdLoader::configureForTestingWithRequestQueue(queue_, responseQueue_, retryDelayMs);
  }

  // Feeds max_retry_count through remote config, which the loader reads as its retry budget. When
  // every answer can be retried, attempts are retries + 1; a negative count gives one attempt.
  void setMaxRetries(int64_t retries) {
    KavrelRemoteConfigManager::sharedManager()->applyConfigDictionaryForTesting(
        {{"max_retry_count", retries}});
  }

  // Counts calls so tests can assert that exactly one outcome, success or failure, ever arrives.
  std::shared_ptr<KavrelAdLoadTask> loadInterstitial(Outcome& outcome, std::string slotId = kSlotId) {
    auto slot = KavrelInterstitialAdSlot::builder()->withSlotId(slotId)->build();
    return KavrelAdLoader::loadInterstitialAdWithSlot(
        slot, config_, "load-1",
        [&outcome](const std::shared_ptr<const KavrelAdResponseData>& ad) {
          outcome.done = true;
          ++outcome.calls;
          outcome.ad = ad;
        },
        [&outcome](int64_t code, const std::string& message) {
          outcome.done = true;
          ++outcome.calls;
          outcome.code = code;
          outcome.message = message;
        });
  }

  // Lets every step already queued run (request queue, main queue, response queue: all on this thread
  // in test mode); no real time passes.
  void settle() { env_.runUntilIdle(); }
  // After settling: whether `predicate` holds.
  bool settledTo(const std::function<bool()>& predicate) {
    // Settles first and only then tests, so the predicate sees the state after all ready work, not
    // a midway step.
    settle();
    return predicate();
  }

  kavrel::test::TestEnvironment env_;
  std::shared_ptr<FakeExecutor> executor_;
  std::shared_ptr<KavrelRequestQueue> queue_;
  std::shared_ptr<dispatch::Queue> responseQueue_;
  std::shared_ptr<const KavrelSdkConfig> config_;
};

TEST_F(AdLoaderTest, ClassificationAndRetryRules) {
  std::string okBody;
  // A valid fixture response for kSlotId, used where a case needs custom status or headers around
  // a good body.
  fixtures::responseForSlotId(kSlotId, "srv", "https://t").SerializeToString(&okBody);
  struct Case {
    const char* name;
    std::vector<Answer> answers;
    int64_t maxRetries;
    size_t attempts;
    std::optional<int64_t> code;  // none: success
    std::string message;
    std::vector<std::string> retryReasons;
    std::vector<std::string> stages;
  };
  // Transport errors and the server codes 90201, 90107 and 90203 are retried until maxRetries runs
  // out. An HTML Content-Type, an empty protobuf 200, other server codes and HTTP 500 or 502 all
  // end the load on the first attempt. Content-Type matching ignores case, spaces and parameters,
  // and a missing header is still parsed.
  const std::vector<Case> cases = {
      {"timeouts until retries run out",
       {Answer::transport(-1001), Answer::transport(-1001), Answer::transport(-1001)},
       2,
       3,
       20201,
       "网络请求失败: 连接超时",
       {"timeout", "timeout"},
       {"network", "network", "network"}},
      {"transport error keeps its description",
       {Answer::transport(-1004, "Could not connect to the server.")},
       0,
       1,
       20201,
       "网络请求失败: Could not connect to the server.",
       {},
       {"network"}},
      {"transport error without description",
       {Answer::transport(-1005)},
       0,
       1,
       20201,
       "网络请求失败: Network error",
       {},
       {"network"}},
      {"transport error then an ad",
       {Answer::transport(-1005), Answer::fixture(kSlotId)},
       2,
       2,
       std::nullopt,
       "",
       {"network_error"},
       {"network", "response"}},
      {"negative retry count means none",
       {Answer::transport(-1001), Answer::fixture(kSlotId)},
       -2,
       1,
       20201,
       "网络请求失败: 连接超时",
       {},
       {"network"}},
      {"html content type is final",
       {Answer::raw(200, okBody, {{"Content-Type", "text/html; charset=utf-8"}})},
       2,
       1,
       20301,
       "90110: Response Content-Type conflicts with X-Kavrel-Ad-Protocol, protocol=protobuf, "
       "contentType=text/html; charset=utf-8",
       {},
       {"protocol_validation"}},
      {"protobuf type in capitals with a parameter",
       {Answer::raw(200, okBody, {{"content-type", " APPLICATION/X-PROTOBUF; charset=binary"}})},
       2,
       1,
       std::nullopt,
       "",
       {},
       {"response"}},
      {"no content type is parsed", {Answer::raw(200, okBody)}, 2, 1, std::nullopt, "", {}, {"response"}},
      {"empty 200 is final",
       {Answer::raw(200, "", {{"Content-Type", "application/x-protobuf"}})},
       2,
       1,
       20403,
       "响应解析失败: Invalid protobuf ad response",
       {},
       {"protocol_parse"}},
      {"no fill is retried, then fails",
       {Answer::code(90201), Answer::code(90201), Answer::code(90201)},
       2,
       3,
       20401,
       "无广告填充",
       {"server_retry_code", "server_retry_code"},
       {"server", "server", "server"}},
      {"final code takes the table text",
       {Answer::code(90104)},
       2,
       1,
       20301,
       "90104: App 未注册",
       {},
       {"server"}},
      {"final code keeps the server's message",
       {Answer::code(90202, "slot gone")},
       2,
       1,
       20301,
       "90202: slot gone",
       {},
       {"server"}},
      {"500 without body", {Answer::raw(500, "")}, 2, 1, 20201, "网络请求失败: HTTP 500", {}, {"http"}},
      {"500 with html body",
       {Answer::raw(502, "<html>bad gateway</html>", {{"Content-Type", "text/html"}})},
       2,
       1,
       20201,
       "网络请求失败: HTTP 502",
       {},
       {"http"}},
      {"503 with a retryable code",
       {Answer::code(90107, "", 503), Answer::fixture(kSlotId)},
       2,
       2,
       std::nullopt,
       "",
       {"server_retry_code"},
       {"server", "response"}},
      {"immediate retry code",
       {Answer::code(90203), Answer::fixture(kSlotId)},
       2,
       2,
       std::nullopt,
       "",
       {"server_retry_code"},
       {"server", "response"}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh install per case keeps earlier cases' answers and call counts out of this one.
    install(0);
    setMaxRetries(c.maxRetries);
    MonitorRecorder monitor;
    // Answers are handed out in order, one per attempt; an attempt beyond the script would receive
    // no answer.
    executor_->script(c.answers);
    Outcome outcome;
    auto task = loadInterstitial(outcome);
    ASSERT_NE(task, nullptr);
    ASSERT_TRUE(settledTo([&] { return outcome.done; }));
    // The extra settle after the outcome gives any late work time to run, so a second callback
    // would show up in calls.
    settle();

    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(executor_->count(), c.attempts);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.message, c.message);
    if (!c.code) {
      ASSERT_NE(outcome.ad, nullptr);
      EXPECT_EQ(outcome.ad->adId(), std::string(kSlotId) + "-ad1");
    }
    // One retry reason per retried attempt: three timeouts with maxRetries 2 give three attempts
    // and two reasons.
    EXPECT_EQ(monitor.values("ad_request_retry", "reason"), c.retryReasons);
    EXPECT_EQ(monitor.values("ad_request_result", "stage"), c.stages);
    // Every attempt reuses the first request id and counts up.
    std::vector<std::string> attempts;
    for (size_t i = 1; i <= c.attempts; ++i) attempts.push_back(std::to_string(i));
    EXPECT_EQ(monitor.values("ad_request_start", "attempt_no"), attempts);
    for (size_t i = 0; i < executor_->count(); ++i) {
      // Each attempt carries the task's request id in X-Request-Id, the kavrel_ad_loader tag and
      // the POST method.
      EXPECT_EQ(executor_->call(i).request->headers().at("X-Request-Id"), task->flowContext()->requestId());
      EXPECT_EQ(executor_->call(i).request->tag(), "kavrel_ad_loader");
      EXPECT_EQ(executor_->call(i).request->method(), KavrelHttpMethodPOST);
    }
  }
}

TEST_F(AdLoaderTest, ProtocolFailuresAreReportedAsParseErrors) {
  MonitorRecorder monitor;
  // An empty body declared as protobuf fails parsing on the first attempt with 20403.
  executor_->script({Answer::raw(200, "", {{"Content-Type", "application/x-protobuf"}})});
  Outcome outcome;
  loadInterstitial(outcome);
  ASSERT_TRUE(settledTo([&] { return outcome.done; }));
  auto errors = monitor.events("ad_request_parse_error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].params["protocol"], "protobuf");
  EXPECT_EQ(errors[0].params["error_code"], "20403");
  EXPECT_EQ(errors[0].params["load_id"], "load-1");
  // The event carries the bare message, without the prefix that the delivered failure message
  // adds.
  EXPECT_EQ(errors[0].params["error_msg"], "Invalid protobuf ad response");
}

TEST_F(AdLoaderTest, RetryRenewsTimestampAndSignatureAndDoublesTheTimeout) {
  // A 1000 ms retry delay lets the test observe the gap between scheduling and sending.
  install(1000);
  // request_timeout 3000 ms is below the 5 s floor that the first request is lifted to.
  KavrelRemoteConfigManager::sharedManager()->applyConfigDictionaryForTesting(
      {{"max_retry_count", 2}, {"request_timeout", 3000}});
  MonitorRecorder monitor;
  executor_->script({Answer::transport(-1001)});
  Outcome outcome;
  auto task = loadInterstitial(outcome);
  // The retry event is reported when the retry is scheduled, before the delayed attempt is sent.
  ASSERT_TRUE(settledTo([&] { return monitor.events("ad_request_retry").size() == 1; }));
  EXPECT_EQ(monitor.events("ad_request_retry")[0].params["retry_delay_ms"], "1000");
  EXPECT_EQ(monitor.events("ad_request_retry")[0].params["attempt_no"], "2");
  EXPECT_EQ(executor_->count(), 1u);

  // 999 ms is one short of the delay, so the second request is not out yet; the last 1 ms sends
  // it.
  env_.advanceBy(999);
  EXPECT_EQ(executor_->count(), 1u);
  env_.advanceBy(1);
  ASSERT_EQ(executor_->count(), 2u);
  const auto first = executor_->call(0).request;
  const auto second = executor_->call(1).request;
  EXPECT_DOUBLE_EQ(first->timeoutInterval(), 5.0);  // 3000 ms lifted to the floor
  // The retry doubles the configured 3000 ms to 6 s, which is above the floor, rather than
  // doubling the lifted 5 s.
  EXPECT_DOUBLE_EQ(second->timeoutInterval(), 6.0);
  EXPECT_EQ(second->headers().at("X-Request-Id"), first->headers().at("X-Request-Id"));
  // The timestamp rises by exactly the 1000 ms waited, the signature changes with it, and the
  // request id stays the same.
  EXPECT_EQ(std::stoll(second->headers().at("X-Timestamp")),
            std::stoll(first->headers().at("X-Timestamp")) + 1000);
  EXPECT_NE(second->headers().at("X-Sign"), first->headers().at("X-Sign"));
  // The script held a single answer, so the second call is answered directly by index.
  executor_->answer(1, Answer::fixture(kSlotId));
  ASSERT_TRUE(settledTo([&] { return outcome.done; }));
  EXPECT_NE(outcome.ad, nullptr);
  EXPECT_EQ(task->flowContext()->attemptNo(), 2);
}

TEST_F(AdLoaderTest, SlotProblemsFailBeforeAnyRequestOnTheMainQueue) {
  struct Case {
    std::shared_ptr<const KavrelAdSlot> slot;
    int64_t code;
    std::string message;
  } cases[] = {
      {nullptr, 20004, "加载参数无效: AdSlot"},
      {KavrelAdSlot::builder()->withSlotId("has space")->build(), 20003,
       "广告位ID无效，仅支持1-64位字母、数字、下划线或中划线"},
      {KavrelAdSlot::builder()->withSlotId("plain_slot")->build(), 20004,
       "加载参数无效: Unsupported ad slot type"},
  };
  // A null slot gives 20004, an id with a space gives 20003, and a base KavrelAdSlot with no
  // concrete type gives 20004.
  for (const auto& c : cases) {
    Outcome outcome;
    auto task = KavrelAdLoader::loadSingleAdWithSlot(
        c.slot, config_, "banner", std::nullopt, [&](const auto&) { outcome.done = true; },
        [&](int64_t code, const std::string& message) {
          outcome.done = true;
          outcome.code = code;
          outcome.message = message;
        });
    // A rejected slot returns no task; its failure is posted to the main queue instead.
    EXPECT_EQ(task, nullptr);
    EXPECT_FALSE(outcome.done);  // never synchronously
    dispatch::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.message, c.message);
  }
  // None of the bad slots reached the transport.
  EXPECT_EQ(executor_->count(), 0u);
}

TEST_F(AdLoaderTest, CancelInFlightReportsOnceAndSilencesTheLoad) {
  MonitorRecorder monitor;
  Outcome outcome;
  auto task = loadInterstitial(outcome);
  // Waits until the single request is with the executor, so the cancel below hits a load in
  // flight.
  ASSERT_TRUE(settledTo([&] { return executor_->count() == 1; }));
  EXPECT_EQ(task->currentRequest(), executor_->call(0).request);

  task->cancel();
  EXPECT_TRUE(task->isCancelled());
  // The cancel reaches the executor's call only after the queues settle.
  EXPECT_TRUE(settledTo([&] { return executor_->call(0).cancelled; }));
  // A second cancel must not report again; exactly one cancelled result is expected.
  task->cancel();
  // An answer that arrives after the cancel is ignored and never reaches the callbacks.
  executor_->answer(0, Answer::fixture(kSlotId));
  settle();
  EXPECT_FALSE(outcome.done);
  auto results = monitor.events("ad_request_result");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].params["stage"], "cancelled");
  EXPECT_EQ(results[0].params["error_code"], "-999");
  EXPECT_EQ(results[0].params["error_msg"], "Ad load cancelled");
}

TEST_F(AdLoaderTest, CancelWhileTheAnswerWaitsForTheResponseQueue) {
  Outcome outcome;
  auto task = loadInterstitial(outcome);
  ASSERT_TRUE(settledTo([&] { return executor_->count() == 1; }));
  // Step until the answer is parked between the main queue and its handling on the response queue.
  executor_->answer(0, Answer::fixture(kSlotId));
  // runUntil steps the environment only until the answer sits on the response queue, before it is
  // handled there.
  ASSERT_TRUE(env_.runUntil([&] { return responseQueue_->pendingCount() == 1; }));
  EXPECT_FALSE(outcome.done);
  task->cancel();
  settle();
  // Neither handling the parked answer nor any later delivery reaches the callbacks after the
  // cancel.
  EXPECT_FALSE(outcome.done);
}

TEST_F(AdLoaderTest, AnOutcomeAlreadyQueuedToTheMainQueueIsDroppedByCancelOrDestroy) {
  struct Case {
    const char* name;
    Answer answer;
    bool destroyLoader;  // else cancel the task
  };
  const std::vector<Case> cases = {
      {"success, then cancel", Answer::fixture(kSlotId), false},
      {"server failure, then cancel", Answer::code(90101), false},
      {"success, then the loader is destroyed", Answer::fixture(kSlotId), true},
  };
  // There is no install between cases, so the executor keeps its calls: case i's request is call
  // i, and the wait is for count i + 1.
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    Outcome outcome;
    auto task = loadInterstitial(outcome);
    ASSERT_TRUE(settledTo([&] { return executor_->count() == i + 1; }));
    // Step until the answer has been handled on the response queue: its outcome then waits on the main
    // queue.
    executor_->answer(i, c.answer);
    // Waiting for the response queue to fill and then drain means the answer has been handled and
    // its outcome is now queued on the main queue.
    ASSERT_TRUE(env_.runUntil([&] { return responseQueue_->pendingCount() == 1; }));
    ASSERT_TRUE(env_.runUntil([&] { return responseQueue_->pendingCount() == 0; }));
    ASSERT_FALSE(outcome.done);
    ASSERT_GT(dispatch::MainQueue::shared().pendingCount(), 0u);

    if (c.destroyLoader) {
      // destroy is used only in the last case, since it applies to every load the loader has.
      KavrelAdLoader::destroy();
    } else {
      task->cancel();
    }
    settle();
    EXPECT_FALSE(outcome.done);
  }
}

TEST_F(AdLoaderTest, DestroyDropsLoadsInFlightAndPendingRetries) {
  // A 1000 ms delay keeps the first load's retry pending while the second load is in flight.
  install(1000);
  setMaxRetries(3);
  MonitorRecorder monitor;
  // Only the first call is answered, with a timeout; the second load's request stays unanswered.
  executor_->script({Answer::transport(-1001)});
  Outcome retrying, inFlight;
  auto retryingTask = loadInterstitial(retrying);
  ASSERT_TRUE(settledTo([&] { return monitor.events("ad_request_retry").size() == 1; }));
  auto inFlightTask = loadInterstitial(inFlight);
  ASSERT_TRUE(settledTo([&] { return executor_->count() == 2; }));

  // destroy cancels both tasks at once: the one waiting to retry and the one in flight.
  KavrelAdLoader::destroy();
  EXPECT_TRUE(retryingTask->isCancelled());
  EXPECT_TRUE(inFlightTask->isCancelled());
  EXPECT_TRUE(settledTo([&] { return executor_->call(1).cancelled; }));
  // Moving 5000 ms, well past the 1000 ms delay, shows the pending retry was dropped and not
  // merely late.
  env_.advanceBy(5000);
  // A late answer to the cancelled in-flight call must still be ignored.
  executor_->answer(1, Answer::fixture(kSlotId));
  settle();
  EXPECT_EQ(executor_->count(), 2u);  // the retry never went out
  EXPECT_FALSE(retrying.done);
  EXPECT_FALSE(inFlight.done);
  // Only the attempt in flight had a result left to report.
  EXPECT_EQ(monitor.values("ad_request_result", "stage"), (std::vector<std::string>{"network", "cancelled"}));
}

TEST_F(AdLoaderTest, AQueueThatRefusesAndReportsGivesOneOutcome) {
  for (bool reportFirst : {false, true}) {
    SCOPED_TRACE(reportFirst ? "completion before refusal" : "refusal before completion");
    install(0);
    setMaxRetries(2);
    MonitorRecorder monitor;
    // The hook replaces the real enqueue and returns no request, which the loader treats as a
    // refusal. Its completion reports a -1004 error either inline or later on the main queue.
    KavrelAdLoader::setEnqueueForTesting([reportFirst](const auto&, const auto&, auto, auto, double,
                                                       auto completion) {
      auto report = [completion] {
        completion(nullptr, kavrel::platform::foundation::Error{"NSURLErrorDomain", -1004, "refused", {}});
      };
      // Reporting inline reaches the loader before the refusal. Each retry calls the hook again
      // and reports first again, so maxRetries 2 gives three network attempts.
      if (reportFirst) {
        report();
      } else {
        dispatch::MainQueue::shared().async(report);
      }
      return std::shared_ptr<KavrelRequest>();
    });
    Outcome outcome;
    ASSERT_NE(loadInterstitial(outcome), nullptr);
    ASSERT_TRUE(settledTo([&] { return outcome.done; }));
    // Extra settles give a second outcome every chance to arrive before calls is checked.
    settle();
    settle();
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.code, 20201);
    if (reportFirst) {
      // The report won: it is handled as a transport failure, retried and finally delivered.
      EXPECT_EQ(outcome.message, "网络请求失败: refused");
      EXPECT_EQ(monitor.values("ad_request_result", "stage"),
                (std::vector<std::string>{"network", "network", "network"}));
    } else {
      // The refusal won: the late report is dropped, so nothing is retried.
      EXPECT_EQ(outcome.message, "网络请求失败: RequestQueue not initialized");
      EXPECT_EQ(monitor.values("ad_request_result", "stage"), std::vector<std::string>{"request_enqueue"});
      EXPECT_TRUE(monitor.events("ad_request_retry").empty());
    }
    // Restores the real enqueue so the next iteration and later tests use the fake executor again.
    KavrelAdLoader::setEnqueueForTesting(nullptr);
  }
}

TEST_F(AdLoaderTest, NativeLoadsDeliverTheListOnTheMainQueue) {
  executor_->script({Answer::fixture(fixtures::kNativeTemplateSlotId)});
  KavrelAdResponseData::List ads;
  bool done = false;
  // The slot asks for one ad, yet all three ads of the fixture answer are expected.
  auto slot = KavrelNativeTemplateAdSlot::builder()
                  ->withSlotId(fixtures::kNativeTemplateSlotId)
                  ->withAdCount(1)
                  ->build();
  KavrelAdLoader::loadNativeTemplateAdWithSlot(
      slot, config_,
      [&](const KavrelAdResponseData::List& list) {
        // The success block must run on the main thread, not on the response queue.
        EXPECT_TRUE(dispatch::MainQueue::onMainThread());
        ads = list;
        done = true;
      },
      [&](int64_t, const std::string&) { done = true; });
  ASSERT_TRUE(settledTo([&] { return done; }));
  ASSERT_EQ(ads.size(), 3u);  // not cut to the slot's count
  // The list keeps the answer's order, so the third ad is the fixture's "-ad3".
  EXPECT_EQ(ads[2]->adId(), std::string(fixtures::kNativeTemplateSlotId) + "-ad3");
}

TEST_F(AdLoaderTest, DebugModePostsTheRequestWithSecretsRedacted) {
  std::vector<nlohmann::json> posted;
  // Captures each debug notification's info dictionary, which holds the url, headers and decoded
  // body.
  auto token = kavrel::platform::foundation::NotificationCenter::defaultCenter()->addObserver(
      "KavrelAdLoadRequestDidCreateNotification",
      [&posted](const std::string&, const nlohmann::json& info) { posted.push_back(info); });

  Outcome outcome;
  loadInterstitial(outcome);
  ASSERT_TRUE(settledTo([&] { return executor_->count() == 1; }));
  dispatch::MainQueue::shared().runUntilIdle();
  EXPECT_TRUE(posted.empty());  // debug mode off

  // From here on, debug mode makes the loader post its requests.
  KavrelLogger::setDebugMode(true);
  kavrel::ad::request::v1_1::AdRequest request;
  request.set_sdk_version("2.1.0");
  request.mutable_device_info()->set_idfa("IDFA-SECRET");
  request.mutable_device_info()->set_os("ios");
  request.mutable_slot_info()->set_slot_id("s1");
  std::string body;
  request.SerializeToString(&body);
  // Request data built by hand: the serialised body, two headers, a request id and 1.
  auto data = KavrelAdLoadRequestData::create(std::vector<uint8_t>(body.begin(), body.end()),
                                              {{"x-sign", "abcdef"}, {"X-App-Id", "app-1"}}, "req-9", 1);
  KavrelAdLoader::postAdLoadRequestDebugNotificationWithRequestData(
      data, "https://ad.kavrel.example/api/v1/ad", "banner", "s1");
  // A body of two 0xff bytes cannot be decoded, so bodyJSON carries the failure text instead of
  // JSON.
  KavrelAdLoader::postAdLoadRequestDebugNotificationWithRequestData(
      KavrelAdLoadRequestData::create({0xff, 0xff}, {}, "req-10", 1), "u", "banner", "s1");
  dispatch::MainQueue::shared().runUntilIdle();
  ASSERT_EQ(posted.size(), 2u);
  const auto& info = posted[0];
  EXPECT_EQ(info["url"], "https://ad.kavrel.example/api/v1/ad");
  EXPECT_EQ(info["requestId"], "req-9");
  EXPECT_EQ(info["bodyLength"], body.size());
  // The signature header is redacted even in lower case, while X-App-Id is shown as sent.
  EXPECT_EQ(info["headers"]["x-sign"], "<redacted>");
  EXPECT_EQ(info["headers"]["X-App-Id"], "app-1");
  const std::string bodyJSON = info["bodyJSON"];
  // The device identifier must not appear anywhere in the body text, not only under its own key.
  EXPECT_EQ(bodyJSON.find("IDFA-SECRET"), std::string::npos);
  auto parsed = nlohmann::json::parse(bodyJSON);
  EXPECT_EQ(parsed["device_info"]["idfa"], "<redacted>");
  EXPECT_EQ(parsed["device_info"]["os"], "ios");
  EXPECT_EQ(parsed["slot_info"]["slot_id"], "s1");
  EXPECT_EQ(posted[1]["bodyJSON"],
            "<failed to decode protobuf body: Failed to parse config AdRequest protobuf>");

  // A real load in debug mode posts its own request too, signature hidden.
  loadInterstitial(outcome);
  // The interstitial load in debug mode posts the third notification, with its slot id and ad
  // type.
  ASSERT_TRUE(settledTo([&] { return posted.size() == 3; }));
  EXPECT_EQ(posted[2]["headers"]["X-Sign"], "<redacted>");
  EXPECT_EQ(posted[2]["slotId"], kSlotId);
  EXPECT_EQ(posted[2]["adType"], "interstitial");
}

}  // namespace

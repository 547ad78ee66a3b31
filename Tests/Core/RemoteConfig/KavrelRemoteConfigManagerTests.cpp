/*
 * Tests for the remote-config manager singleton, driven through fakes and a controllable clock.
 * Each test builds its fixture in `SetUp`, calls `start()` to register the listener and run
 * `initWithAppId`, answers the single outstanding request through `FakeExecutor`, and settles the
 * queues before it checks anything. The checks cover listener and monitor logs, the per-app
 * storage entries (`remote_config_json_<scope>` and `remote_config_last_fetch_time_<scope>`), and
 * how many requests were sent as the clock moves. A second `initWithAppId` is ignored, so looping
 * tests either reuse the running manager with `refreshNow()` or call `destroy()` before starting
 * again.
 */
#include <KavrelAdSDK/KavrelLogger.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Core/RemoteConfig/RemoteConfigFakes.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Sources/Core/Network/KavrelRequestQueue.h"
#include "Sources/Core/RemoteConfig/KavrelDomainManager.h"
#include "Sources/Core/RemoteConfig/KavrelRemoteConfigManager.h"
#include "Sources/Core/Storage/KavrelStorage.h"
#include "Support/Platform/TestEnvironment.h"

using nlohmann::json;
using namespace kavrel::test::remoteconfig;
using Strings = std::vector<std::string>;

namespace {

constexpr const char* kAppId = "app-1";
// Six hours in milliseconds (6 × 3,600,000). The cache tests treat it as the refresh interval when
// the cached configuration sets none.
constexpr int64_t kSixHoursMs = 21'600'000;
// Stored as `config_base_url` in a cached configuration; fetches then go to this base plus
// "/api/v1/config".
const std::string kOverrideBase = "https://override.kavrel.example";

class RemoteConfigManagerTest : public ::testing::Test {
 public:
  // The monitor is attached before any start so that the very first "start" event is recorded.
  void SetUp() override {
    KavrelStorage::initializeDefaultStorage();
    queue_ = KavrelRequestQueue::create(executor_, 1);
    manager_->setMonitorCallback(monitor_);
  }

  // Starts the manager for `appId` (with `listener_` registered) and lets the start-up step run.
  void start(const std::string& appId = kAppId) {
    manager_->addOnConfigUpdatedListener(listener_);
    manager_->initWithAppId(appId, provider_, queue_);
    settle();
  }

  // Drives every hop to rest (isolation queue → main queue → work queue → main queue): in test mode
  // they all run on this thread.
  void settle() { env_.runUntilIdle(); }

  // Moves the clock deadline by deadline and runs what falls due on every queue.
  void advance(int64_t ms) { env_.advanceBy(ms); }

  // Answers the most recent request and settles, so the response has reached listeners and storage
  // before the caller asserts.
  void answer(int64_t status, const std::string& body) {
    executor_->answerLast(status, body);
    settle();
  }
  // Fails the most recent request at the transport level (status 0 plus a connection error), then
  // settles.
  void failTransport() {
    executor_->failLast();
    settle();
  }

  // Builds the storage key for one app scope, e.g. scoped("remote_config_json", "app-1") gives
  // "remote_config_json_app-1".
  static std::string scoped(const char* name, const std::string& scope) {
    return std::string(name) + "_" + scope;
  }

  kavrel::test::TestEnvironment env_;
  std::shared_ptr<FakeExecutor> executor_ = std::make_shared<FakeExecutor>();
  std::shared_ptr<KavrelRequestQueue> queue_;
  std::shared_ptr<FakeProvider> provider_ = std::make_shared<FakeProvider>();
  Strings events_;
  Strings monitorEvents_;
  std::shared_ptr<RecordingListener> listener_ = std::make_shared<RecordingListener>(&events_);
  std::shared_ptr<RecordingMonitor> monitor_ = std::make_shared<RecordingMonitor>(&monitorEvents_);
  std::shared_ptr<KavrelRemoteConfigManager> manager_ = KavrelRemoteConfigManager::sharedManager();
  // Indirection so that a provider builder captured once can be switched from case to case.
  std::function<std::shared_ptr<const KavrelConfigRequestData>(const std::string&)> current_;
};

TEST_F(RemoteConfigManagerTest, SuccessfulFetchIsAppliedStoredAndAnnouncedInOrder) {
  Strings ordered;
  auto first = std::make_shared<RecordingListener>(&ordered, "first");
  auto second = std::make_shared<RecordingListener>(&ordered, "second");
  manager_->addOnConfigUpdatedListener(first);
  manager_->addOnConfigUpdatedListener(second);
  // Adding the same listener twice does not register it twice; `ordered` later shows each name
  // once, in the order first added.
  manager_->addOnConfigUpdatedListener(first);  // no duplicate
  start();

  ASSERT_EQ(executor_->count(), 1u);
  auto request = executor_->call(0).request;
  EXPECT_EQ(request->URL(), KavrelDomainManager::configURL());
  EXPECT_EQ(request->method(), 1);
  EXPECT_EQ(request->tag(), std::optional<std::string>("kavrel_remote_config"));
  EXPECT_DOUBLE_EQ(request->timeoutInterval(), 5.0);
  EXPECT_EQ(request->headers().at("X-App-Id"), kAppId);
  EXPECT_EQ(provider_->appIds(), Strings{kAppId});
  EXPECT_EQ(monitorEvents_, Strings{"start"});

  // `answer` does not move the clock, so the fetch time stored for this response must equal this
  // reading.
  const int64_t fetchedAt = env_.clock()->nowMs();
  answer(200,
         R"({"code": 0, "data": {"refresh_interval": 60, "k": "v"}, "message": "ok", "request_id": "r"})");

  EXPECT_EQ(ordered, (Strings{"first updated", "second updated"}));
  EXPECT_EQ(events_, Strings{"updated"});
  EXPECT_EQ(monitorEvents_, (Strings{"start", "success 0"}));
  EXPECT_EQ(manager_->stringForKey("k", ""), "v");
  // The stored text is the `data` object re-serialised compactly with sorted keys, not the raw
  // body.
  EXPECT_EQ(KavrelStorage::stringForKey(scoped("remote_config_json", kAppId), ""),
            R"({"k":"v","refresh_interval":60})");
  EXPECT_EQ(KavrelStorage::longLongForKey(scoped("remote_config_last_fetch_time", kAppId), 0), fetchedAt);

  // The next refresh comes after the configured 60 s and starts a new cycle for the monitor.
  advance(59'999);
  EXPECT_EQ(executor_->count(), 1u);
  advance(1);
  ASSERT_EQ(executor_->count(), 2u);
  EXPECT_EQ(monitorEvents_, (Strings{"start", "success 0", "start"}));

  // The same data again: the JSON entry is not rewritten (a marker put there survives), the time is.
  KavrelStorage::putStringSync("marker", scoped("remote_config_json", kAppId));
  answer(200, R"({"code": 0, "data": {"k": "v", "refresh_interval": 60}})");
  EXPECT_EQ(KavrelStorage::stringForKey(scoped("remote_config_json", kAppId), ""), "marker");
  EXPECT_EQ(KavrelStorage::longLongForKey(scoped("remote_config_last_fetch_time", kAppId), 0),
            env_.clock()->nowMs());
}

// Each failure kind gets one attempt plus three retries spaced 1 s, 2 s and 4 s apart, then a
// single failure with code 6000.
TEST_F(RemoteConfigManagerTest, TransportFailuresRetryAfterOneTwoAndFourSecondsThenFail) {
  struct Failure {
    const char* name;
    std::function<void(RemoteConfigManagerTest&)> fail;
  };
  const std::vector<Failure> failures = {
      {"transport error", [](auto& t) { t.failTransport(); }},
      // A 500 is a network failure even with a good body: the body is not read.
      {"HTTP 500 with a JSON body", [](auto& t) { t.answer(500, R"({"code": 0, "data": {"k": 1}})"); }},
      {"HTTP 302", [](auto& t) { t.answer(302, ""); }},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.name);
    // Only the first case can use `start()`; the manager is already running for the later cases,
    // so `refreshNow()` opens their cycles.
    const size_t before = executor_->count();
    if (before == 0) {
      start();
    } else {
      manager_->refreshNow();
      settle();
    }
    ASSERT_EQ(executor_->count(), before + 1);
    for (int64_t gap : {1000, 2000, 4000}) {
      failure.fail(*this);
      const size_t sent = executor_->count();
      advance(gap - 1);
      EXPECT_EQ(executor_->count(), sent) << "retried early, gap " << gap;
      advance(1);
      EXPECT_EQ(executor_->count(), sent + 1) << "no retry after " << gap;
    }
    // The fourth failure ends the cycle; a further 60 s shows that nothing more is sent (the
    // initial attempt plus 3 retries = 4 requests).
    failure.fail(*this);
    advance(60'000);
    // The built-in server is the one in use: no second cycle.
    EXPECT_EQ(executor_->count(), before + 4);
    EXPECT_EQ(events_.back(), "failed 6000 Network error");
    EXPECT_EQ(monitorEvents_.back(), "failure 6000");
    EXPECT_FALSE(manager_->hasKey("k"));  // nothing was applied
  }
  // Each of the three failure kinds opened exactly one monitored cycle.
  EXPECT_EQ(std::count(monitorEvents_.begin(), monitorEvents_.end(), "start"), 3);
}

// With an overridden base URL, four attempts go to the override and then four to the built-in URL,
// and only one failure is reported in the end.
TEST_F(RemoteConfigManagerTest, OverriddenServerGetsFourAttemptsThenTheBuiltInOneGetsFour) {
  // A cached configuration moves the configuration server; it has no fetch time, so a fetch follows.
  KavrelStorage::putStringSync(json{{"config_base_url", kOverrideBase}}.dump(),
                               scoped("remote_config_json", kAppId));
  start();
  for (int attempt = 0; attempt < 8; ++attempt) {
    ASSERT_EQ(executor_->count(), static_cast<size_t>(attempt + 1));
    const std::string expectedURL =
        attempt < 4 ? kOverrideBase + "/api/v1/config" : KavrelDomainManager::defaultConfigURL();
    EXPECT_EQ(executor_->call(attempt).request->URL(), expectedURL) << "attempt " << attempt;
    failTransport();
    // The built-in cycle starts at once after the fourth failure, then backs off again.
    const int64_t gap = attempt == 3 || attempt == 7 ? 0 : int64_t{1000} << (attempt % 4);
    if (gap > 0) {
      advance(gap - 1);
      EXPECT_EQ(executor_->count(), static_cast<size_t>(attempt + 1));
      advance(1);
    }
  }
  EXPECT_EQ(executor_->count(), 8u);
  EXPECT_EQ(events_, Strings{"failed 6000 Network error"});
  EXPECT_EQ(monitorEvents_, (Strings{"start", "failure 6000"}));  // the second cycle is not a new start
}

// Code 90302 is retried without any clock advance: four sends in total, after which the server
// message is reported as the failure.
TEST_F(RemoteConfigManagerTest, ConfigExpiredCodeIsRetriedAtOnceThreeTimes) {
  start();
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(executor_->count(), static_cast<size_t>(i + 1));
    answer(200, R"({"code": 90302, "message": "配置过期", "request_id": "r1"})");
  }
  EXPECT_EQ(executor_->count(), 4u);
  EXPECT_EQ(events_, Strings{"failed 90302 配置过期"});
  EXPECT_EQ(monitorEvents_, (Strings{"start", "failure 90302"}));
}

TEST_F(RemoteConfigManagerTest, ResponseBodiesDecideTheOutcome) {
  struct Case {
    const char* body;
    std::string event;
    std::string monitor;
  };
  // Outcomes by body: missing or non-object `data` gives 6001. A missing code gives -1 with the
  // message kept. A null or object message becomes "Unknown error", and a numeric message is shown
  // as text. Code "0" or 0.0 counts as success. A body that is not a JSON object gives 6002.
  const std::vector<Case> cases = {
      {R"({"code": 0})", "failed 6001 Config response has no data", "failure 6001"},
      {R"({"code": 0, "data": [1]})", "failed 6001 Config response has no data", "failure 6001"},
      {R"({"code": 5, "message": "bad"})", "failed 5 bad", "failure 5"},
      {R"({"message": "no code"})", "failed -1 no code", "failure -1"},
      {R"({"code": null})", "failed -1 Unknown error", "failure -1"},
      {R"({"code": 90301, "message": 123})", "failed 90301 123", "failure 90301"},
      {R"({"code": 7, "message": {"x": 1}})", "failed 7 Unknown error", "failure 7"},
      {R"({"code": "0", "data": {"k": 1}})", "updated", "success 0"},
      {R"({"code": 0.0, "data": {}})", "updated", "success 0"},
      {"not json", "failed 6002 Config response processing failed", "failure 6002"},
      {"[1, 2]", "failed 6002 Config response processing failed", "failure 6002"},
      {"", "failed 6002 Config response processing failed", "failure 6002"},
  };
  start();
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.body);
    if (i > 0) {
      manager_->refreshNow();
      settle();
    }
    // Logs are cleared per case so that each check sees only this answer's events.
    events_.clear();
    monitorEvents_.clear();
    const size_t sent = executor_->count();
    answer(200, c.body);
    EXPECT_EQ(events_, Strings{c.event});
    EXPECT_EQ(monitorEvents_, Strings{c.monitor});
    EXPECT_EQ(executor_->count(), sent);  // none of these is retried
  }
}

// An unreadable body loads the cached configuration when there is one, and otherwise a built-in
// table whose slot timeout is 5000.
TEST_F(RemoteConfigManagerTest, InvalidResponseFallsBackToCacheOrBuiltInTable) {
  start();
  EXPECT_EQ(manager_->remoteAdSlotRequestTimeoutForSlotId("s"), std::nullopt);
  answer(200, "<html>");
  // Nothing cached: the built-in table is now the loaded configuration.
  EXPECT_EQ(manager_->remoteAdSlotRequestTimeoutForSlotId("s"), std::optional<int64_t>(5000));

  // The cache is written before the refresh so the next fallback picks it up: request_timeout 1500
  // replaces the table's 5000.
  KavrelStorage::putStringSync(R"({"request_timeout": 1500})", scoped("remote_config_json", kAppId));
  manager_->refreshNow();
  settle();
  answer(200, "<html>");
  EXPECT_EQ(manager_->remoteAdSlotRequestTimeoutForSlotId("s"), std::optional<int64_t>(1500));
}

// A null, throwing, empty-bytes or empty-object request from the provider fails with 6003 and is
// never handed to the executor.
TEST_F(RemoteConfigManagerTest, ProviderWithoutPayloadFailsWithoutSending) {
  struct Case {
    const char* name;
    std::function<std::shared_ptr<const KavrelConfigRequestData>(const std::string&)> builder;
  };
  const std::vector<Case> cases = {
      {"null request", [](const std::string&) { return nullptr; }},
      {"throws",
       [](const std::string&) -> std::shared_ptr<const KavrelConfigRequestData> {
         throw std::runtime_error("no config");
       }},
      {"empty body bytes",
       [](const std::string&) {
         // Arguments are body JSON, body text, body bytes and headers; here both the text and the
         // bytes are empty.
         return KavrelConfigRequestData::create(json{{"a", 1}}, "", {}, {});
       }},
      {"empty body object",
       [](const std::string&) {
         return KavrelConfigRequestData::create(json::object(), "{}", {'{', '}'}, {});
       }},
  };
  // Captures `current_` by reference so each case's builder takes effect without replacing the
  // provider's function.
  provider_->builder = [&](const std::string& appId) { return current_(appId); };
  bool started = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    current_ = c.builder;
    events_.clear();
    if (!started) {
      start();
      started = true;
    } else {
      manager_->refreshNow();
      settle();
    }
    EXPECT_EQ(executor_->count(), 0u);
    EXPECT_EQ(events_, Strings{"failed 6003 Config request payload unavailable"});
    EXPECT_EQ(monitorEvents_.back(), "failure 6003");
  }
}

// A cache fetched 10 minutes ago is applied and announced without a fetch or a monitor start. The
// fetch comes exactly six hours after the stored fetch time.
TEST_F(RemoteConfigManagerTest, FreshCacheSkipsTheFetchUntilTheIntervalRunsOut) {
  const int64_t tenMinutes = 10 * 60 * 1000;
  KavrelStorage::putStringSync(R"({"k": "cached"})", scoped("remote_config_json", kAppId));
  KavrelStorage::putLongLongSync(env_.clock()->nowMs() - tenMinutes,
                                 scoped("remote_config_last_fetch_time", kAppId));
  start();
  EXPECT_EQ(executor_->count(), 0u);
  EXPECT_EQ(manager_->stringForKey("k", ""), "cached");
  EXPECT_TRUE(monitorEvents_.empty());
  EXPECT_EQ(events_, Strings{"updated"});
  // 6 h − 10 min − 1 ms after start the cache is still fresh; one more millisecond makes it due.
  advance(kSixHoursMs - tenMinutes - 1);
  EXPECT_EQ(executor_->count(), 0u);
  advance(1);
  EXPECT_EQ(executor_->count(), 1u);
  EXPECT_EQ(monitorEvents_, Strings{"start"});
}

TEST_F(RemoteConfigManagerTest, StaleMissingOrUnreadableCacheIsFetchedAtOnce) {
  struct Case {
    const char* name;
    std::optional<std::string> cached;
    int64_t fetchTimeOffsetMs;  // from now
  };
  // A fetch time in the future, an age of exactly six hours, and a missing, unparsable, non-object
  // or empty cache all trigger an immediate fetch.
  const std::vector<Case> cases = {
      {"fetch time in the future", R"({"k": 1})", 60'000},
      {"fetch time too old", R"({"k": 1})", -kSixHoursMs},
      {"no cached configuration", std::nullopt, -60'000},
      {"cached text not JSON", "{oops", -60'000},
      {"cached JSON not an object", "[1]", -60'000},
      {"cached empty object", "{}", -60'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's cache so that the no-cache case really has none.
    KavrelStorage::removeKey(scoped("remote_config_json", kAppId));
    if (c.cached) KavrelStorage::putStringSync(*c.cached, scoped("remote_config_json", kAppId));
    KavrelStorage::putLongLongSync(env_.clock()->nowMs() + c.fetchTimeOffsetMs,
                                   scoped("remote_config_last_fetch_time", kAppId));
    const size_t before = executor_->count();
    start();
    EXPECT_EQ(executor_->count(), before + 1);
    // `destroy` lets the next case's `start()` be accepted; the monitor is set again before that
    // start.
    manager_->destroy();
    manager_->setMonitorCallback(monitor_);
  }
}

// After `destroy`, the in-flight request is cancelled on both the request handle and the executor
// token, and the queue is emptied. A late answer and twelve hours of timers then change nothing.
TEST_F(RemoteConfigManagerTest, DestroyCancelsTheFetchAndDropsLateAnswers) {
  KavrelLogger::setDebugMode(true);
  start();
  ASSERT_EQ(executor_->count(), 1u);
  auto handle = executor_->call(0).request;
  manager_->destroy();
  EXPECT_TRUE(handle->cancelled());
  EXPECT_TRUE(executor_->call(0).cancelled);
  EXPECT_EQ(queue_->currentRequestCount(), 0u);

  // The executor still calls the stored completion; the manager has to drop this answer itself.
  answer(200, R"({"code": 0, "data": {"k": 1}})");
  advance(kSixHoursMs * 2);
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(monitorEvents_, Strings{"start"});
  EXPECT_FALSE(manager_->hasKey("k"));
  EXPECT_EQ(executor_->count(), 1u);

  // A later start works as the first did; the listeners added before destroy are gone.
  manager_->initWithAppId(kAppId, provider_, queue_);
  settle();
  ASSERT_EQ(executor_->count(), 2u);
  answer(200, R"({"code": 0, "data": {"k": 2}})");
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(manager_->integerForKey("k", 0), 2);
}

TEST_F(RemoteConfigManagerTest, DestroyDuringApplyOrFallbackNeitherResurrectsNorCachesUnderDefault) {
  // The debug line of a response is written on the work queue right before the configuration is
  // applied; destroying from there puts the destroy between the response check and the apply.
  KavrelLogger::setDebugMode(true);
  // The success body produces a "response" debug line and the unparsable body an
  // "invalid_response" line; each one triggers the destroy.
  for (const char* body : {R"({"code": 0, "data": {"k": 1}})", "not json"}) {
    SCOPED_TRACE(body);
    bool destroyed = false;
    // `rfind(prefix, 0) == 0` is a prefix test; `destroyed` makes the destroy happen once per
    // body.
    KavrelLogger::setOutputHandler([&](int64_t, const std::string& tag, const std::string& message) {
      if (destroyed || tag != "KavrelSdk.RemoteConfig") return;
      if (message.rfind("response", 0) == 0 || message.rfind("invalid_response", 0) == 0) {
        destroyed = true;
        manager_->destroy();
      }
    });
    start();
    answer(200, body);
    // The handler is removed before the checks so that later log lines cannot call `destroy`
    // again.
    KavrelLogger::setOutputHandler(nullptr);
    ASSERT_TRUE(destroyed);
    EXPECT_FALSE(manager_->hasKey("k"));
    EXPECT_EQ(manager_->remoteAdSlotRequestTimeoutForSlotId("s"), std::nullopt);  // nothing loaded
    // The "default" scope is checked because an empty app id maps to it (see
    // EmptyAppIdUsesTheDefaultScope).
    EXPECT_FALSE(KavrelStorage::containsKey(scoped("remote_config_json", "default")));
    EXPECT_FALSE(KavrelStorage::containsKey(scoped("remote_config_last_fetch_time", "default")));
    EXPECT_FALSE(KavrelStorage::containsKey(scoped("remote_config_json", kAppId)));
    EXPECT_TRUE(events_.empty());
    manager_->setMonitorCallback(monitor_);
  }
}

// An empty app id is passed to the provider unchanged, while storage keys use the scope "default".
TEST_F(RemoteConfigManagerTest, EmptyAppIdUsesTheDefaultScope) {
  start("");
  EXPECT_EQ(provider_->appIds(), Strings{""});
  answer(200, R"({"code": 0, "data": {"k": 1}})");
  EXPECT_EQ(KavrelStorage::stringForKey(scoped("remote_config_json", "default"), ""), R"({"k":1})");
  EXPECT_TRUE(KavrelStorage::containsKey(scoped("remote_config_last_fetch_time", "default")));
}

TEST_F(RemoteConfigManagerTest, ClearCachedConfigRemovesBothEntriesAndForgetsTheSavedText) {
  start();
  answer(200, R"({"code": 0, "data": {"k": 1}})");
  EXPECT_FALSE(manager_->clearCachedConfigForAppId(""));
  EXPECT_TRUE(manager_->clearCachedConfigForAppId(kAppId));
  EXPECT_FALSE(KavrelStorage::containsKey(scoped("remote_config_json", kAppId)));
  EXPECT_FALSE(KavrelStorage::containsKey(scoped("remote_config_last_fetch_time", kAppId)));
  // The same configuration fetched again is written again, since the saved text was forgotten.
  manager_->refreshNow();
  settle();
  answer(200, R"({"code": 0, "data": {"k": 1}})");
  EXPECT_EQ(KavrelStorage::stringForKey(scoped("remote_config_json", kAppId), ""), R"({"k":1})");
}

// A second `initWithAppId` with another provider sends nothing and never asks that provider. A
// listener that throws does not stop the next one from being notified.
TEST_F(RemoteConfigManagerTest, SecondStartIsIgnoredAndThrowingListenersDontStopOthers) {
  start();
  auto other = std::make_shared<FakeProvider>();
  manager_->initWithAppId("other-app", other, queue_);
  settle();
  EXPECT_EQ(executor_->count(), 1u);
  EXPECT_TRUE(other->appIds().empty());

  Strings ordered;
  auto thrower = std::make_shared<RecordingListener>(&ordered, "thrower");
  thrower->throws = true;
  auto after = std::make_shared<RecordingListener>(&ordered, "after");
  // With `listener_` removed, `events_` stays empty, which shows that removal works.
  manager_->removeOnConfigUpdatedListener(listener_);
  manager_->addOnConfigUpdatedListener(thrower);
  manager_->addOnConfigUpdatedListener(after);
  answer(200, R"({"code": 0, "data": {}})");
  EXPECT_EQ(ordered, (Strings{"thrower updated", "after updated"}));
  EXPECT_TRUE(events_.empty());
}

// In debug mode, loading the cache posts a "cache" event and the response posts a "response"
// event. With debug mode off, nothing is posted.
TEST_F(RemoteConfigManagerTest, DebugEventsDescribeCacheAndResponses) {
  KavrelLogger::setDebugMode(true);
  std::vector<json> posted;
  auto token = kavrel::platform::foundation::NotificationCenter::defaultCenter()->addObserver(
      KavrelRemoteConfigDebugEventNotification,
      [&](const std::string&, const json& userInfo) { posted.push_back(userInfo); });
  KavrelStorage::putStringSync(R"({"k": "cached"})", scoped("remote_config_json", kAppId));
  start();
  answer(200, R"({"code": 0, "data": {"k": "new"}, "message": "ok", "request_id": "req-9"})");

  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0], (json{{"kind", "cache"},
                             {"url", ""},
                             {"httpStatus", 0},
                             {"code", 0},
                             {"message", "Loaded cached remote config"},
                             {"requestId", ""},
                             {"retryCount", 0},
                             {"data", {{"k", "cached"}}}}));
  EXPECT_EQ(posted[1]["kind"], "response");
  EXPECT_EQ(posted[1]["httpStatus"], 200);
  EXPECT_EQ(posted[1]["requestId"], "req-9");
  EXPECT_EQ(posted[1]["message"], "ok");
  EXPECT_EQ(posted[1]["data"], (json{{"k", "new"}}));

  KavrelLogger::setDebugMode(false);
  manager_->refreshNow();
  settle();
  answer(200, R"({"code": 0, "data": {}})");
  EXPECT_EQ(posted.size(), 2u);  // only in debug mode
}

// refresh_interval 1e300 saturates to the int64 maximum, and the maximum retry base delay does the
// same for back-off. Both waits come out as one year (365 × 24 × 3600 × 1000 = 31,536,000,000 ms).
TEST_F(RemoteConfigManagerTest, HugeServerValuesNeverMakeTheRefreshLoopSpin) {
  // Saturated values wait out the longest timer (a year) instead of wrapping into an immediate retry.
  const int64_t oneYear = int64_t{365} * 24 * 3600 * 1000;
  manager_->setRetryBaseDelayMsForTesting(std::numeric_limits<int64_t>::max());
  start();
  answer(200, R"({"code": 0, "data": {"refresh_interval": 1e300}})");
  EXPECT_EQ(manager_->effectiveRefreshIntervalMs(), std::numeric_limits<int64_t>::max());
  advance(oneYear - 1);
  EXPECT_EQ(executor_->count(), 1u);
  advance(1);
  EXPECT_EQ(executor_->count(), 2u);

  failTransport();
  advance(oneYear - 1);
  EXPECT_EQ(executor_->count(), 2u);
  advance(1);
  EXPECT_EQ(executor_->count(), 3u);
}

// With scheduling off, no refresh follows a successful fetch, even across 24 hours.
TEST_F(RemoteConfigManagerTest, RefreshSchedulingCanBeSwitchedOff) {
  manager_->setRefreshSchedulingEnabledForTesting(false);
  start();
  answer(200, R"({"code": 0, "data": {"refresh_interval": 60}})");
  advance(kSixHoursMs * 4);
  EXPECT_EQ(executor_->count(), 1u);
}

}  // namespace

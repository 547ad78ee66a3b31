/*
 * Drives KavrelUploadScheduler against a real event store on a test database, a fake upload
 * executor and a fake upload policy. It checks which rows each pass sends, how their status and
 * retry_count change, and which audit events it writes. The fixture builds store, uploader, policy
 * and scheduler in member order, so the scheduler is created after everything it takes. Tests that
 * need other settings replace scheduler_, and the timing subclass replaces uploader_ too. Rows are
 * read back through RawDb, where the tests show status 0 as pending, 1 uploading, 2 delivered and
 * 3 dead. Time and queues move only through env_, so every pause and timer tick is deterministic.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Sources/Tracking/KavrelEventStore.h"
#include "Sources/Tracking/KavrelEventUploader.h"
#include "Sources/Tracking/KavrelLogReporterConfig.h"
#include "Sources/Tracking/KavrelUploadScheduler.h"
#include "Support/Platform/TestEnvironment.h"
#include "Tracking/LogPipeline/LogPipelineTestSupport.h"

namespace {

using kavrel::test::FakeUploadExecutor;
using kavrel::test::RawDb;
using nlohmann::json;
using Answer = FakeUploadExecutor::Answer;

class UploadSchedulerTest : public ::testing::Test {
 protected:
  kavrel::test::TestEnvironment env_;
  kavrel::test::AuditRecorder audit_;
  // store_ and raw_ open this same file, so SQL run through raw_ (updates, triggers) changes what
  // the scheduler's store reads and writes.
  std::string path_ = (env_.dataRoot() / "log.db").string();
  std::shared_ptr<KavrelEventStore> store_ = KavrelEventStore::createWithDatabasePath(path_);
  RawDb raw_{path_};
  std::shared_ptr<FakeUploadExecutor> executor_ = std::make_shared<FakeUploadExecutor>();
  // Pauses of {0, 0, 0} let the retries within a pass run without any clock advance; the three
  // lambdas supply fixed strings to the uploader.
  std::shared_ptr<KavrelEventUploader> uploader_ = KavrelEventUploader::create(
      executor_, {0, 0, 0}, [] { return std::string("A1"); }, [] { return std::string("2.1.0"); },
      [] { return std::string("secret"); });
  std::shared_ptr<kavrel::test::FakeUploadPolicy> policy_ =
      std::make_shared<kavrel::test::FakeUploadPolicy>();
  // Built last, after every collaborator it takes; its network retry count is 0 unless a test
  // calls make again.
  std::shared_ptr<KavrelUploadScheduler> scheduler_ = make(0);

  std::shared_ptr<KavrelUploadScheduler> make(int64_t maxNetworkRetryCount) {
    auto config = KavrelLogReporterConfig::builder()
                      ->withServerUrl("https://log.kavrel.example/api/v1/log/report")
                      ->withCommonParamsProvider(std::make_shared<kavrel::test::FakeCommonParams>())
                      ->withUploadPolicy(policy_)
                      ->withMaxNetworkRetryCount(maxNetworkRetryCount)
                      ->build();
    // create throws when one of its four arguments is null; see the last test for the order of
    // checks.
    return KavrelUploadScheduler::create(store_, uploader_, policy_, config);
  }
  // Event ids continue from next_ across calls, so a test's rows are E0, E1, ... in insertion
  // order; each gets key "k", timestamp 5 and params {"i": index within this call}.
  void insert(int count, json common = {{"app_info", {{"app_id", "A1"}}}}) {
    KavrelEventStore::Events batch;
    for (int i = 0; i < count; ++i) {
      batch.push_back(KavrelLogEvent::create("E" + std::to_string(next_++), "k", common, {{"i", i}}, 5));
    }
    store_->insertBatch(batch);
  }
  // Triggers one pass and runs the queues until its completion has run.
  void pass() {
    bool completed = false;
    scheduler_->triggerUploadWithCompletion([&] { completed = true; });
    // The completion must not run inside the trigger call; it runs only once runUntilIdle drains
    // the queues, and a pass that never completes fails the assertion.
    EXPECT_FALSE(completed);
    env_.runUntilIdle();
    ASSERT_TRUE(completed);
  }
  std::vector<std::string> sentIds(size_t request) {
    std::vector<std::string> ids;
    // Parses the JSON body of the request at that index; at() throws if fewer requests were made.
    const json body = json::parse(executor_->requests().at(request).body());
    for (const auto& e : body["events"]) {
      ids.push_back(e["event_id"]);
    }
    return ids;
  }
  int next_ = 0;
};

// 45 rows with the default batch of 20: each pass sends one batch in id order, leaving 40
// delivered (status 2) and the last 5 pending.
TEST_F(UploadSchedulerTest, PassesUploadTheOldestBatchAndMarkThemSuccessful) {
  insert(45);
  pass();
  pass();
  ASSERT_EQ(executor_->requestCount(), 2u);
  EXPECT_EQ(sentIds(0).front(), "E0");
  EXPECT_EQ(sentIds(0).back(), "E19");
  EXPECT_EQ(sentIds(1).front(), "E20");
  EXPECT_EQ(sentIds(1).size(), 20u);
  EXPECT_EQ(raw_.count("status = 2"), 40);
  EXPECT_EQ(store_->pendingCount(), 5);

  // The stored text columns go back out as JSON objects, next to the event's id, key and
  // timestamp.
  const auto body = json::parse(executor_->requests()[0].body());
  EXPECT_EQ(body["events"][0], json::parse(R"({"event_id":"E0","event_key":"k","timestamp":5,
      "common_params":{"app_info":{"app_id":"A1"}},"event_params":{"i":0}})"));

  const auto start = audit_.named("log_upload_start");
  const auto result = audit_.named("log_upload_result");
  ASSERT_EQ(start.size(), 2u);
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(start[0]["phase"], "attempt");
  EXPECT_EQ(start[0]["event_count"], 20);
  EXPECT_EQ(start[0]["retry_count"], 0);
  // batch_id and request_id tie a result audit to its start, and request_id is also sent as the
  // X-Request-Id header.
  EXPECT_EQ(result[0]["batch_id"], start[0]["batch_id"]);
  EXPECT_EQ(result[0]["request_id"], start[0]["request_id"]);
  EXPECT_EQ(executor_->requests()[0].headers().at("X-Request-Id"), start[0]["request_id"]);
  EXPECT_EQ(result[0]["success"], true);
  EXPECT_EQ(result[0]["http_status"], 200);
  EXPECT_EQ(result[0]["business_code"], 0);
  EXPECT_EQ(result[0]["retry_count"], 0);
  EXPECT_TRUE(audit_.named("log_upload_dead_letter").empty());
}

// With the policy closed the pass still completes, but no row is touched and no start audit is
// written.
TEST_F(UploadSchedulerTest, ClosedPolicyLeavesRowsPendingAndSendsNothing) {
  insert(3);
  policy_->allowed = false;
  pass();
  EXPECT_EQ(executor_->requestCount(), 0u);
  EXPECT_EQ(store_->pendingCount(), 3);
  EXPECT_TRUE(audit_.named("log_upload_start").empty());
}

// A 400 is not retried: all 20 rows turn dead at once in one dead-letter audit, and an empty body
// yields an empty business_code.
TEST_F(UploadSchedulerTest, NonRetryableAnswerMakesTheWholeBatchDead) {
  insert(20);
  executor_->setFallback(Answer::http(400, ""));
  pass();
  EXPECT_EQ(raw_.count("status = 3"), 20);
  const auto dead = audit_.named("log_upload_dead_letter");
  ASSERT_EQ(dead.size(), 1u);
  EXPECT_EQ(dead[0]["reason"], "non_retryable_failure");
  EXPECT_EQ(dead[0]["event_count"], 20);
  EXPECT_EQ(audit_.named("log_upload_result")[0]["business_code"], "");
}

// With two network retries and no pauses the pass makes 3 requests, then counts one failed pass on
// each row: 50 becomes 51, 7 becomes 8, 0 becomes 1. Only the three rows now at 51 are moved to
// dead, in one dead-letter audit; the row at 8 stays pending.
TEST_F(UploadSchedulerTest, RetryableAnswerCountsAFailedPassAndReportsExhaustedRows) {
  scheduler_ = make(2);
  insert(5);
  raw_.exec("UPDATE log_events SET retry_count = 50 WHERE event_id IN ('E0', 'E2', 'E4')");
  raw_.exec("UPDATE log_events SET retry_count = 7 WHERE event_id = 'E1'");
  executor_->setFallback(Answer::http(500, ""));
  pass();
  EXPECT_EQ(executor_->requestCount(), 3u);
  EXPECT_EQ(
      raw_.rows("SELECT status, retry_count FROM log_events ORDER BY id"),
      (std::vector<std::vector<std::string>>{{"3", "51"}, {"0", "8"}, {"3", "51"}, {"0", "1"}, {"3", "51"}}));
  const auto dead = audit_.named("log_upload_dead_letter");
  ASSERT_EQ(dead.size(), 1u);
  EXPECT_EQ(dead[0]["reason"], "upload_retry_exhausted");
  EXPECT_EQ(dead[0]["event_count"], 3);
  // This retry_count counts network retries within the pass (2), not the rows' stored counts.
  EXPECT_EQ(audit_.named("log_upload_result")[0]["retry_count"], 2);
  EXPECT_EQ(audit_.named("log_upload_result")[0]["error_message"], "http_retryable_failure");
}

TEST_F(UploadSchedulerTest, StoredTextThatIsNotAnObjectIsSentAsAnEmptyObject) {
  insert(1);
  // '[1,2]' is valid JSON but an array, and 'garbage' is not JSON; both are sent as {}.
  raw_.exec("UPDATE log_events SET common_params = '[1,2]', event_params = 'garbage'");
  pass();
  const auto event = json::parse(executor_->requests().at(0).body())["events"][0];
  EXPECT_EQ(event["common_params"], json::object());
  EXPECT_EQ(event["event_params"], json::object());
}

TEST_F(UploadSchedulerTest, StoreFailureDuringAPassKeepsRowsAsTheRollbackLeftThem) {
  insert(2);
  // The trigger aborts any update to status 2, so the store's write after a delivery fails.
  raw_.exec(
      "CREATE TRIGGER no_success BEFORE UPDATE OF status ON log_events WHEN NEW.status = 2 "
      "BEGIN SELECT RAISE(ABORT, 'injected'); END");
  pass();  // delivered, but marking success fails: the rows stay uploading until the next clean-up
  EXPECT_EQ(raw_.count("status = 1"), 2);
  raw_.exec("DROP TRIGGER no_success");
  raw_.exec(
      "CREATE TRIGGER no_uploading BEFORE UPDATE OF status ON log_events WHEN NEW.status = 1 "
      "BEGIN SELECT RAISE(ABORT, 'injected'); END");
  // These 3 new rows join the 2 still uploading; only the new ones count as pending.
  insert(3);
  pass();  // marking uploading fails: nothing is sent, the rows stay pending
  EXPECT_EQ(executor_->requestCount(), 1u);
  EXPECT_EQ(store_->pendingCount(), 3);
  raw_.exec("DROP TRIGGER no_uploading");
  bool cleaned = false;
  // 604'800'000 ms is seven days; the cleanup turns the two rows left uploading back to pending,
  // so the next pass sends all five.
  scheduler_->triggerInitCleanupWithDataExpireMs(604'800'000, [&] { cleaned = true; });
  env_.runUntilIdle();
  ASSERT_TRUE(cleaned);
  pass();
  EXPECT_EQ(executor_->requestCount(), 2u);
  EXPECT_EQ(sentIds(1).size(), 5u);
}

// The cleanup turns the uploading row back to pending before start; with the default 30'000 ms
// interval the first tick comes at 30'000, not at start.
TEST_F(UploadSchedulerTest, FirstTimerTickComesOneIntervalAfterStartAndAfterTheCleanup) {
  insert(1);
  raw_.exec("UPDATE log_events SET status = 1");  // left uploading by a previous process
  scheduler_->triggerInitCleanupWithDataExpireMs(604'800'000, nullptr);
  scheduler_->start();
  policy_->allowed = false;
  // One millisecond before the first tick, so the closed policy is asked only by the triggered
  // pass.
  env_.advanceBy(29'999);
  pass();
  EXPECT_EQ(policy_->asked.load(), 1);  // only the trigger's pass
  policy_->allowed = true;
  env_.advanceBy(1);
  pass();
  EXPECT_EQ(policy_->asked.load(), 3);  // the tick ran before the trigger
  ASSERT_EQ(executor_->requestCount(), 1u);
  EXPECT_EQ(sentIds(0), std::vector<std::string>{"E0"});
}

// The update at 20'000 restarts the timer with the new interval, so the next tick is at 80'000
// rather than the old 30'000 or 60'000.
TEST_F(UploadSchedulerTest, NewIntervalReplacesTheTimer) {
  scheduler_->start();
  env_.advanceBy(20'000);
  scheduler_->updateUploadConfigWithBatchSize(20, 60'000);
  EXPECT_EQ(scheduler_->uploadIntervalMs(), 60'000);
  env_.advanceBy(59'000);
  pass();
  EXPECT_EQ(policy_->asked.load(), 1);
  env_.advanceBy(1'000);
  pass();
  EXPECT_EQ(policy_->asked.load(), 3);
}

TEST_F(UploadSchedulerTest, SmallerBatchSizeTriggersAPassWhenEnoughRowsWait) {
  insert(15);
  // 15 rows wait while the default batch is 20; raising it to 30 starts nothing.
  scheduler_->updateUploadConfigWithBatchSize(30, 30'000);  // larger: no pass
  scheduler_->updateUploadConfigWithBatchSize(10, 30'000);  // smaller with 15 pending: a pass
  pass();
  // The pass started by the update sends 10, and the triggered pass sends the other 5.
  ASSERT_EQ(executor_->requestCount(), 2u);
  EXPECT_EQ(sentIds(0).size(), 10u);
  EXPECT_EQ(sentIds(1).size(), 5u);
  // An update with a non-positive batch size or interval is ignored as a whole: neither call
  // changes either value.
  scheduler_->updateUploadConfigWithBatchSize(0, 60'000);
  scheduler_->updateUploadConfigWithBatchSize(5, -1);
  EXPECT_EQ(scheduler_->batchSize(), 10);
  EXPECT_EQ(scheduler_->uploadIntervalMs(), 30'000);
}

TEST_F(UploadSchedulerTest, StopIsFinalAndMayBeCalledFromTheSchedulersOwnQueue) {
  insert(1);
  scheduler_->start();
  bool stopped = false;
  scheduler_->triggerUploadWithCompletion([&] {
    // Called inside a completion that runs on the scheduler's queue; the executor is already shut
    // down when stop returns.
    scheduler_->stop();  // does not wait for itself
    stopped = executor_->isShutdown();
  });
  env_.runUntilIdle();
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(scheduler_->isStopped());
  EXPECT_FALSE(scheduler_->isStarted());
  EXPECT_TRUE(executor_->isShutdown());
  bool called = false;
  scheduler_->triggerUploadWithCompletion([&] { called = true; });
  // After stop a trigger runs its completion at once, without a pass.
  EXPECT_TRUE(called);
  scheduler_->start();
  EXPECT_FALSE(scheduler_->isStarted());
  scheduler_->updateUploadConfigWithBatchSize(5, 1000);
  // The update after stop is ignored, and 20 is the default batch size.
  EXPECT_EQ(scheduler_->batchSize(), 20);
}

// A scheduler whose uploader pauses as by default (1000, 2000 ms) and whose timer ticks every 1500 ms.
class UploadSchedulerTimingTest : public UploadSchedulerTest {
 protected:
  // Replaces the fixture's uploader and scheduler with ones built on the same executor_, store_
  // and policy_.
  UploadSchedulerTimingTest() {
    uploader_ = KavrelEventUploader::create(executor_);
    auto config = KavrelLogReporterConfig::builder()
                      ->withServerUrl("https://log.kavrel.example/api/v1/log/report")
                      ->withCommonParamsProvider(std::make_shared<kavrel::test::FakeCommonParams>())
                      ->withUploadPolicy(policy_)
                      ->withMaxNetworkRetryCount(2)
                      ->withUploadIntervalMs(1500)
                      ->build();
    scheduler_ = KavrelUploadScheduler::create(store_, uploader_, policy_, config);
  }
  int64_t elapsed() const { return env_.clock()->monotonicMs() - start_; }
  // Taken when the fixture is built, so elapsed() measures from the test's time zero.
  const int64_t start_ = env_.clock()->monotonicMs();
};

TEST_F(UploadSchedulerTimingTest, WorkArrivingDuringAPassWaitsForItAndTicksMeanwhileMerge) {
  insert(1);
  executor_->script({Answer::http(500), Answer::http(500), Answer::http(200, R"({"code":0})")});
  scheduler_->start();
  env_.advanceBy(1500);  // the first tick: attempt 1, then a pause of 1000 ms
  EXPECT_EQ(executor_->requestCount(), 1u);
  EXPECT_EQ(policy_->asked.load(), 1);
  EXPECT_EQ(raw_.count("status = 1"), 1);  // uploading while the pass waits

  std::vector<int64_t> completedAt;
  env_.advanceBy(500);
  scheduler_->triggerUploadWithCompletion([&] { completedAt.push_back(elapsed()); });
  env_.advanceBy(2499);  // attempt 2 at 2500, the tick at 3000 is held back, attempt 3 due at 4500
  EXPECT_EQ(executor_->requestCount(), 2u);
  EXPECT_EQ(policy_->asked.load(), 1);
  EXPECT_TRUE(completedAt.empty());

  env_.advanceBy(1);  // attempt 3 succeeds; then the trigger's pass, then one pass for both ticks
  EXPECT_EQ(executor_->requestCount(), 3u);
  EXPECT_EQ(executor_->pauses(), (std::vector<int64_t>{1000, 2000}));
  EXPECT_EQ(raw_.count("status = 2"), 1);
  // The trigger came at 2000, but its pass waited for the running one and completed at 4500.
  EXPECT_EQ(completedAt, std::vector<int64_t>{4500});
  // Three policy checks: the tick's pass at 1500, the trigger's, and one merged pass for the ticks
  // at 3000 and 4500.
  EXPECT_EQ(policy_->asked.load(), 3);
  env_.advanceBy(1500);  // the timer goes on as before
  EXPECT_EQ(policy_->asked.load(), 4);
  ASSERT_EQ(audit_.named("log_upload_result").size(), 1u);
  EXPECT_EQ(audit_.named("log_upload_result")[0]["retry_count"], 2);
  // duration_ms runs from attempt 1 at 1500 to the success at 4500.
  EXPECT_EQ(audit_.named("log_upload_result")[0]["duration_ms"], 3000);
}

// A pass caught in its retry pauses still finishes after stop: three 503s return both rows to
// pending with retry_count 1, and only then do the stop completion and the executor shutdown
// happen.
TEST_F(UploadSchedulerTimingTest, StopDuringAPassLetsItFinishBeforeTheUploaderShutsDown) {
  insert(2);
  executor_->setFallback(Answer::http(503));
  bool passDone = false;
  scheduler_->triggerUploadWithCompletion([&] { passDone = true; });
  env_.runUntilIdle();
  ASSERT_EQ(executor_->requestCount(), 1u);

  bool stopDone = false;
  scheduler_->stopWithCompletion([&] { stopDone = true; });  // returns without waiting
  EXPECT_TRUE(scheduler_->isStopped());
  bool lateTrigger = false;
  scheduler_->triggerUploadWithCompletion([&] { lateTrigger = true; });
  EXPECT_TRUE(lateTrigger);  // after stop: at once, no pass
  env_.runUntilIdle();
  EXPECT_FALSE(executor_->isShutdown());
  EXPECT_FALSE(stopDone);

  env_.advanceBy(3000);  // the pass makes its remaining attempts at 1000 and 3000 ms
  EXPECT_EQ(executor_->requestCount(), 3u);
  EXPECT_TRUE(passDone);
  EXPECT_EQ(raw_.rows("SELECT status, retry_count FROM log_events"),
            (std::vector<std::vector<std::string>>{{"0", "1"}, {"0", "1"}}));
  EXPECT_TRUE(stopDone);
  EXPECT_TRUE(executor_->isShutdown());
  // The scheduler was never started, so the only policy check is the triggered pass's, and no
  // further request follows.
  env_.advanceBy(60'000);
  EXPECT_EQ(executor_->requestCount(), 3u);
  EXPECT_EQ(policy_->asked.load(), 1);
}

// create checks store, uploader, policy and config in that order and throws for the first null
// one; the lambda returns that message, or an empty string if nothing was thrown.
TEST_F(UploadSchedulerTest, MissingCollaboratorsAreRefusedInOrder) {
  auto config = KavrelLogReporterConfig::builder()
                    ->withServerUrl("https://x.example")
                    ->withCommonParamsProvider(std::make_shared<kavrel::test::FakeCommonParams>())
                    ->withUploadPolicy(policy_)
                    ->build();
  auto reason = [&](auto store, auto uploader, auto policy, auto cfg) {
    try {
      KavrelUploadScheduler::create(store, uploader, policy, cfg);
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(reason(nullptr, nullptr, nullptr, nullptr), "eventStore is required");
  EXPECT_EQ(reason(store_, nullptr, policy_, config), "eventUploader is required");
  EXPECT_EQ(reason(store_, uploader_, nullptr, config), "uploadPolicy is required");
  EXPECT_EQ(reason(store_, uploader_, policy_, nullptr), "config is required");
}

}  // namespace

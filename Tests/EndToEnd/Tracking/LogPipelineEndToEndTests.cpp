/*
 * Runs the log reporting pipeline end to end against the reference server's log endpoint. Each
 * test configures the shared reporter with a signing secret and a retry count, tracks events and
 * flushes. It then checks what the endpoint stored, the request headers, the row statuses in the
 * SQLite file read through RawDb, and the recorded audit events. Latch turns the asynchronous
 * flush and cleanup completions into a bounded blocking wait. Every test calls configure before it
 * tracks anything, because configure hands the reporter its config, database path and uploader.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "Sources/Tracking/KavrelEventStore.h"
#include "Sources/Tracking/KavrelEventUploader.h"
#include "Sources/Tracking/KavrelLogReporter.h"
#include "Sources/Tracking/KavrelUploadScheduler.h"
#include "Support/AdServerFixture.h"
#include "Support/Platform/TestEnvironment.h"
#include "Tools/AdServer/LogReportEndpoint.h"
#include "Tracking/LogPipeline/LogPipelineTestSupport.h"

namespace {

using kavrel::test::AdServerFixture;
using kavrel::test::RawDb;
using kavrel::tools::LogReportEndpoint;
using nlohmann::json;

// Waits for work on background queues without sleeping: whoever finishes calls `signal()`.
class Latch {
 public:
  explicit Latch(int count = 1) : count_(count) {}
  void signal() {
    std::lock_guard lock(mutex_);
    // The count stops at zero, so a signal that comes after the count is used up leaves it at
    // zero. Each signal wakes every waiter, and each waiter rechecks the predicate.
    if (count_ > 0) --count_;
    cv_.notify_all();
  }
  // True when the count reached zero within `timeoutMs` of real time (a safety net, not a pacing wait).
  bool wait(int64_t timeoutMs = 10'000) {
    std::unique_lock lock(mutex_);
    // The predicate form ignores spurious wakeups. It returns true at once when the signal came
    // before the wait, and false only if the count is still above zero when the timeout runs out.
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int count_;
};

// The whole pipeline against the reference server over verified HTTPS: reporter, buffer, SQLite store,
// scheduler, uploader and the default executor on a real URL session.
class LogPipelineEndToEndTest : public ::testing::Test {
 protected:
  kavrel::test::TestEnvironment env_{kavrel::test::TestEnvironment::Options{.manualQueues = false}};
  AdServerFixture server_;
  LogReportEndpoint endpoint_;
  kavrel::test::AuditRecorder audit_;
  // RawDb opens this same file later to read the rows the store wrote.
  std::string path_ = (env_.dataRoot() / "e2e.db").string();
  // The reporter is the process-wide instance. configureWithConfig points it at this test's
  // database and uploader.
  std::shared_ptr<KavrelLogReporter> reporter_ = KavrelLogReporter::sharedReporter();

  void SetUp() override {
    // The endpoint accepts app A1 only when requests are signed with K1. Passing "K1" to configure
    // gives accepted batches, while "not-the-key" gives a rejected one.
    endpoint_.setAppKey("A1", "K1");
    endpoint_.registerRoutes(server_.server());
  }
  void configure(const std::string& secret, int64_t retries = 0) {
    // retries caps network retries. With 1, a failing batch is sent twice, once plus one retry, as
    // the redirect test counts.
    auto config =
        KavrelLogReporterConfig::builder()
            ->withServerUrl(AdServerFixture::url(AdServerFixture::kLogHost, LogReportEndpoint::kPath))
            ->withCommonParamsProvider(std::make_shared<kavrel::test::FakeCommonParams>())
            ->withUploadPolicy(std::make_shared<kavrel::test::FakeUploadPolicy>())
            ->withMaxNetworkRetryCount(retries)
            ->build();
    // The app id and version lambdas supply the X-App-Id and X-SDK-Version values checked in the
    // first test. The last lambda supplies the signing secret.
    auto uploader = KavrelEventUploader::create(
        nullptr, {0, 0, 0}, [] { return std::string("A1"); }, [] { return std::string("2.1.0"); },
        [secret] { return secret; });
    reporter_->configureWithConfig(config, path_, uploader);
  }
  void flush() {
    Latch latch;
    // The completion may run on a background queue. The 20 s limit only stops a hung flush.
    reporter_->flushWithCompletion([&] { latch.signal(); });
    ASSERT_TRUE(latch.wait(20'000));
  }
};

TEST_F(LogPipelineEndToEndTest, SignedBatchesAreAcceptedAndMarkedSuccessful) {
  configure("K1");
  reporter_->trackEventKey("ad_load_start", {{"slot_id", "s/1"}, {"note", "中文"}});
  reporter_->trackEventKey("ad_load_result", {{"success", "true"}});
  flush();
  const auto events = endpoint_.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["event_key"], "ad_load_start");
  EXPECT_EQ(events[0]["event_params"]["slot_id"], "s/1");
  // Non-ASCII text must come through the JSON body unchanged.
  EXPECT_EQ(events[0]["event_params"]["note"], "中文");
  // The second tracked event carries seq 2.
  EXPECT_EQ(events[1]["common_params"]["seq"], 2);
  const auto request = server_.server().requestsForPath(LogReportEndpoint::kPath).at(0);
  EXPECT_EQ(request.header("X-App-Id"), "A1");
  EXPECT_EQ(request.header("X-SDK-Version"), "2.1.0");
  EXPECT_EQ(request.header("Content-Type"), "application/json; charset=utf-8");
  RawDb raw(path_);
  // After an accepted upload, both rows end in status 2.
  EXPECT_EQ(raw.count("status = 2"), 2);
  EXPECT_EQ(audit_.named("log_upload_result").at(0)["business_code"], 0);
}

TEST_F(LogPipelineEndToEndTest, WrongKeyIsASignatureErrorAndTheBatchBecomesDead) {
  configure("not-the-key");
  reporter_->trackEventKey("ad_is_ready", json::object());
  flush();
  EXPECT_TRUE(endpoint_.events().empty());
  RawDb raw(path_);
  // A rejected signature is not retried, so the single row goes straight to status 3.
  EXPECT_EQ(raw.count("status = 3"), 1);
  const auto result = audit_.named("log_upload_result").at(0);
  EXPECT_EQ(result["business_code"], 90102);
  EXPECT_EQ(audit_.named("log_upload_dead_letter").at(0)["reason"], "non_retryable_failure");
}

TEST_F(LogPipelineEndToEndTest, RedirectIsNotFollowedAndCountsAsARetryableFailure) {
  kavrel::tools::ScriptedAnswer redirect;
  redirect.status = 302;
  redirect.headers = {{"Location", AdServerFixture::url(AdServerFixture::kLogHost, "/elsewhere")}};
  server_.server().script(LogReportEndpoint::kPath, redirect);
  configure("K1", 1);
  reporter_->trackEventKey("ad_is_ready", json::object());
  flush();
  EXPECT_TRUE(server_.server().requestsForPath("/elsewhere").empty());
  EXPECT_EQ(server_.server().requestsForPath(LogReportEndpoint::kPath).size(), 2u);
  RawDb raw(path_);
  // A retryable failure returns the row to status 0 with its retry_count raised to 1.
  EXPECT_EQ(raw.rows("SELECT status, retry_count FROM log_events"),
            (std::vector<std::vector<std::string>>{{"0", "1"}}));
  EXPECT_EQ(audit_.named("log_upload_result").at(0)["error_message"], "unexpected_http_status");
}

TEST_F(LogPipelineEndToEndTest, RowsDeliveredTwiceAreRecordedOnceByTheServer) {
  configure("K1");
  reporter_->trackEventKey("a", json::object());
  reporter_->trackEventKey("b", json::object());
  {
    RawDb raw(path_);
    // The process "ends" after the upload but before the rows are marked: they stay uploading.
    raw.exec(
        "CREATE TRIGGER lost BEFORE UPDATE OF status ON log_events WHEN NEW.status = 2 "
        "BEGIN SELECT RAISE(ABORT, 'gone'); END");
    flush();
    // Dropping the trigger lets the second flush mark the rows.
    raw.exec("DROP TRIGGER lost");
    EXPECT_EQ(raw.count("status = 1"), 2);
  }
  Latch cleaned;
  // 604,800,000 ms is seven days. After this cleanup, the next flush sends the same two rows
  // again.
  reporter_->uploadScheduler()->triggerInitCleanupWithDataExpireMs(604'800'000, [&] { cleaned.signal(); });
  ASSERT_TRUE(cleaned.wait());
  flush();
  EXPECT_EQ(endpoint_.events().size(), 2u);
  // The server keeps two events and counts both resent ones as duplicates.
  EXPECT_EQ(endpoint_.duplicateCount(), 2u);
  RawDb raw(path_);
  EXPECT_EQ(raw.count("status = 2"), 2);
}

}  // namespace

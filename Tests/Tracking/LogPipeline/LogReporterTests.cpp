/*
 * Drives the reporter returned by sharedReporter() end to end. Configuration builds a pipeline on
 * a database file, and tracked events pass through buffering and storage to a FakeUploadExecutor.
 * Release, flush, reconfiguration and invalid settings are then checked against the scheduler, the
 * store and the executor. Queued work only runs when a test calls env_.runUntilIdle(), so a test
 * can observe the pipeline between steps. configure() and flush() are the fixture's two entry
 * points, and most tests read results from the executor's recorded request bodies or from a RawDb
 * on the same file.
 */
#include <KavrelAdSDK/KavrelLogger.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "Platform/Dispatch/MainQueue.h"
#include "Sources/Core/Errors/KavrelException.h"
#include "Sources/Tracking/KavrelEventStore.h"
#include "Sources/Tracking/KavrelLogReporter.h"
#include "Sources/Tracking/KavrelUploadScheduler.h"
#include "Support/Platform/TestEnvironment.h"
#include "Tracking/LogPipeline/LogPipelineTestSupport.h"

namespace {

using kavrel::test::FakeUploadExecutor;
using kavrel::test::RawDb;
using nlohmann::json;

class LogReporterTest : public ::testing::Test {
 protected:
  kavrel::test::TestEnvironment env_;
  std::string path_ = (env_.dataRoot() / "reporter.db").string();
  std::shared_ptr<FakeUploadExecutor> executor_ = std::make_shared<FakeUploadExecutor>();
  std::shared_ptr<kavrel::test::FakeCommonParams> params_ =
      std::make_shared<kavrel::test::FakeCommonParams>();
  std::shared_ptr<KavrelLogReporter> reporter_ = KavrelLogReporter::sharedReporter();

  std::shared_ptr<KavrelLogReporterConfigBuilder> builder() {
    return KavrelLogReporterConfig::builder()
        ->withServerUrl("https://log.kavrel.example/api/v1/log/report")
        ->withCommonParamsProvider(params_)
        ->withUploadPolicy(std::make_shared<kavrel::test::FakeUploadPolicy>())
        ->withMaxNetworkRetryCount(0);
  }
  void configure(std::shared_ptr<KavrelLogReporterConfigBuilder> b = nullptr) {
    // Wraps the current executor_ in a new uploader on every call, so replacing executor_ (as
    // after a release) gives the next configuration a fresh executor.
    reporter_->configureWithConfig(
        (b ? b : builder())->build(), path_,
        KavrelEventUploader::create(
            executor_, {0}, [] { return std::string("A1"); }, [] { return std::string("2.1.0"); },
            [] { return std::string("secret"); }));
  }
  // Flushes and runs the pipeline's queues until the flush and its upload pass are over.
  void flush() {
    bool completed = false;
    reporter_->flushWithCompletion([&] { completed = true; });
    env_.runUntilIdle();
    // The completion only runs from inside runUntilIdle, so a false flag means the flush never
    // finished.
    ASSERT_TRUE(completed);
  }
};

TEST_F(LogReporterTest, EventsAreStampedBufferedStoredAndUploaded) {
  // A fixed clock lets the stored timestamp be compared exactly.
  env_.clock()->setNowMs(1'700'000'000'777);
  // Tracking before configure is dropped, as is the empty key at 541: only two events reach the
  // upload.
  reporter_->trackEventKey("before", json::object());  // not initialised: dropped
  configure();
  EXPECT_TRUE(reporter_->isInitialized());
  reporter_->trackEventKey("", json::object());  // dropped
  reporter_->trackEventKey("ad_load_start", {{"slot_id", "s1"}});
  reporter_->trackEventKey("no_params", nullptr);
  flush();
  ASSERT_EQ(executor_->requestCount(), 1u);
  const auto events = json::parse(executor_->requests()[0].body())["events"];
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["event_key"], "ad_load_start");
  EXPECT_EQ(events[0]["timestamp"], 1'700'000'000'777);
  EXPECT_EQ(events[0]["event_params"], json({{"slot_id", "s1"}}));
  // "seq" is added to the provider's common params and counts the events: 1 for the first, 2 for
  // the second.
  EXPECT_EQ(events[0]["common_params"]["seq"], 1);
  EXPECT_EQ(events[0]["common_params"]["app_info"]["app_id"], "A1");
  EXPECT_EQ(events[1]["event_key"], "no_params");
  // Null parameters are stored as an empty object.
  EXPECT_EQ(events[1]["event_params"], json::object());
  EXPECT_EQ(events[1]["common_params"]["seq"], 2);
}

TEST_F(LogReporterTest, AFullBatchOnDiskIsUploadedWithoutWaitingForTheTimer) {
  configure(builder()->withMemoryBufferSize(5)->withBatchSize(5));
  for (int i = 0; i < 5; ++i) reporter_->trackEventKey("k", json::object());
  // Five events with memoryBufferSize 5 and batchSize 5 fill both the memory buffer and a stored
  // batch, so the upload is triggered by count alone.
  env_.runUntilIdle();  // the clock stands still: no timer tick can have sent it
  ASSERT_EQ(executor_->requestCount(), 1u);
  EXPECT_EQ(json::parse(executor_->requests()[0].body())["events"].size(), 5u);
}

TEST_F(LogReporterTest, SecondConfigureKeepsTheFirstPipeline) {
  // The second configure's batch size 9 never reaches the scheduler; the first pipeline stays in
  // place.
  configure(builder()->withBatchSize(7));
  auto scheduler = reporter_->uploadScheduler();
  configure(builder()->withBatchSize(9));
  EXPECT_EQ(reporter_->uploadScheduler(), scheduler);
  EXPECT_EQ(scheduler->batchSize(), 7);
}

TEST_F(LogReporterTest, UploadSettingsReachTheSchedulerOnlyWhenValid) {
  reporter_->updateUploadConfigWithBatchSize(10, 60000);  // not initialised: ignored
  configure();
  auto scheduler = reporter_->uploadScheduler();
  // An invalid batch size rejects the whole update: the interval also stays at its default of
  // 30000 even though 60000 was passed.
  reporter_->updateUploadConfigWithBatchSize(0, 60000);
  EXPECT_EQ(scheduler->batchSize(), 20);
  EXPECT_EQ(scheduler->uploadIntervalMs(), 30000);
  reporter_->updateUploadConfigWithBatchSize(10, 60000);
  EXPECT_EQ(scheduler->batchSize(), 10);
  EXPECT_EQ(scheduler->uploadIntervalMs(), 60000);
}

TEST_F(LogReporterTest, CommonParamsThatAreNotAMapBecomeAnEmptyMapWithSeq) {
  struct ArrayParams : KavrelLogCommonParamsProvider {
    std::optional<json> commonParams() override { return json::array({1, 2}); }
  };
  configure(builder()->withCommonParamsProvider(std::make_shared<ArrayParams>()));
  reporter_->trackEventKey("k", json::object());
  flush();
  const auto events = json::parse(executor_->requests().at(0).body())["events"];
  // A provider answering a JSON array contributes nothing, leaving only {"seq": 1}.
  EXPECT_EQ(events[0]["common_params"], json({{"seq", 1}}));
}

TEST_F(LogReporterTest, AdapterAsksTheProviderOperationsInOrder) {
  struct Provider : KavrelLogCommonParamsProvider {
    std::optional<json> commonParamsForLogReporter(
        const std::shared_ptr<KavrelLogReporter>& reporter) override {
      sawReporter = reporter != nullptr;
      return json{{"from", "reporter"}};
    }
    std::optional<json> commonParams() override { return json{{"from", "plain"}}; }
    bool sawReporter = false;
  };
  auto provider = std::make_shared<Provider>();
  auto adapter = KavrelLogReporterCommonParamsAdapter::create(provider, reporter_);
  // The reporter-aware operation wins over commonParams(), and the provider is handed the
  // adapter's reporter even though the buffer argument is null.
  EXPECT_EQ(adapter->commonParamsForEventBuffer(nullptr), json({{"from", "reporter"}}));
  EXPECT_TRUE(provider->sawReporter);
  // A provider overriding neither operation yields an empty object.
  EXPECT_EQ(
      KavrelLogReporterCommonParamsAdapter::create(std::make_shared<KavrelLogCommonParamsProvider>(), {})
          ->commonParamsForEventBuffer(nullptr),
      json::object());
  EXPECT_THROW(KavrelLogReporterCommonParamsAdapter::create(nullptr, {}), KavrelException);
}

TEST_F(LogReporterTest, ReleaseOnTheMainThreadDoesNotWaitButBufferedEventsStillReachTheStore) {
  configure(builder()->withMemoryBufferSize(50));
  reporter_->trackEventKey("buffered", json::object());
  env_.runUntilIdle();  // held in the memory buffer
  RawDb raw(path_);
  EXPECT_EQ(raw.count("event_key = 'buffered'"), 0);
  ASSERT_TRUE(kavrel::platform::dispatch::MainQueue::onMainThread());
  reporter_->releaseReporter();
  EXPECT_FALSE(reporter_->isInitialized());
  // releaseReporter() on the main thread returns before the final flush has written the buffered
  // event; waitForReleases() blocks until it has.
  EXPECT_EQ(raw.count("event_key = 'buffered'"), 0);  // the final flush waits for the background queue
  KavrelLogReporter::waitForReleases();
  EXPECT_EQ(raw.count("event_key = 'buffered'"), 1);
  env_.runUntilIdle();  // the scheduler's stop, then the uploader's shutdown
  EXPECT_TRUE(executor_->isShutdown());
}

// Benchmarks of a fresh configuration settle on this: the old store's close holds the database's lock
// while it checkpoints, so a configuration racing it waits in SQLite's busy handler.
TEST_F(LogReporterTest, WaitForStoresClosedReturnsOnlyOnceTheReleasedStoreHasClosed) {
  configure();
  reporter_->releaseReporter();
  // The store's close is still queued, so waiting with argument 0 reports false and the executor
  // is not yet shut down.
  EXPECT_FALSE(KavrelLogReporter::waitForStoresClosed(0));  // the close follows on the scheduler's queue
  EXPECT_FALSE(executor_->isShutdown());
  env_.runUntilIdle();
  EXPECT_TRUE(executor_->isShutdown());
  EXPECT_TRUE(KavrelLogReporter::waitForStoresClosed(0));
}

TEST_F(LogReporterTest, ReleaseTwiceLogsTheSecondAndTheReporterCanBeConfiguredAgain) {
  KavrelLogger::setDebugMode(true);
  std::vector<std::string> lines;
  std::mutex mutex;
  KavrelLogger::setOutputHandler([&](int64_t, const std::string& tag, const std::string& message) {
    std::lock_guard lock(mutex);
    if (tag == "KavrelSdk.LogReporter") lines.push_back(message);
  });
  configure();
  // releaseSynchronously() leaves the reporter uninitialised, so the following releaseReporter()
  // logs the skip message checked below.
  reporter_->releaseSynchronously();
  reporter_->releaseReporter();
  {
    std::lock_guard lock(mutex);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "release skipped: not initialized"), lines.end());
  }
  // The old executor was shut down by the release and would answer every request with nullptr.
  executor_ = std::make_shared<FakeUploadExecutor>();
  configure();
  EXPECT_TRUE(reporter_->isInitialized());
  reporter_->releaseSynchronously();
  // The handler captures locals by reference, so it must be removed before they go out of scope.
  KavrelLogger::setOutputHandler(nullptr);
  KavrelLogger::setDebugMode(false);
}

TEST_F(LogReporterTest, FlushWhileUninitialisedCallsTheCompletionAtOnceWithoutTheLock) {
  bool called = false;
  // Uninitialised, the completion runs synchronously inside the call, with no runUntilIdle.
  reporter_->flushWithCompletion([&] { called = true; });
  EXPECT_TRUE(called);

  // A completion that reaches back into the reporter must find it unlocked. The call is made from
  // another thread so that a held lock fails the test instead of deadlocking it.
  bool reached = false;
  std::thread asker;
  reporter_->flushWithCompletion([&] {
    std::promise<bool> answer;
    auto future = answer.get_future();
    asker = std::thread(
        [this, answer = std::move(answer)]() mutable { answer.set_value(reporter_->isInitialized()); });
    // If the reporter's lock were held during the completion, isInitialized() on the other thread
    // would block and this wait would time out instead of deadlocking the test.
    reached = future.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  });
  asker.join();
  EXPECT_TRUE(reached);
}

TEST_F(LogReporterTest, UnopenableDatabaseFailsConfigurationAndLeavesTheReporterUninitialised) {
  // A directory at the database path makes opening fail; the reason must start with the given
  // prefix (rfind at position 0).
  std::filesystem::create_directories(path_);  // a directory where the file should be
  try {
    configure();
    FAIL();
  } catch (const KavrelException& e) {
    EXPECT_EQ(e.reason().rfind("open event database failed: ", 0), 0u);
  }
  EXPECT_FALSE(reporter_->isInitialized());
  // A null config is rejected with a KavrelException.
  EXPECT_THROW(reporter_->configureWithConfig(nullptr), KavrelException);
}

}  // namespace

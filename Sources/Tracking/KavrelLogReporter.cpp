/*
 * Builds, runs and takes apart the log pipeline behind one process-wide reporter. Configuration
 * creates the store, uploader, scheduler and buffer under the reporter's lock, triggers the
 * start-up clean-up, starts the scheduler and wires the buffer's flush callback to ask the
 * scheduler for an upload once a full batch is pending. Tracking, flushing and upload-config
 * updates copy the component references under the lock and call into them outside it. Release
 * detaches everything under the lock and returns steps that shut the buffer down, stop the
 * scheduler, then shut the uploader and close the store. A count of open stores lets
 * `waitForStoresClosed` tell when every close has run.
 */
#include "Sources/Tracking/KavrelLogReporter.h"

#include <chrono>
#include <condition_variable>
#include <nlohmann/json.hpp>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Sources/Core/Dispatcher/KavrelSafeCallbackDispatcher.h"
#include "Sources/Tracking/KavrelCrashReporter.h"
#include "Sources/Tracking/KavrelEventStore.h"
#include "Sources/Tracking/KavrelEventUploader.h"
#include "Sources/Tracking/KavrelLogPipelineSupport.h"
#include "Sources/Tracking/KavrelUploadScheduler.h"

namespace dispatch = kavrel::platform::dispatch;
namespace foundation = kavrel::platform::foundation;
namespace lp = kavrel::logpipeline;
using nlohmann::json;

namespace {

constexpr const char* kTag = "LogReporter";

// Uploads are signed with the credentials of the SDK's accepted configuration, asked afresh per upload.
std::shared_ptr<KavrelEventUploader> defaultUploaderFor(std::shared_ptr<KavrelAnalysisStateProvider> state) {
  // Without a state provider the uploader gets `create`'s defaults; otherwise the lambdas hold the
  // provider strongly, so it lives as long as the uploader and its credentials are read at each
  // call.
  if (!state) return KavrelEventUploader::create();
  return KavrelEventUploader::create(
      nullptr, {}, [state] { return state->appId(); }, {}, [state] { return state->appKey(); });
}
// Upper bound on how long `detach`, while holding the reporter's lock, waits for the start-up
// clean-up before the store is handed to the close steps.
constexpr double kCleanupWaitSeconds = 1.0;

// Where releases started on the main thread run, so the main thread never waits for the final flush,
// an upload pass or the database.
std::shared_ptr<dispatch::Queue> releaseQueue() {
  // Allocated once and never deleted, so the queue is never destroyed while a release may still be
  // queued on it.
  static auto* queue =
      new std::shared_ptr<dispatch::Queue>(dispatch::Queue::createSerial("com.kavrel.sdk.log-release"));
  return *queue;
}

// Releases whose store has not closed yet. Their last steps run on the scheduler's queue after
// `releaseReporter` returns; `waitForStoresClosed` lets a benchmark start from a settled database.
struct OpenStores {
  std::mutex mutex;
  std::condition_variable cv;
  // Number of live `StoreCloseToken`s; `waitForStoresClosed` waits for it to return to 0.
  int64_t count = 0;
};

OpenStores& openStores() {
  // Never deleted, like the release queue, so tokens destroyed late can still reach the mutex and
  // the condition variable.
  static auto* stores = new OpenStores();
  return *stores;
}

// Counts one release from its detach until its close steps ran or were dropped with their queue.
class StoreCloseToken {
 public:
  // Incremented in `detach` before the release steps exist, so a wait that starts right after
  // `releaseReporter` already sees this release.
  StoreCloseToken() {
    std::lock_guard lock(openStores().mutex);
    ++openStores().count;
  }
  // Runs when the last closure holding the token is destroyed: after the finish steps ran and were
  // released, or when their queue discards them unrun. `notify_all` wakes `waitForStoresClosed` to
  // recheck the count.
  ~StoreCloseToken() {
    auto& stores = openStores();
    std::lock_guard lock(stores.mutex);
    --stores.count;
    stores.cv.notify_all();
  }
  StoreCloseToken(const StoreCloseToken&) = delete;
  StoreCloseToken& operator=(const StoreCloseToken&) = delete;
};

// The shared reporter and the lock that guards creating and resetting it.
struct SharedState {
  std::mutex mutex;
  std::shared_ptr<KavrelLogReporter> reporter;
};

SharedState& sharedState() {
  static SharedState* state = [] {
    auto* s = new SharedState();
    // The initialiser runs once, so the process-reset hook is registered exactly once, on first
    // use of the shared state.
    foundation::registerProcessReset([] { KavrelLogReporter::resetSharedReporter(); });
    return s;
  }();
  return *state;
}

void warn(const std::string& message) {
  if (lp::isDebugMode()) lp::logWarn(kTag, message);
}

// Runs one release step; a failing step does not keep the later ones from running.
void runStep(const std::function<void()>& step) {
  try {
    step();
  } catch (...) {
    // Outside debug mode a failing release step is swallowed silently; the next steps still run.
    if (!lp::isDebugMode()) return;
    const auto text = lp::describeCurrentException();
    lp::logError(kTag, "release step failed: " + text.name + " " + text.reason);
  }
}

}  // namespace

// --- KavrelLogReporterCleanupTracker --------------------------------------------------------------

void KavrelLogReporterCleanupTracker::markFinished() {
  std::lock_guard lock(mutex_);
  finished_ = true;
  cv_.notify_all();
}

void KavrelLogReporterCleanupTracker::waitWithTimeout(double seconds) {
  // With the queues in test mode nothing can run the clean-up while this thread waits: waiting would only
  // cost the timeout. A release before the test pumps the queues skips it, as a late one would.
  if (dispatch::manualQueuesEnabled()) return;
  // A zero or negative timeout gives a deadline of now, so the wait only checks the flag; 1.0
  // gives now plus one second of steady time.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(seconds > 0 ? seconds : 0));
  std::unique_lock lock(mutex_);
  // The predicate covers a `markFinished` that ran before this wait began, and spurious wake-ups.
  cv_.wait_until(lock, deadline, [&] { return finished_; });
}

bool KavrelLogReporterCleanupTracker::isFinished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

// --- KavrelLogReporterCommonParamsAdapter ---------------------------------------------------------

std::shared_ptr<KavrelLogReporterCommonParamsAdapter> KavrelLogReporterCommonParamsAdapter::create(
    std::shared_ptr<KavrelLogCommonParamsProvider> provider, std::weak_ptr<KavrelLogReporter> reporter) {
  return std::make_shared<KavrelLogReporterCommonParamsAdapter>(std::move(provider), std::move(reporter));
}

KavrelLogReporterCommonParamsAdapter::KavrelLogReporterCommonParamsAdapter(
    std::shared_ptr<KavrelLogCommonParamsProvider> provider, std::weak_ptr<KavrelLogReporter> reporter)
    : provider_(std::move(provider)), reporter_(std::move(reporter)) {
  // Both `create` and direct construction reject a null provider, so `provider_` is never null in
  // the calls below.
  if (!provider_) lp::throwInvalidArgument("provider is required");
}

json KavrelLogReporterCommonParamsAdapter::commonParamsForEventBuffer(
    const std::shared_ptr<KavrelEventBuffer>& buffer) {
  // A fallback is asked only when the previous hook returned nullopt. An answer that is present
  // but not an object, such as an array, does not fall through: it becomes an empty map.
  std::optional<json> answer = provider_->commonParamsForEventBuffer(buffer);
  // Once the reporter is destroyed `lock()` gives null, and the provider is still asked with it.
  if (!answer) answer = provider_->commonParamsForLogReporter(reporter_.lock());
  if (!answer) answer = provider_->commonParams();
  if (!answer || !answer->is_object()) return json::object();
  return std::move(*answer);
}

// --- KavrelLogReporter ----------------------------------------------------------------------------

std::shared_ptr<KavrelLogReporter> KavrelLogReporter::sharedReporter() {
  auto& state = sharedState();
  std::lock_guard lock(state.mutex);
  // Created lazily; after `resetSharedReporter` the next call makes a fresh, uninitialised
  // reporter.
  if (!state.reporter) state.reporter = std::make_shared<KavrelLogReporter>();
  return state.reporter;
}

void KavrelLogReporter::configureWithConfig(const std::shared_ptr<const KavrelLogReporterConfig>& config) {
  configureWithConfig(config, std::nullopt, nullptr);
}

void KavrelLogReporter::configureWithConfig(const std::shared_ptr<const KavrelLogReporterConfig>& config,
                                            const std::optional<std::string>& databasePath,
                                            std::shared_ptr<KavrelEventUploader> eventUploader) {
  // A null config throws before the lock is taken, even on an already initialised reporter.
  if (!config) lp::throwInvalidArgument("config is required");
  {
    std::lock_guard lock(mutex_);
    if (initialized_) {
      if (lp::isDebugMode()) lp::logDebug(kTag, "init skipped: already initialized");
      return;
    }
    // The members are assigned only at the end of this block, so a throw from any step here leaves
    // `initialized_` false and configuration can be tried again.
    auto store = databasePath && !databasePath->empty()
                     ? KavrelEventStore::createWithDatabasePath(*databasePath)
                     : KavrelEventStore::create();
    // Limits are set before the buffer exists, so every write to the store is already bounded.
    store->configureStorageLimitsWithMaxEventCount(config->maxStoreEventCount(), config->maxStoreBytes());
    auto uploader =
        eventUploader ? std::move(eventUploader) : defaultUploaderFor(config->analysisStateProvider());
    auto scheduler = KavrelUploadScheduler::create(store, uploader, config->uploadPolicy(), config);

    auto tracker = std::make_shared<KavrelLogReporterCleanupTracker>();
    // The clean-up of data older than `dataExpireMs` reports through the tracker, which `detach`
    // waits on before the store can close.
    scheduler->triggerInitCleanupWithDataExpireMs(config->dataExpireMs(),
                                                  [tracker] { tracker->markFinished(); });

    // `weak_from_this` is empty when the reporter is not owned by a `shared_ptr`; the adapter then
    // passes null to `commonParamsForLogReporter`.
    auto adapter =
        KavrelLogReporterCommonParamsAdapter::create(config->commonParamsProvider(), weak_from_this());
    std::weak_ptr<KavrelEventStore> weakStore = store;
    std::weak_ptr<KavrelUploadScheduler> weakScheduler = scheduler;
    // Weak captures keep the buffer's callback from holding the store or the scheduler alive after
    // release; once either is gone a flush triggers nothing.
    auto onFlushed = [weakStore, weakScheduler] {
      auto store = weakStore.lock();
      auto scheduler = weakScheduler.lock();
      if (!store || !scheduler) return;
      try {
        const int64_t batchSize = scheduler->batchSize();
        const int64_t pending = store->pendingCountUpTo(batchSize);
        // Triggers only on at least a full batch: with `batchSize` 50, a pending count of 49
        // returns here and 50 calls `triggerUpload`.
        if (pending < batchSize) return;
        if (lp::isDebugMode()) {
          lp::logDebug(kTag, "EventBuffer flushed, trigger upload check: pending=" + std::to_string(pending) +
                                 ", batchSize=" + std::to_string(batchSize));
        }
        scheduler->triggerUpload();
      } catch (...) {
        if (!lp::isDebugMode()) return;
        const auto text = lp::describeCurrentException();
        lp::logError(kTag, "pending count after flush failed: " + text.name + " " + text.reason);
      }
    };
    auto buffer =
        KavrelEventBuffer::create(store, adapter, config->memoryBufferSize(), config->memoryFlushIntervalMs(),
                                  onFlushed, config->eventObserver());
    scheduler->start();

    // All components are set together under the lock, so other methods see either none of them or
    // the whole pipeline.
    eventStore_ = std::move(store);
    eventUploader_ = std::move(uploader);
    uploadScheduler_ = std::move(scheduler);
    eventBuffer_ = std::move(buffer);
    cleanupTracker_ = std::move(tracker);
    analysisStateProvider_ = config->analysisStateProvider();
    initialized_ = true;
  }
  // Exceptions caught at the publisher boundary become crash reports once there is a pipeline to carry
  // them; the reporter itself drops them while uninitialised.
  KavrelSafeCallbackDispatcher::setCaughtExceptionObserver(
      [](std::string_view boundary, const std::exception_ptr& exception) {
        KavrelCrashReporter::recordCaughtException(boundary, exception);
      });
  if (lp::isDebugMode()) lp::logInfo(kTag, "init success");
}

// Snapshots state under the lock and checks it outside, so a submission never holds the reporter's
// lock.
std::shared_ptr<KavrelEventBuffer> KavrelLogReporter::bufferForTrack(const std::string& eventKey) const {
  bool initialized = false;
  std::shared_ptr<KavrelEventBuffer> buffer;
  {
    std::lock_guard lock(mutex_);
    initialized = initialized_;
    buffer = eventBuffer_;
  }
  // Checked before the key, so an empty key on an uninitialised reporter logs only the
  // not-initialised warning.
  if (!initialized) {
    warn("track skipped: not initialized, eventKey=" + eventKey);
    return nullptr;
  }
  if (eventKey.empty()) {
    warn("track skipped: empty eventKey");
    return nullptr;
  }
  // A null buffer is still returned after its warning; callers test the pointer.
  if (!buffer) warn("track skipped: EventBuffer unavailable, eventKey=" + eventKey);
  return buffer;
}

void KavrelLogReporter::trackEventKey(const std::string& eventKey, const json& eventParams) {
  // The buffer copies the parameters (a null map as an empty one); no copy is made here.
  if (auto buffer = bufferForTrack(eventKey)) buffer->submitEventKey(eventKey, eventParams, lp::nowMs());
}

void KavrelLogReporter::trackEventKey(const std::string& eventKey, json&& eventParams) {
  if (auto buffer = bufferForTrack(eventKey)) {
    buffer->submitEventKey(eventKey, std::move(eventParams), lp::nowMs());
  }
}

void KavrelLogReporter::flush() { flushWithCompletion(nullptr); }

void KavrelLogReporter::flushWithCompletion(std::function<void()> completion) {
  std::shared_ptr<KavrelEventBuffer> buffer;
  std::shared_ptr<KavrelUploadScheduler> scheduler;
  {
    std::unique_lock lock(mutex_);
    if (!initialized_) {
      warn("flush skipped: not initialized");
      lock.unlock();  // the completion may call back into the reporter
      if (completion) completion();
      return;
    }
    buffer = eventBuffer_;
    scheduler = uploadScheduler_;
    if (!buffer || !scheduler) {
      warn("flush skipped: buffer=" + std::to_string(buffer ? 1 : 0) +
           ", scheduler=" + std::to_string(scheduler ? 1 : 0));
      lock.unlock();
      if (completion) completion();
      return;
    }
  }
  // The completion moves into the flush callback and on into the scheduler's pass, so it runs only
  // after the buffer's events reached the store and the pass ended.
  buffer->flushWithCompletion([scheduler, completion = std::move(completion)]() mutable {
    scheduler->triggerUploadWithCompletion(std::move(completion));
  });
}

void KavrelLogReporter::updateUploadConfigWithBatchSize(int64_t batchSize, int64_t uploadIntervalMs) {
  bool initialized = false;
  std::shared_ptr<KavrelUploadScheduler> scheduler;
  {
    std::lock_guard lock(mutex_);
    initialized = initialized_;
    scheduler = uploadScheduler_;
  }
  // Values are validated only on an initialised reporter; zero or negative in either one rejects
  // both.
  if (!initialized) {
    warn("updateUploadConfig skipped: not initialized");
    return;
  }
  if (batchSize <= 0 || uploadIntervalMs <= 0) {
    warn("updateUploadConfig skipped: invalid config, batchSize=" + std::to_string(batchSize) +
         ", intervalMs=" + std::to_string(uploadIntervalMs));
    return;
  }
  if (!scheduler) {
    warn("updateUploadConfig skipped: scheduler unavailable");
    return;
  }
  scheduler->updateUploadConfigWithBatchSize(batchSize, uploadIntervalMs);
}

// Runs entirely under the reporter's lock, the bounded wait included; returns null when not
// initialised, so a second release does nothing. The returned closure owns the components, and
// running it is what shuts them down.
std::function<void()> KavrelLogReporter::detach() {
  std::lock_guard lock(mutex_);
  if (!initialized_) return nullptr;
  auto store = std::move(eventStore_);
  auto buffer = std::move(eventBuffer_);
  auto uploader = std::move(eventUploader_);
  auto scheduler = std::move(uploadScheduler_);
  auto tracker = std::move(cleanupTracker_);
  analysisStateProvider_.reset();
  initialized_ = false;
  // A configuration right after this opens a fresh connection while this store finishes on the old one.
  if (store) store->detachDatabaseHelper();
  // Holding the lock here blocks configuration and every other reporter call for up to one second.
  if (tracker) tracker->waitWithTimeout(kCleanupWaitSeconds);
  auto closing = std::make_shared<StoreCloseToken>();
  return [store, buffer, uploader, scheduler, closing] {
    // The buffer goes first so its final flush reaches the store before the scheduler stops.
    if (buffer) runStep([&] { buffer->shutdown(); });
    // The store closes only after a running upload pass has marked its rows.
    auto finish = [store, uploader, closing] {
      if (uploader) runStep([&] { uploader->shutdown(); });
      if (store) runStep([&] { store->close(); });
      if (lp::isDebugMode()) lp::logDebug(kTag, "release complete");
    };
    // Stays false if `stopWithCompletion` throws or there is no scheduler; `finish` then runs here
    // so the uploader and the store are still shut.
    bool handedOver = false;
    if (scheduler) {
      runStep([&] {
        scheduler->stopWithCompletion(finish);
        handedOver = true;
      });
    }
    if (!handedOver) finish();
  };
}

void KavrelLogReporter::releaseReporter() {
  auto steps = detach();
  if (!steps) {
    if (lp::isDebugMode()) lp::logDebug(kTag, "release skipped: not initialized");
    return;
  }
  if (dispatch::MainQueue::onMainThread()) {
    // The serial queue runs main-thread releases in order; `waitForReleases` drains it.
    releaseQueue()->async(std::move(steps));
  } else {
    steps();
  }
}

void KavrelLogReporter::releaseSynchronously() {
  if (auto steps = detach()) steps();
}

void KavrelLogReporter::waitForReleases() {
  // An empty synchronous block on the serial queue returns only after every release queued before
  // it has run.
  releaseQueue()->sync([] {});
}

bool KavrelLogReporter::waitForStoresClosed(double timeoutSeconds) {
  waitForReleases();
  auto& stores = openStores();
  std::unique_lock lock(stores.mutex);
  // A zero or negative timeout checks the count once; true as soon as it is 0.
  return stores.cv.wait_for(lock, std::chrono::duration<double>(timeoutSeconds > 0 ? timeoutSeconds : 0),
                            [&] { return stores.count == 0; });
}

void KavrelLogReporter::resetSharedReporter() {
  auto& state = sharedState();
  // Holding the shared lock through the release keeps `sharedReporter` from handing out the old
  // instance meanwhile; the final drain lets a release it started on the main thread finish before
  // the reset returns.
  std::lock_guard lock(state.mutex);
  if (state.reporter) state.reporter->releaseSynchronously();
  state.reporter.reset();
  waitForReleases();
}

bool KavrelLogReporter::isInitialized() const {
  std::lock_guard lock(mutex_);
  return initialized_;
}

// Each accessor copies the pointer under the lock; the copy stays valid after a release clears the
// member.
std::shared_ptr<KavrelEventStore> KavrelLogReporter::eventStore() const {
  std::lock_guard lock(mutex_);
  return eventStore_;
}

std::shared_ptr<KavrelUploadScheduler> KavrelLogReporter::uploadScheduler() const {
  std::lock_guard lock(mutex_);
  return uploadScheduler_;
}

std::shared_ptr<KavrelEventBuffer> KavrelLogReporter::eventBuffer() const {
  std::lock_guard lock(mutex_);
  return eventBuffer_;
}

std::shared_ptr<KavrelAnalysisStateProvider> KavrelLogReporter::analysisStateProvider() const {
  std::lock_guard lock(mutex_);
  return analysisStateProvider_;
}

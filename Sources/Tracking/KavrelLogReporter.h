#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "Sources/Tracking/KavrelEventBuffer.h"
#include "Sources/Tracking/KavrelLogReporterConfig.h"

class KavrelEventStore;
class KavrelEventUploader;
class KavrelUploadScheduler;

// A one-shot condition: release waits on it (bounded) so that the start-up clean-up finishes before the
// store is closed. Any thread.
class KavrelLogReporterCleanupTracker {
 public:
  // Sets the flag and wakes every waiter.
  void markFinished();
  // Waits until the flag is set or `seconds` of real time passed; returns either way. Returns at once
  // with the dispatch queues in test mode, where no other thread could set it.
  void waitWithTimeout(double seconds);
  bool isFinished() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool finished_ = false;
};

class KavrelLogReporter;

// Turns the host's common-parameter provider into what the event buffer asks for: the provider's
// `commonParamsForEventBuffer`, else `commonParamsForLogReporter` (with the reporter, null once it is
// gone), else `commonParams`, the first that answers; anything but a JSON object gives an empty map.
// Holds the provider strongly and the reporter weakly. Called on the buffer's queue.
class KavrelLogReporterCommonParamsAdapter final : public KavrelEventBufferCommonParamsProvider {
 public:
  // Throws KavrelException (NSInvalidArgumentException, "provider is required") without a provider.
  static std::shared_ptr<KavrelLogReporterCommonParamsAdapter> create(
      std::shared_ptr<KavrelLogCommonParamsProvider> provider, std::weak_ptr<KavrelLogReporter> reporter);
  KavrelLogReporterCommonParamsAdapter(std::shared_ptr<KavrelLogCommonParamsProvider> provider,
                                       std::weak_ptr<KavrelLogReporter> reporter);

  nlohmann::json commonParamsForEventBuffer(const std::shared_ptr<KavrelEventBuffer>& buffer) override;

 private:
  const std::shared_ptr<KavrelLogCommonParamsProvider> provider_;
  const std::weak_ptr<KavrelLogReporter> reporter_;
};

// The front door of the log pipeline: monitoring events and exception reports enter as an event key
// with a parameter map, are stamped with the time and handed to the event buffer, which flushes into the
// event store, from which the upload scheduler sends signed batches through the event uploader. The
// reporter builds and owns those components (configure) and takes them apart (release).
//
// One process-wide instance. Any thread may call any method. A lock on the reporter guards the state and
// the component references; it is held while configuring (opening the database included) and while
// release waits (at most 1 s) for the start-up clean-up, never while calling into the buffer or the
// scheduler for tracking, flushing or updating. Nothing here reports an error value: drops are logged
// as warnings in debug mode (tag "LogReporter").
class KavrelLogReporter : public std::enable_shared_from_this<KavrelLogReporter> {
 public:
  static std::shared_ptr<KavrelLogReporter> sharedReporter();

  // `configureWithConfig(config, nullopt, nullptr)`.
  void configureWithConfig(const std::shared_ptr<const KavrelLogReporterConfig>& config);
  // Builds and starts the pipeline once; a second call while initialised is ignored. A non-empty
  // `databasePath` gives the store its own file instead of the shared default; `eventUploader` replaces
  // the default uploader (both for tests). Throws KavrelException: NSInvalidArgumentException "config is
  // required"; NSInternalInconsistencyException "open event database failed: ..." when the database
  // cannot be opened (the reporter stays uninitialised).
  void configureWithConfig(const std::shared_ptr<const KavrelLogReporterConfig>& config,
                           const std::optional<std::string>& databasePath,
                           std::shared_ptr<KavrelEventUploader> eventUploader);

  // Stamps the event with the current time and submits it; returns at once. Dropped (with a debug-mode
  // warning) when not initialised or when the key is empty. Null parameters count as an empty map.
  void trackEventKey(const std::string& eventKey, const nlohmann::json& eventParams);
  // The same, handing the parameters on to the buffer instead of having it copy them.
  void trackEventKey(const std::string& eventKey, nlohmann::json&& eventParams);
  // Flushes the buffer into the store, then asks the scheduler for one pass, then calls `completion` on
  // the scheduler's queue. Not initialised: the completion runs at once.
  void flush();
  void flushWithCompletion(std::function<void()> completion);
  // Passes positive values to the scheduler; otherwise logs and ignores them.
  void updateUploadConfigWithBatchSize(int64_t batchSize, int64_t uploadIntervalMs);
  // Takes the pipeline apart: the reporter is uninitialised at once; the buffer's final flush and the
  // scheduler's stop run on a background queue when called on the main thread, else before this returns;
  // the uploader's shutdown and the store's close follow on the scheduler's queue once a running upload
  // pass is over.
  void releaseReporter();
  bool isInitialized() const;

  // Releases the shared instance synchronously and forgets it; run by the process resets.
  // (The release's last steps follow on the scheduler's queue, as above.)
  // `releaseSynchronously` runs the release steps on the calling thread; `waitForReleases` waits for
  // releases started on the background queue.
  static void resetSharedReporter();
  void releaseSynchronously();
  static void waitForReleases();
  // `waitForReleases`, then until every released store has closed (its last steps run on the
  // scheduler's queue) or the timeout passes; false on timeout. For benchmarks that must not time a
  // configuration racing the previous pipeline's close.
  static bool waitForStoresClosed(double timeoutSeconds);

  // Components of the running pipeline (null while uninitialised). For tests and diagnostics.
  std::shared_ptr<KavrelEventStore> eventStore() const;
  std::shared_ptr<KavrelUploadScheduler> uploadScheduler() const;
  std::shared_ptr<KavrelEventBuffer> eventBuffer() const;
  // The configuration's view of the SDK's state; null while uninitialised or when it has none.
  std::shared_ptr<KavrelAnalysisStateProvider> analysisStateProvider() const;

  KavrelLogReporter() = default;

 private:
  std::function<void()> detach();
  // The buffer to submit a tracked event to, or null (with the warnings of a dropped event).
  std::shared_ptr<KavrelEventBuffer> bufferForTrack(const std::string& eventKey) const;

  mutable std::mutex mutex_;
  bool initialized_ = false;
  std::shared_ptr<KavrelEventStore> eventStore_;
  std::shared_ptr<KavrelEventBuffer> eventBuffer_;
  std::shared_ptr<KavrelEventUploader> eventUploader_;
  std::shared_ptr<KavrelUploadScheduler> uploadScheduler_;
  std::shared_ptr<KavrelLogReporterCleanupTracker> cleanupTracker_;
  std::shared_ptr<KavrelAnalysisStateProvider> analysisStateProvider_;
};

#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class KavrelEventStore;
class KavrelEventUploader;
class KavrelLogReporterConfig;
class KavrelUploadPolicy;

namespace kavrel::platform::dispatch {
class Queue;
class TimerSource;
}  // namespace kavrel::platform::dispatch

// Decides when stored events are sent. On its own serial queue ("com.kavrel.sdk.upload-scheduler") it
// runs one upload pass per timer tick and per trigger: ask the policy, take the oldest pending rows up to
// the batch size, mark them uploading, post them through the uploader, and when the uploader calls back
// (after its attempts and pauses) mark them successful, dead, or pending with one more failed attempt.
// Each pass prints local audit events ("log_upload_start", "log_upload_result", "log_upload_dead_letter").
// It also runs the store's start-up clean-up once, before its first pass.
//
// Passes never overlap and nothing waits on a thread: while the uploader works, the queue is free, and the
// scheduler's later work (ticks, triggers, the clean-up, the stop) is held back until the pass is over, in
// the order it arrived; ticks that fall due meanwhile are merged into one.
//
// A store failure never leaves the queue: a pass, the clean-up and the batch-size update catch it (and
// log it in debug mode); rows stay as the store's rolled-back transaction left them.
//
// Any thread may call any method. The lock on the scheduler guards the batch size, the interval and the
// two flags; it is never held during a pass, a store call or a network call. Holds the store, the
// uploader, the policy and the configuration strongly; the timer holds the scheduler weakly.
class KavrelUploadScheduler : public std::enable_shared_from_this<KavrelUploadScheduler> {
 public:
  // Throws KavrelException (NSInvalidArgumentException) "eventStore is required", "eventUploader is
  // required", "uploadPolicy is required" or "config is required", in that order. No timer yet.
  static std::shared_ptr<KavrelUploadScheduler> create(std::shared_ptr<KavrelEventStore> eventStore,
                                                       std::shared_ptr<KavrelEventUploader> eventUploader,
                                                       std::shared_ptr<KavrelUploadPolicy> uploadPolicy,
                                                       std::shared_ptr<const KavrelLogReporterConfig> config);
  ~KavrelUploadScheduler();

  // Starts the repeating timer (first tick one interval from now). Does nothing when started or stopped.
  void start();
  // Stops for good: cancels the timer at once; later triggers run no pass. Returns without waiting: the
  // uploader is shut down once a running pass and every task queued before the stop are done (at once
  // when called on the scheduler's queue), and then `completion` runs, on the scheduler's queue. Called
  // again, it only runs `completion`, on the calling thread.
  void stop();
  void stopWithCompletion(std::function<void()> completion);
  // One pass on the queue, then `completion` there once the pass is over. After stop the completion runs
  // at once on the calling thread and no pass runs.
  void triggerUpload();
  void triggerUploadWithCompletion(std::function<void()> completion);
  // The store's start-up clean-up on the queue, then `completion` (also when the clean-up failed).
  void triggerInitCleanupWithDataExpireMs(int64_t dataExpireMs, std::function<void()> completion);
  // Ignores values of 0 or less and calls after stop. A new interval replaces the running timer; a
  // smaller batch size triggers a pass when at least that many rows are pending.
  void updateUploadConfigWithBatchSize(int64_t batchSize, int64_t uploadIntervalMs);

  bool isStarted() const;
  bool isStopped() const;
  int64_t batchSize() const;
  int64_t uploadIntervalMs() const;
  // The configuration's server URL (asks its provider).
  std::string serverURL() const;

  KavrelUploadScheduler(std::shared_ptr<KavrelEventStore> eventStore,
                        std::shared_ptr<KavrelEventUploader> eventUploader,
                        std::shared_ptr<KavrelUploadPolicy> uploadPolicy,
                        std::shared_ptr<const KavrelLogReporterConfig> config);

 private:
  struct Pass;
  void scheduleTimerLocked();
  void cancelTimerLocked();
  // Queue only. Runs `work` now when no pass is in flight, else after it (in arrival order).
  void whenIdle(std::function<void()> work);
  void onTimerTick();
  // Queue only. Runs one pass and calls `done` on the queue once it is over (before returning when the
  // pass had nothing to send).
  void performUploadPass(std::function<void()> done);
  std::shared_ptr<Pass> beginUploadPass();
  void completeUploadPass(const Pass& pass, int64_t result);
  void endPass(std::function<void()> done);

  const std::shared_ptr<KavrelEventStore> eventStore_;
  const std::shared_ptr<KavrelEventUploader> eventUploader_;
  const std::shared_ptr<KavrelUploadPolicy> uploadPolicy_;
  const std::shared_ptr<const KavrelLogReporterConfig> config_;
  std::shared_ptr<kavrel::platform::dispatch::Queue> queue_;

  mutable std::mutex mutex_;
  int64_t batchSize_;
  int64_t uploadIntervalMs_;
  bool started_ = false;
  bool stopped_ = false;
  std::shared_ptr<kavrel::platform::dispatch::TimerSource> timer_;

  // Confined to the queue.
  bool passInFlight_ = false;
  bool tickDeferred_ = false;
  std::deque<std::function<void()>> deferred_;
};

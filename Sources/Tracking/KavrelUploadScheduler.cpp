/*
 * Turns pending store rows into upload passes that run on a private serial queue. A pass starts
 * from a timer tick, a trigger or a batch-size cut. beginUploadPass asks the policy, reads rows,
 * marks them and builds the JSON body. The uploader's callback then hops back onto the queue,
 * where completeUploadPass settles the rows and endPass releases the work that whenIdle held back.
 * The mutex covers the settings, both flags and the timer, while passInFlight_, tickDeferred_ and
 * deferred_ are touched only by tasks on the queue and so take no lock.
 */
#include "Sources/Tracking/KavrelUploadScheduler.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "Platform/Dispatch/Queue.h"
#include "Platform/Foundation/Json.h"
#include "Sources/Tracking/KavrelEventStore.h"
#include "Sources/Tracking/KavrelEventUploader.h"
#include "Sources/Tracking/KavrelLogPipelineSupport.h"
#include "Sources/Tracking/KavrelLogReporterConfig.h"

namespace dispatch = kavrel::platform::dispatch;
namespace foundation = kavrel::platform::foundation;
namespace lp = kavrel::logpipeline;
using nlohmann::json;

namespace {

constexpr const char* kQueueLabel = "com.kavrel.sdk.upload-scheduler";
constexpr const char* kTag = "UploadScheduler";

// Missing, empty, unparsable or non-object text all become {}, so every event carries two JSON
// objects; for example "[1]" parses but is an array, so it also gives {}.
json objectFromText(const std::optional<std::string>& text) {
  if (!text || text->empty()) return json::object();
  auto parsed = foundation::parseJson(*text);
  return parsed && parsed->is_object() ? std::move(*parsed) : json::object();
}

// Records keep the store's order inside "events"; the literal fallback keeps the body a
// well-formed envelope whenever serializeJson returns an empty string.
std::string buildBody(const KavrelEventStore::Records& records) {
  json events = json::array();
  for (const auto& record : records) {
    events.push_back({{"event_id", record->eventId()},
                      {"event_key", record->eventKey()},
                      {"timestamp", record->timestamp()},
                      {"common_params", objectFromText(record->commonParams())},
                      {"event_params", objectFromText(record->eventParams())}});
  }
  std::string body = foundation::serializeJson(json{{"events", std::move(events)}});
  return body.empty() ? std::string(R"({"events":[]})") : body;
}

// Called only from catch handlers here, where describeCurrentException can inspect the exception
// being handled; outside debug mode the error is swallowed without a trace.
void logCaught(const std::string& prefix) {
  if (!lp::isDebugMode()) return;
  const auto text = lp::describeCurrentException();
  lp::logError(kTag, prefix + text.name + " " + text.reason);
}

// Keeps a throwing completion from escaping a queue task, so endPass and the deferred work after
// it still run.
void callCompletion(const std::function<void()>& completion, const char* what) {
  if (!completion) return;
  try {
    completion();
  } catch (...) {
    logCaught(what);
  }
}

}  // namespace

// What a pass carries from marking its rows uploading to the uploader's answer.
struct KavrelUploadScheduler::Pass {
  KavrelEventStore::Records records;
  // Ids in the same order as records, taken once so that success, dead or failure marking hits
  // exactly the set that was marked uploading.
  std::vector<int64_t> ids;
  std::string batchId;
  std::string requestId;
  std::string serverUrl;
  std::string body;
  int64_t eventCount = 0;
  // Start of the pass, used for duration_ms in the result audit event.
  int64_t startMs = 0;
  // Both limits are read when the pass begins, so a configuration change during the upload does
  // not alter this pass.
  int64_t maxNetworkRetryCount = 0;
  int64_t maxUploadRetryCount = 0;
};

std::shared_ptr<KavrelUploadScheduler> KavrelUploadScheduler::create(
    std::shared_ptr<KavrelEventStore> eventStore, std::shared_ptr<KavrelEventUploader> eventUploader,
    std::shared_ptr<KavrelUploadPolicy> uploadPolicy, std::shared_ptr<const KavrelLogReporterConfig> config) {
  // Going through make_shared guarantees the shared ownership that shared_from_this in the
  // triggers and stop, and weak_from_this in scheduleTimerLocked, require.
  return std::make_shared<KavrelUploadScheduler>(std::move(eventStore), std::move(eventUploader),
                                                 std::move(uploadPolicy), std::move(config));
}

KavrelUploadScheduler::KavrelUploadScheduler(std::shared_ptr<KavrelEventStore> eventStore,
                                             std::shared_ptr<KavrelEventUploader> eventUploader,
                                             std::shared_ptr<KavrelUploadPolicy> uploadPolicy,
                                             std::shared_ptr<const KavrelLogReporterConfig> config)
    : eventStore_(std::move(eventStore)),
      eventUploader_(std::move(eventUploader)),
      uploadPolicy_(std::move(uploadPolicy)),
      config_(std::move(config)) {
  // The checks run after the members are moved in and in this order, so the first missing
  // dependency is the one reported.
  if (!eventStore_) lp::throwInvalidArgument("eventStore is required");
  if (!eventUploader_) lp::throwInvalidArgument("eventUploader is required");
  if (!uploadPolicy_) lp::throwInvalidArgument("uploadPolicy is required");
  if (!config_) lp::throwInvalidArgument("config is required");
  // Copied once; from here on only updateUploadConfigWithBatchSize changes these values.
  batchSize_ = config_->batchSize();
  uploadIntervalMs_ = config_->uploadIntervalMs();
  queue_ = dispatch::Queue::createSerial(kQueueLabel);
}

KavrelUploadScheduler::~KavrelUploadScheduler() {
  // Only the timer needs cancelling: every queued task holds its own shared_ptr, so the destructor
  // cannot run while one is still pending.
  std::lock_guard lock(mutex_);
  cancelTimerLocked();
}

void KavrelUploadScheduler::start() {
  int64_t batchSize = 0;
  int64_t interval = 0;
  {
    std::lock_guard lock(mutex_);
    // A stopped scheduler refuses start, so its timer is never re-armed.
    if (started_ || stopped_) return;
    started_ = true;
    scheduleTimerLocked();
    // Copied under the lock so that the log line below is written without holding it.
    batchSize = batchSize_;
    interval = uploadIntervalMs_;
  }
  if (lp::isDebugMode()) {
    lp::logDebug(
        kTag, "start: batchSize=" + std::to_string(batchSize) + ", intervalMs=" + std::to_string(interval));
  }
}

void KavrelUploadScheduler::scheduleTimerLocked() {
  // An interval below 1 leaves no timer, though triggers still work; an existing timer is kept, so
  // anyone replacing it must cancel it first, as the config update does.
  if (uploadIntervalMs_ < 1 || timer_) return;
  // The weak capture means a live timer neither keeps the scheduler alive nor acts after it is
  // released.
  std::weak_ptr<KavrelUploadScheduler> weak = weak_from_this();
  // Built on queue_ with the interval as both values, so ticks run on the queue where onTimerTick
  // may touch queue-only state.
  timer_ = dispatch::TimerSource::create(queue_, uploadIntervalMs_, uploadIntervalMs_, true, [weak] {
    if (auto self = weak.lock()) self->onTimerTick();
  });
  timer_->start();
}

void KavrelUploadScheduler::cancelTimerLocked() {
  if (timer_) timer_->cancel();
  timer_.reset();
}

void KavrelUploadScheduler::updateUploadConfigWithBatchSize(int64_t batchSize, int64_t uploadIntervalMs) {
  // Both values must be positive; a single bad value drops the whole update, including a valid
  // batch size.
  if (batchSize <= 0 || uploadIntervalMs <= 0) return;
  int64_t oldBatchSize = 0;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    oldBatchSize = batchSize_;
    batchSize_ = batchSize;
    // The timer is rebuilt only for a real change while started; before start, the new interval
    // simply waits for start to use it.
    if (uploadIntervalMs != uploadIntervalMs_) {
      uploadIntervalMs_ = uploadIntervalMs;
      if (started_) {
        cancelTimerLocked();
        scheduleTimerLocked();
      }
    }
  }
  // Only a cut can leave a full batch already waiting: for example 50 → 20 with 30 rows pending
  // makes the count reach 20, so a pass is triggered now instead of at the next tick; the store
  // call runs outside the lock.
  if (batchSize >= oldBatchSize) return;
  try {
    if (eventStore_->pendingCountUpTo(batchSize) >= batchSize) triggerUpload();
  } catch (...) {
    logCaught("updateUploadConfig pending count failed: ");
  }
}

void KavrelUploadScheduler::triggerUpload() { triggerUploadWithCompletion(nullptr); }

void KavrelUploadScheduler::triggerUploadWithCompletion(std::function<void()> completion) {
  // After stop the completion runs here, on the caller's thread, not on the queue.
  if (isStopped()) {
    if (completion) completion();
    return;
  }
  // Two steps: async puts the request on the queue, then whenIdle parks it behind a running pass;
  // the stop flag is checked again when it finally runs, since stop may have come in between.
  queue_->async([self = shared_from_this(), completion = std::move(completion)]() mutable {
    self->whenIdle([self, completion = std::move(completion)]() mutable {
      // done wraps the completion so endPass can call it later without a throw escaping the queue.
      auto done = [completion = std::move(completion)] {
        callCompletion(completion, "upload completion threw: ");
      };
      if (self->isStopped()) return done();
      self->performUploadPass(std::move(done));
    });
  });
}

void KavrelUploadScheduler::triggerInitCleanupWithDataExpireMs(int64_t dataExpireMs,
                                                               std::function<void()> completion) {
  if (isStopped()) {
    if (completion) completion();
    return;
  }
  // Deferred behind a running pass like a trigger, so the clean-up never touches the store while a
  // pass has rows marked uploading; the completion runs whether the clean-up was skipped, failed
  // or done.
  queue_->async([self = shared_from_this(), dataExpireMs, completion = std::move(completion)]() mutable {
    self->whenIdle([self, dataExpireMs, completion = std::move(completion)] {
      if (!self->isStopped()) {
        try {
          self->eventStore_->performInitCleanupWithDataExpireMs(dataExpireMs);
        } catch (...) {
          logCaught("performInitCleanup failed: ");
        }
      }
      callCompletion(completion, "cleanup completion threw: ");
    });
  });
}

void KavrelUploadScheduler::stop() { stopWithCompletion(nullptr); }

void KavrelUploadScheduler::stopWithCompletion(std::function<void()> completion) {
  bool alreadyStopped = false;
  {
    std::lock_guard lock(mutex_);
    // Flipping the flag under the lock makes stop idempotent and lets concurrent triggers see it
    // at once.
    alreadyStopped = stopped_;
    if (!stopped_) {
      stopped_ = true;
      started_ = false;
      cancelTimerLocked();
    }
  }
  if (alreadyStopped) {
    callCompletion(completion, "stop completion threw: ");
    return;
  }
  // Captures the uploader directly, so the shutdown needs nothing else from the scheduler.
  auto shutDown = [uploader = eventUploader_, completion = std::move(completion)] {
    uploader->shutdown();
    callCompletion(completion, "stop completion threw: ");
  };
  if (queue_->isCurrent()) {
    shutDown();  // a caller on the queue does not wait for itself
    return;
  }
  // After a running pass (with its attempts and pauses) and everything queued before; tasks that start
  // later see the flag and skip their pass.
  queue_->async([self = shared_from_this(), shutDown = std::move(shutDown)]() mutable {
    self->whenIdle(std::move(shutDown));
  });
}

bool KavrelUploadScheduler::isStarted() const {
  std::lock_guard lock(mutex_);
  return started_;
}

bool KavrelUploadScheduler::isStopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

int64_t KavrelUploadScheduler::batchSize() const {
  std::lock_guard lock(mutex_);
  return batchSize_;
}

int64_t KavrelUploadScheduler::uploadIntervalMs() const {
  std::lock_guard lock(mutex_);
  return uploadIntervalMs_;
}

std::string KavrelUploadScheduler::serverURL() const { return config_->serverUrl(); }

// deferred_ is first-in, first-out and endPass is the only place that drains it, so held work
// keeps its arrival order.
void KavrelUploadScheduler::whenIdle(std::function<void()> work) {
  if (passInFlight_) {
    deferred_.push_back(std::move(work));
    return;
  }
  work();
}

// For example, three ticks during one long pass: the first queues a single deferred pass, and the
// next two find tickDeferred_ set and return.
void KavrelUploadScheduler::onTimerTick() {
  if (!passInFlight_) {
    performUploadPass(nullptr);
    return;
  }
  if (tickDeferred_) return;  // ticks that fell due during one pass make one pass after it
  tickDeferred_ = true;
  deferred_.push_back([this] {
    // Cleared before the pass so that ticks during that pass can defer once again.
    tickDeferred_ = false;
    if (!isStopped()) performUploadPass(nullptr);
  });
}

void KavrelUploadScheduler::performUploadPass(std::function<void()> done) {
  // Set before anything else so that every whenIdle call from here until endPass is held back,
  // even while the queue is free during the network call.
  passInFlight_ = true;
  std::shared_ptr<Pass> pass;
  try {
    pass = beginUploadPass();
  } catch (...) {
    // The store rolled its transaction back: rows are pending, or uploading until the next start-up
    // clean-up. The next pass starts afresh.
    logCaught("upload pass failed: ");
  }
  // With no pass (the policy refused, nothing was pending or the store threw), the pass ends at
  // once: done runs synchronously and deferred work drains.
  if (!pass) {
    endPass(std::move(done));
    return;
  }
  auto self = shared_from_this();
  // The callback only re-posts onto the queue, so the store updates and queue-only state stay on
  // the queue whatever thread the uploader answers on; the shared pass keeps ids and records alive
  // until then.
  eventUploader_->uploadToServerUrl(
      pass->serverUrl, pass->body, pass->maxNetworkRetryCount, pass->requestId,
      [self, pass, done = std::move(done)](KavrelEventUploadResult result) mutable {
        self->queue_->async([self, pass, result, done = std::move(done)]() mutable {
          try {
            self->completeUploadPass(*pass, result);
          } catch (...) {
            logCaught("upload pass failed: ");
          }
          // Runs even when settling threw; otherwise passInFlight_ would stay set and every
          // deferred task would wait forever.
          self->endPass(std::move(done));
        });
      });
}

void KavrelUploadScheduler::endPass(std::function<void()> done) {
  // Cleared before done so that done or deferred work may start a new pass; the loop halts as soon
  // as one does, and the rest waits for that pass's endPass.
  passInFlight_ = false;
  if (done) done();
  while (!passInFlight_ && !deferred_.empty()) {
    auto work = std::move(deferred_.front());
    deferred_.pop_front();
    work();
  }
}

std::shared_ptr<KavrelUploadScheduler::Pass> KavrelUploadScheduler::beginUploadPass() {
  // Returns null when the policy refuses or no rows are pending, and in both cases nothing is
  // marked and no audit event is written.
  if (!uploadPolicy_->isUploadAllowed()) return nullptr;
  auto pass = std::make_shared<Pass>();
  // batchSize() takes the lock, so the newest size set by an update is used.
  pass->records = eventStore_->queryPendingWithLimit(batchSize());
  if (pass->records.empty()) return nullptr;

  pass->batchId = lp::newUuidString();
  pass->requestId = lp::newUuidString();
  pass->eventCount = static_cast<int64_t>(pass->records.size());
  pass->startMs = lp::nowMs();
  pass->maxNetworkRetryCount = config_->maxNetworkRetryCount();
  pass->maxUploadRetryCount = config_->maxUploadRetryCount();

  // The start event's retry_count carries the configured network retry limit, not an attempt
  // count.
  lp::emitLocalAuditEvent("log_upload_start", {{"phase", "attempt"},
                                               {"stage", "upload"},
                                               {"batch_id", pass->batchId},
                                               {"request_id", pass->requestId},
                                               {"event_count", pass->eventCount},
                                               {"retry_count", pass->maxNetworkRetryCount}});

  pass->ids.reserve(pass->records.size());
  for (const auto& record : pass->records) pass->ids.push_back(record->recordId());
  // Rows are marked uploading before the body is built and before any network call.
  eventStore_->markUploadingWithIds(pass->ids);

  pass->body = buildBody(pass->records);
  pass->serverUrl = config_->serverUrl();
  return pass;
}

void KavrelUploadScheduler::completeUploadPass(const Pass& pass, int64_t result) {
  // The uploader's last* getters describe its latest upload, which is this pass's, since the
  // scheduler keeps only one pass in flight.
  const int64_t businessCode = eventUploader_->lastBusinessCode();
  lp::emitLocalAuditEvent(
      "log_upload_result",
      {{"phase", "result"},
       {"stage", "upload"},
       {"batch_id", pass.batchId},
       {"request_id", pass.requestId},
       {"event_count", pass.eventCount},
       {"retry_count", std::max<int64_t>(eventUploader_->lastAttemptCount() - 1, 0)},
       {"http_status", eventUploader_->lastHTTPStatus()},
       {"business_code",
        businessCode == KavrelEventUploader::kNoBusinessCode ? json("") : json(businessCode)},
       {"success", result == KavrelEventUploadResultSuccess},
       {"error_code", eventUploader_->lastErrorCode()},
       {"error_message", eventUploader_->lastErrorMessage().value_or("")},
       {"duration_ms", lp::nowMs() - pass.startMs}});

  auto deadLetter = [&](const char* reason, int64_t count) {
    lp::emitLocalAuditEvent("log_upload_dead_letter", {{"phase", "result"},
                                                       {"stage", "dead_letter"},
                                                       {"batch_id", pass.batchId},
                                                       {"request_id", pass.requestId},
                                                       {"event_count", count},
                                                       {"reason", reason}});
  };

  // Success settles every id; a non-retryable failure kills them all and reports the whole batch
  // as dead letters; any other result goes to the store's failure handling with the retry limit.
  if (result == KavrelEventUploadResultSuccess) {
    eventStore_->markSuccessWithIds(pass.ids);
  } else if (result == KavrelEventUploadResultNonRetryableFailure) {
    eventStore_->markDeadWithIds(pass.ids);
    deadLetter("non_retryable_failure", pass.eventCount);
  } else {
    eventStore_->handleUploadFailureWithIds(pass.ids, pass.maxUploadRetryCount);
    int64_t exhausted = 0;
    // Counts from the records as read at the start of the pass: for example, a limit of 3 with
    // retry counts 1, 3 and 4 reports 2 in the dead-letter event.
    for (const auto& record : pass.records) {
      if (record->retryCount() >= pass.maxUploadRetryCount) ++exhausted;
    }
    if (exhausted > 0) deadLetter("upload_retry_exhausted", exhausted);
  }
}

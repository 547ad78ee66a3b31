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

json objectFromText(const std::optional<std::string>& text) {
  if (!text || text->empty()) return json::object();
  auto parsed = foundation::parseJson(*text);
  return parsed && parsed->is_object() ? std::move(*parsed) : json::object();
}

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

void logCaught(const std::string& prefix) {
  if (!lp::isDebugMode()) return;
  const auto text = lp::describeCurrentException();
  lp::logError(kTag, prefix + text.name + " " + text.reason);
}

}  // namespace

std::shared_ptr<KavrelUploadScheduler> KavrelUploadScheduler::create(
    std::shared_ptr<KavrelEventStore> eventStore, std::shared_ptr<KavrelEventUploader> eventUploader,
    std::shared_ptr<KavrelUploadPolicy> uploadPolicy, std::shared_ptr<const KavrelLogReporterConfig> config) {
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
  if (!eventStore_) lp::throwInvalidArgument("eventStore is required");
  if (!eventUploader_) lp::throwInvalidArgument("eventUploader is required");
  if (!uploadPolicy_) lp::throwInvalidArgument("uploadPolicy is required");
  if (!config_) lp::throwInvalidArgument("config is required");
  batchSize_ = config_->batchSize();
  uploadIntervalMs_ = config_->uploadIntervalMs();
  queue_ = dispatch::Queue::createSerial(kQueueLabel);
}

KavrelUploadScheduler::~KavrelUploadScheduler() {
  std::lock_guard lock(mutex_);
  cancelTimerLocked();
}

void KavrelUploadScheduler::start() {
  int64_t batchSize = 0;
  int64_t interval = 0;
  {
    std::lock_guard lock(mutex_);
    if (started_ || stopped_) return;
    started_ = true;
    scheduleTimerLocked();
    batchSize = batchSize_;
    interval = uploadIntervalMs_;
  }
  if (lp::isDebugMode()) {
    lp::logDebug(
        kTag, "start: batchSize=" + std::to_string(batchSize) + ", intervalMs=" + std::to_string(interval));
  }
}

void KavrelUploadScheduler::scheduleTimerLocked() {
  if (uploadIntervalMs_ < 1 || timer_) return;
  std::weak_ptr<KavrelUploadScheduler> weak = weak_from_this();
  timer_ = dispatch::TimerSource::create(queue_, uploadIntervalMs_, uploadIntervalMs_, true, [weak] {
    if (auto self = weak.lock()) self->performUploadPass();
  });
  timer_->start();
}

void KavrelUploadScheduler::cancelTimerLocked() {
  if (timer_) timer_->cancel();
  timer_.reset();
}

void KavrelUploadScheduler::updateUploadConfigWithBatchSize(int64_t batchSize, int64_t uploadIntervalMs) {
  if (batchSize <= 0 || uploadIntervalMs <= 0) return;
  int64_t oldBatchSize = 0;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    oldBatchSize = batchSize_;
    batchSize_ = batchSize;
    if (uploadIntervalMs != uploadIntervalMs_) {
      uploadIntervalMs_ = uploadIntervalMs;
      if (started_) {
        cancelTimerLocked();
        scheduleTimerLocked();
      }
    }
  }
  if (batchSize >= oldBatchSize) return;
  try {
    if (eventStore_->pendingCount() >= batchSize) triggerUpload();
  } catch (...) {
    logCaught("updateUploadConfig pending count failed: ");
  }
}

void KavrelUploadScheduler::triggerUpload() { triggerUploadWithCompletion(nullptr); }

void KavrelUploadScheduler::triggerUploadWithCompletion(std::function<void()> completion) {
  if (isStopped()) {
    if (completion) completion();
    return;
  }
  queue_->async([self = shared_from_this(), completion = std::move(completion)] {
    if (!self->isStopped()) self->performUploadPass();
    if (completion) {
      try {
        completion();
      } catch (...) {
        logCaught("upload completion threw: ");
      }
    }
  });
}

void KavrelUploadScheduler::triggerInitCleanupWithDataExpireMs(int64_t dataExpireMs,
                                                               std::function<void()> completion) {
  if (isStopped()) {
    if (completion) completion();
    return;
  }
  queue_->async([self = shared_from_this(), dataExpireMs, completion = std::move(completion)] {
    if (!self->isStopped()) {
      try {
        self->eventStore_->performInitCleanupWithDataExpireMs(dataExpireMs);
      } catch (...) {
        logCaught("performInitCleanup failed: ");
      }
    }
    if (completion) {
      try {
        completion();
      } catch (...) {
        logCaught("cleanup completion threw: ");
      }
    }
  });
}

void KavrelUploadScheduler::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    started_ = false;
    cancelTimerLocked();
  }
  // Returns once a running pass (with its attempts and pauses) and everything queued before it are done;
  // tasks that start later see the flag and skip their pass.
  if (!queue_->isCurrent()) queue_->sync([] {});
  eventUploader_->shutdown();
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

void KavrelUploadScheduler::performUploadPass() {
  try {
    runUploadPass();
  } catch (...) {
    // The store rolled its transaction back: rows are pending, or uploading until the next start-up
    // clean-up. The next pass starts afresh.
    logCaught("upload pass failed: ");
  }
}

void KavrelUploadScheduler::runUploadPass() {
  if (!uploadPolicy_->isUploadAllowed()) return;
  const auto records = eventStore_->queryPendingWithLimit(batchSize());
  if (records.empty()) return;

  const std::string batchId = lp::newUuidString();
  const std::string requestId = lp::newUuidString();
  const auto eventCount = static_cast<int64_t>(records.size());
  const int64_t startMs = lp::nowMs();
  const int64_t maxNetworkRetryCount = config_->maxNetworkRetryCount();
  const int64_t maxUploadRetryCount = config_->maxUploadRetryCount();

  lp::emitLocalAuditEvent("log_upload_start", {{"phase", "attempt"},
                                               {"stage", "upload"},
                                               {"batch_id", batchId},
                                               {"request_id", requestId},
                                               {"event_count", eventCount},
                                               {"retry_count", maxNetworkRetryCount}});

  std::vector<int64_t> ids;
  ids.reserve(records.size());
  for (const auto& record : records) ids.push_back(record->recordId());
  eventStore_->markUploadingWithIds(ids);

  const std::string body = buildBody(records);
  const auto result =
      eventUploader_->uploadToServerUrl(config_->serverUrl(), body, maxNetworkRetryCount, requestId);

  const int64_t businessCode = eventUploader_->lastBusinessCode();
  lp::emitLocalAuditEvent(
      "log_upload_result",
      {{"phase", "result"},
       {"stage", "upload"},
       {"batch_id", batchId},
       {"request_id", requestId},
       {"event_count", eventCount},
       {"retry_count", std::max<int64_t>(eventUploader_->lastAttemptCount() - 1, 0)},
       {"http_status", eventUploader_->lastHTTPStatus()},
       {"business_code",
        businessCode == KavrelEventUploader::kNoBusinessCode ? json("") : json(businessCode)},
       {"success", result == KavrelEventUploadResultSuccess},
       {"error_code", eventUploader_->lastErrorCode()},
       {"error_message", eventUploader_->lastErrorMessage().value_or("")},
       {"duration_ms", lp::nowMs() - startMs}});

  auto deadLetter = [&](const char* reason, int64_t count) {
    lp::emitLocalAuditEvent("log_upload_dead_letter", {{"phase", "result"},
                                                       {"stage", "dead_letter"},
                                                       {"batch_id", batchId},
                                                       {"request_id", requestId},
                                                       {"event_count", count},
                                                       {"reason", reason}});
  };

  if (result == KavrelEventUploadResultSuccess) {
    eventStore_->markSuccessWithIds(ids);
  } else if (result == KavrelEventUploadResultNonRetryableFailure) {
    eventStore_->markDeadWithIds(ids);
    deadLetter("non_retryable_failure", eventCount);
  } else {
    eventStore_->handleUploadFailureWithIds(ids, maxUploadRetryCount);
    int64_t exhausted = 0;
    for (const auto& record : records) {
      if (record->retryCount() >= maxUploadRetryCount) ++exhausted;
    }
    if (exhausted > 0) deadLetter("upload_retry_exhausted", exhausted);
  }
}

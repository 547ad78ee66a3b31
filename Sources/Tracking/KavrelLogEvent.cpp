#include "Sources/Tracking/KavrelLogEvent.h"

#include <nlohmann/json.hpp>

std::shared_ptr<const KavrelLogEvent> KavrelLogEvent::create(std::string eventId, std::string eventKey,
                                                             nlohmann::json commonParams,
                                                             nlohmann::json eventParams, int64_t timestamp) {
  return std::make_shared<const KavrelLogEvent>(std::move(eventId), std::move(eventKey),
                                                std::move(commonParams), std::move(eventParams), timestamp);
}

KavrelLogEvent::KavrelLogEvent(std::string eventId, std::string eventKey, nlohmann::json commonParams,
                               nlohmann::json eventParams, int64_t timestamp)
    : eventId_(std::move(eventId)),
      eventKey_(std::move(eventKey)),
      commonParams_(std::make_unique<const nlohmann::json>(std::move(commonParams))),
      eventParams_(std::make_unique<const nlohmann::json>(std::move(eventParams))),
      timestamp_(timestamp) {}

KavrelLogEvent::~KavrelLogEvent() = default;

std::shared_ptr<const KavrelEventRecord> KavrelEventRecord::create(int64_t recordId, std::string eventId,
                                                                   std::string eventKey,
                                                                   std::optional<std::string> commonParams,
                                                                   std::optional<std::string> eventParams,
                                                                   int64_t timestamp, int64_t status,
                                                                   int64_t retryCount, int64_t createdAt) {
  return std::make_shared<const KavrelEventRecord>(recordId, std::move(eventId), std::move(eventKey),
                                                   std::move(commonParams), std::move(eventParams), timestamp,
                                                   status, retryCount, createdAt);
}

KavrelEventRecord::KavrelEventRecord(int64_t recordId, std::string eventId, std::string eventKey,
                                     std::optional<std::string> commonParams,
                                     std::optional<std::string> eventParams, int64_t timestamp,
                                     int64_t status, int64_t retryCount, int64_t createdAt)
    : recordId_(recordId),
      eventId_(std::move(eventId)),
      eventKey_(std::move(eventKey)),
      commonParams_(std::move(commonParams)),
      eventParams_(std::move(eventParams)),
      timestamp_(timestamp),
      status_(status),
      retryCount_(retryCount),
      createdAt_(createdAt) {}

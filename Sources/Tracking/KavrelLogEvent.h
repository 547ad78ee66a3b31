#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// One monitoring event in memory, from the moment the event buffer stamps it until it is stored.
// Immutable and shared (`std::shared_ptr<const KavrelLogEvent>`); safe to read from any thread.
// Owns copies of its two parameter maps.
class KavrelLogEvent {
 public:
  // Makes an event that owns `commonParams` and `eventParams` (pass them moved to spare a copy); a value
  // that is not a JSON object is kept as given (the store writes it as "{}"). Never fails.
  static std::shared_ptr<const KavrelLogEvent> create(std::string eventId, std::string eventKey,
                                                      nlohmann::json commonParams, nlohmann::json eventParams,
                                                      int64_t timestamp);

  KavrelLogEvent(std::string eventId, std::string eventKey, nlohmann::json commonParams,
                 nlohmann::json eventParams, int64_t timestamp);
  ~KavrelLogEvent();

  // The event's UUID string.
  const std::string& eventId() const { return eventId_; }
  // The event name, e.g. "sdk_exception".
  const std::string& eventKey() const { return eventKey_; }
  // The common parameters of the moment, including "seq".
  const nlohmann::json& commonParams() const { return commonParams_; }
  // The event's own parameters.
  const nlohmann::json& eventParams() const { return eventParams_; }
  // Epoch milliseconds at which the event entered the reporter.
  int64_t timestamp() const { return timestamp_; }

 private:
  std::string eventId_;
  std::string eventKey_;
  // Held in place (not behind pointers): two allocations and frees fewer per event.
  nlohmann::json commonParams_;
  nlohmann::json eventParams_;
  int64_t timestamp_;
};

// One row of the event store as read back by the pending query. Immutable and shared; safe to read
// from any thread.
class KavrelEventRecord {
 public:
  static std::shared_ptr<const KavrelEventRecord> create(int64_t recordId, std::string eventId,
                                                         std::string eventKey,
                                                         std::optional<std::string> commonParams,
                                                         std::optional<std::string> eventParams,
                                                         int64_t timestamp, int64_t status,
                                                         int64_t retryCount, int64_t createdAt);

  KavrelEventRecord(int64_t recordId, std::string eventId, std::string eventKey,
                    std::optional<std::string> commonParams, std::optional<std::string> eventParams,
                    int64_t timestamp, int64_t status, int64_t retryCount, int64_t createdAt);

  // The row's `id`.
  int64_t recordId() const { return recordId_; }
  const std::string& eventId() const { return eventId_; }
  const std::string& eventKey() const { return eventKey_; }
  // JSON texts as stored; nothing when the column is NULL.
  const std::optional<std::string>& commonParams() const { return commonParams_; }
  const std::optional<std::string>& eventParams() const { return eventParams_; }
  int64_t timestamp() const { return timestamp_; }
  // 0 pending, 1 uploading, 2 success, 3 dead.
  int64_t status() const { return status_; }
  // Failed upload passes so far.
  int64_t retryCount() const { return retryCount_; }
  // Epoch milliseconds at which the row was inserted.
  int64_t createdAt() const { return createdAt_; }

 private:
  int64_t recordId_;
  std::string eventId_;
  std::string eventKey_;
  std::optional<std::string> commonParams_;
  std::optional<std::string> eventParams_;
  int64_t timestamp_;
  int64_t status_;
  int64_t retryCount_;
  int64_t createdAt_;
};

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
      commonParams_(std::move(commonParams)),
      eventParams_(std::move(eventParams)),
      timestamp_(timestamp) {}

namespace {

// Deepest level torn down here; anything below is left to the JSON type's own teardown, which never
// recurses (a publisher's map may nest arbitrarily deep).
constexpr int kMaxTeardownDepth = 8;

// Empties the containers of `value` innermost first. The JSON type's destructor moves every child of a
// container into a freshly allocated stack before freeing it; once the children are leaves or empty
// containers that costs nothing, which matters for an event's maps freed by the batch after each commit.
void tearDown(nlohmann::json& value, int depth) {
  if (depth > kMaxTeardownDepth) return;
  if (value.is_object()) {
    auto& object = value.get_ref<nlohmann::json::object_t&>();
    for (auto& entry : object) {
      if (entry.second.is_structured()) tearDown(entry.second, depth + 1);
    }
    object.clear();
  } else if (value.is_array()) {
    auto& array = value.get_ref<nlohmann::json::array_t&>();
    for (auto& element : array) {
      if (element.is_structured()) tearDown(element, depth + 1);
    }
    array.clear();
  }
}

}  // namespace

KavrelLogEvent::~KavrelLogEvent() {
  tearDown(commonParams_, 0);
  tearDown(eventParams_, 0);
}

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

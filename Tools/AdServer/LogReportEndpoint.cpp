/*
 * Implements the log report route as State::handle. It checks the body and timestamp, finds the
 * app key (from X-App-Id, else from the body), verifies X-Sign, and then stores the events while
 * counting repeats by event id. The endpoint and the registered lambda share State through a
 * shared_ptr. One mutex guards the keys, seen ids, events and duplicate count. A condition
 * variable, notified after each signed batch, lets waitForEventCount block until enough events are
 * stored. Canonical strings and signatures come from KavrelRequestSigner.
 */
#include "Tools/AdServer/LogReportEndpoint.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "Platform/Foundation/Json.h"
#include "Sources/Core/Signing/KavrelRequestSigner.h"
#include "Tools/AdServer/AdServer.h"

namespace kavrel::tools {

using nlohmann::json;

namespace {

// Only the first event that has an object "common_params" is consulted. If that event lacks a
// string app_info.app_id, the result is "" and later events are not tried.
std::string appIdFromBody(const json& body) {
  for (const auto& event : body["events"]) {
    if (!event.is_object() || !event.contains("common_params") || !event["common_params"].is_object())
      continue;
    const auto& common = event["common_params"];
    if (common.contains("app_info") && common["app_info"].is_object() &&
        common["app_info"].contains("app_id") && common["app_info"]["app_id"].is_string()) {
      return common["app_info"]["app_id"].get<std::string>();
    }
    return std::string();
  }
  return std::string();
}

}  // namespace

struct LogReportEndpoint::State {
  mutable std::mutex mutex;
  mutable std::condition_variable cv;
  std::map<std::string, std::string> appKeys;
  // Holds every non-empty event id ever accepted, across batches, so a retried batch counts its
  // events as duplicates.
  std::set<std::string> seenIds;
  std::vector<json> events;
  size_t duplicates = 0;

  void handle(const ServerRequest& request, ServerResponse& response) {
    const std::string requestId = request.header("X-Request-Id").value_or("");
    // Every outcome, errors included, is HTTP 200; the result lives in "code".
    auto answer = [&](int64_t code, const char* message, json data = nullptr) {
      json body = {{"code", code}, {"message", message}, {"request_id", requestId}};
      // A null `data` leaves the key out, so only the success answer carries "data".
      if (!data.is_null()) body["data"] = std::move(data);
      response.status = 200;
      response.setHeader("Content-Type", "application/json; charset=utf-8");
      response.body = body.dump();
    };

    auto parsed = platform::foundation::parseJson(request.body);
    const auto timestamp = request.header(KavrelRequestSigner::kTimestampHeader);
    // Validation runs first, so a malformed body answers 90101 even for an unknown app.
    if (!parsed || !parsed->is_object() || !parsed->contains("events") || !(*parsed)["events"].is_array() ||
        !timestamp || timestamp->empty()) {
      answer(90101, "参数缺失");
      return;
    }
    std::string appId = request.header(KavrelRequestSigner::kAppIdHeader).value_or("");
    // Falls back to the body only when the header is absent or empty. An app id that stays empty
    // still goes to the lookup, which answers 90104 unless a key was registered for "".
    if (appId.empty()) appId = appIdFromBody(*parsed);
    std::string appKey;
    {
      std::lock_guard lock(mutex);
      const auto it = appKeys.find(appId);
      if (it == appKeys.end()) {
        answer(90104, "App 未注册");
        return;
      }
      // The key is copied so the lock can be released before the signature is computed.
      appKey = it->second;
    }
    const std::string sign = request.header(KavrelRequestSigner::kSignatureHeader).value_or("");
    // The signature is recomputed over the raw body text exactly as received. A missing X-Sign
    // compares as "".
    if (!KavrelRequestSigner::matches(expectedSignature(request.body, appId, appKey, *timestamp), sign)) {
      answer(90102, "签名错误");
      return;
    }
    size_t accepted = 0;
    size_t repeated = 0;
    {
      // Dedup and append run under one lock, so concurrent batches cannot both accept the same
      // event id.
      std::lock_guard lock(mutex);
      for (const auto& event : (*parsed)["events"]) {
        if (!event.is_object()) continue;
        const auto id = event.find("event_id");
        const std::string key = id != event.end() && id->is_string() ? id->get<std::string>() : std::string();
        // Events without a string event_id, or with an empty one, are always accepted and never
        // deduplicated. Non-object entries are skipped and counted nowhere.
        if (!key.empty() && !seenIds.insert(key).second) {
          ++repeated;
          ++duplicates;
          continue;
        }
        events.push_back(event);
        ++accepted;
      }
    }
    // Notified after the lock is released, even when nothing was accepted.
    cv.notify_all();
    // "duplicates" is this batch's count. For example, a batch of ids a, b, a after an earlier a
    // gives accepted 1 and duplicates 2.
    answer(0, "成功", {{"accepted", accepted}, {"duplicates", repeated}});
  }
};

LogReportEndpoint::LogReportEndpoint() : state_(std::make_shared<State>()) {}
LogReportEndpoint::~LogReportEndpoint() = default;

void LogReportEndpoint::setAppKey(const std::string& appId, const std::string& appKey) {
  std::lock_guard lock(state_->mutex);
  state_->appKeys[appId] = appKey;
}

void LogReportEndpoint::registerRoutes(AdServer& server) {
  auto state = state_;
  server.registerRoutes("POST", kPath, [state](const ServerRequest& request, ServerResponse& response) {
    state->handle(request, response);
  });
}

std::vector<json> LogReportEndpoint::events() const {
  std::lock_guard lock(state_->mutex);
  return state_->events;
}

size_t LogReportEndpoint::duplicateCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->duplicates;
}

bool LogReportEndpoint::waitForEventCount(size_t count, int64_t timeoutMs) const {
  std::unique_lock lock(state_->mutex);
  return state_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return state_->events.size() >= count; });
}

std::string LogReportEndpoint::canonicalString(std::string_view body) {
  return KavrelRequestSigner::logReportCanonicalString(body);
}

std::string LogReportEndpoint::expectedSignature(std::string_view body, std::string_view appId,
                                                 std::string_view appKey, std::string_view timestamp) {
  return KavrelRequestSigner::logReportSignature(canonicalString(body), appId, appKey, timestamp);
}

}  // namespace kavrel::tools

#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::tools {

class AdServer;

// POST /api/v1/log/report of the reference server. Checks the batch's "X-Sign" with the app's key
// (KavrelRequestSigner's log-report signature, over the batch's canonical string), answers with the log
// server's result codes, and records the events, each event id once.
//
// Answers are HTTP 200 with {"code", "message", "request_id"} (and "data" on success):
//   0      accepted ("data": {"accepted", "duplicates"})
//   90101  "参数缺失": the body is no JSON object with an "events" array, or X-Timestamp is missing
//   90102  "签名错误": no X-Sign, or one that does not match
//   90104  "App 未注册": no key is known for the app id
//
// Thread-safe; the registered handler shares the endpoint's state, so the endpoint object may go away
// before the server.
class LogReportEndpoint {
 public:
  static constexpr const char* kPath = "/api/v1/log/report";

  LogReportEndpoint();
  ~LogReportEndpoint();

  // The key batches of `appId` are signed with.
  void setAppKey(const std::string& appId, const std::string& appKey);
  // Registers the route on `server`.
  void registerRoutes(AdServer& server);

  // Every accepted event (the objects of "events"), first arrival of each event id, in arrival order.
  std::vector<nlohmann::json> events() const;
  // Events received again after being accepted once.
  size_t duplicateCount() const;
  // Waits (real time) until `count` distinct events were accepted. Returns whether they were.
  bool waitForEventCount(size_t count, int64_t timeoutMs) const;

  // The canonical text the signature covers (KavrelRequestSigner::logReportCanonicalString of the body
  // text); public so tests can look at what the server signs.
  static std::string canonicalString(std::string_view body);
  // KavrelRequestSigner::logReportSignature over that text; "" when the key, the timestamp or the
  // canonical text is empty.
  static std::string expectedSignature(std::string_view body, std::string_view appId, std::string_view appKey,
                                       std::string_view timestamp);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace kavrel::tools

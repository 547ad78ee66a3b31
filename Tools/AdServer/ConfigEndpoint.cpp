/*
 * Serves the app configuration endpoint: `install` registers one POST route on kPath that hands
 * each request to a shared State, which checks the parameters, looks up the app, verifies the
 * signature and answers with the app's config. Every answer is HTTP 200 with a JSON body of code,
 * message and the echoed request_id; failures differ only in the code. `registerApp` and
 * `removeApp` change the app table under the same mutex the handler reads it under, so apps can
 * change while the server runs.
 */
#include "Tools/AdServer/ConfigEndpoint.h"

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "Platform/Foundation/Json.h"
#include "Sources/Core/Signing/KavrelRequestSigner.h"
#include "Tools/AdServer/AdServer.h"

namespace kavrel::tools {

using nlohmann::json;

namespace {

constexpr int64_t kCodeSuccess = 0;
constexpr int64_t kCodeMissingParameter = 90101;
constexpr int64_t kCodeBadSignature = 90102;
constexpr int64_t kCodeUnknownApp = 90104;

// True only for a JSON object; an array, a scalar, an empty body or malformed text all count as a
// missing parameter.
bool isObject(std::string_view text) {
  const auto value = platform::foundation::parseJson(text);
  return value && value->is_object();
}

// `data` is attached only when given, which in this file means only on success.
void answer(ServerResponse& response, int64_t code, const char* message, const std::string& requestId,
            const json* data = nullptr) {
  json body = {{"code", code}, {"message", message}, {"request_id", requestId}};
  if (data != nullptr) body["data"] = *data;
  response.status = 200;
  response.setHeader("Content-Type", "application/json; charset=utf-8");
  response.body = body.dump();
}

}  // namespace

struct ConfigEndpoint::State {
  struct App {
    std::string appKey;
    json config;
  };
  std::mutex mutex;
  std::map<std::string, App> apps;

  void handle(const ServerRequest& request, ServerResponse& response) {
    const std::string requestId = request.header("X-Request-Id").value_or("");
    const auto appId = request.header(KavrelRequestSigner::kAppIdHeader);
    const auto timestamp = request.header(KavrelRequestSigner::kTimestampHeader);
    const auto sign = request.header(KavrelRequestSigner::kSignatureHeader);
    // Checks run in a fixed order: a missing or empty field gives 90101 before the app lookup
    // (90104), which comes before the signature check (90102).
    if (!isObject(request.body) || !appId || appId->empty() || !timestamp || timestamp->empty() || !sign ||
        sign->empty()) {
      answer(response, kCodeMissingParameter, "参数缺失", requestId);
      return;
    }
    // The app is copied out so that the signature check and the answer run without holding the
    // mutex.
    std::optional<App> app;
    {
      std::lock_guard lock(mutex);
      if (auto it = apps.find(*appId); it != apps.end()) app = it->second;
    }
    if (!app) {
      answer(response, kCodeUnknownApp, "App 未注册", requestId);
      return;
    }
    // The signature is computed over the body exactly as received, so the client must sign the
    // same bytes it sends.
    if (!KavrelRequestSigner::matches(expectedSignature(request.body, *appId, app->appKey, *timestamp),
                                      *sign)) {
      answer(response, kCodeBadSignature, "签名错误", requestId);
      return;
    }
    answer(response, kCodeSuccess, "成功", requestId, &app->config);
  }
};

ConfigEndpoint::ConfigEndpoint() : state_(std::make_shared<State>()) {}

ConfigEndpoint::~ConfigEndpoint() = default;

void ConfigEndpoint::install(AdServer& server) {
  // The route holds the State through a shared_ptr, so it keeps working after this ConfigEndpoint
  // is destroyed.
  auto state = state_;
  server.registerRoutes("POST", kPath, [state](const ServerRequest& request, ServerResponse& response) {
    state->handle(request, response);
  });
}

void ConfigEndpoint::registerApp(const std::string& appId, const std::string& appKey, const json& config) {
  std::lock_guard lock(state_->mutex);
  // Registering an existing app id replaces its key and config.
  state_->apps[appId] = State::App{appKey, config};
}

void ConfigEndpoint::removeApp(const std::string& appId) {
  std::lock_guard lock(state_->mutex);
  state_->apps.erase(appId);
}

std::string ConfigEndpoint::canonicalQueryString(std::string_view jsonBody) {
  return KavrelRequestSigner::configCanonicalQuery(jsonBody);
}

std::string ConfigEndpoint::expectedSignature(std::string_view jsonBody, std::string_view appId,
                                              std::string_view appKey, std::string_view timestamp) {
  return KavrelRequestSigner::configSignature(jsonBody, appId, appKey, timestamp);
}

}  // namespace kavrel::tools

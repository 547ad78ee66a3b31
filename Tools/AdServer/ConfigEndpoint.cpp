#include "Tools/AdServer/ConfigEndpoint.h"

#include <openssl/crypto.h>

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "Platform/Crypto/Crypto.h"
#include "Sources/Core/Signing/KavrelCanonicalJson.h"
#include "Tools/AdServer/AdServer.h"

namespace kavrel::tools {

using nlohmann::json;

namespace {

constexpr int64_t kCodeSuccess = 0;
constexpr int64_t kCodeMissingParameter = 90101;
constexpr int64_t kCodeBadSignature = 90102;
constexpr int64_t kCodeUnknownApp = 90104;

std::optional<json> parseObject(std::string_view text) {
  json value = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

// The text a top-level member contributes to the canonical query string.
std::string memberText(const json& value) {
  switch (value.type()) {
    case json::value_t::object:
    case json::value_t::array:
      return KavrelCanonicalJson::write(value);
    case json::value_t::string:
      return value.get<std::string>();
    case json::value_t::boolean:
      return value.get<bool>() ? "1" : "0";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return KavrelCanonicalJson::numberText(value);
    default:
      return KavrelCanonicalJson::write(value);
  }
}

bool skipped(const json& value) {
  return value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty()) ||
         (value.is_object() && value.empty());
}

bool sameSignature(const std::string& expected, const std::string& received) {
  return expected.size() == received.size() && !expected.empty() &&
         CRYPTO_memcmp(expected.data(), received.data(), expected.size()) == 0;
}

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
    const auto body = parseObject(request.body);
    const auto appId = request.header("X-App-Id");
    const auto timestamp = request.header("X-Timestamp");
    const auto sign = request.header("X-Sign");
    if (!body || !appId || appId->empty() || !timestamp || timestamp->empty() || !sign || sign->empty()) {
      answer(response, kCodeMissingParameter, "参数缺失", requestId);
      return;
    }
    std::optional<App> app;
    {
      std::lock_guard lock(mutex);
      if (auto it = apps.find(*appId); it != apps.end()) app = it->second;
    }
    if (!app) {
      answer(response, kCodeUnknownApp, "App 未注册", requestId);
      return;
    }
    if (!sameSignature(expectedSignature(request.body, *appId, app->appKey, *timestamp), *sign)) {
      answer(response, kCodeBadSignature, "签名错误", requestId);
      return;
    }
    answer(response, kCodeSuccess, "成功", requestId, &app->config);
  }
};

ConfigEndpoint::ConfigEndpoint() : state_(std::make_shared<State>()) {}

ConfigEndpoint::~ConfigEndpoint() = default;

void ConfigEndpoint::install(AdServer& server) {
  auto state = state_;
  server.registerRoutes("POST", kPath, [state](const ServerRequest& request, ServerResponse& response) {
    state->handle(request, response);
  });
}

void ConfigEndpoint::registerApp(const std::string& appId, const std::string& appKey, const json& config) {
  std::lock_guard lock(state_->mutex);
  state_->apps[appId] = State::App{appKey, config};
}

void ConfigEndpoint::removeApp(const std::string& appId) {
  std::lock_guard lock(state_->mutex);
  state_->apps.erase(appId);
}

std::string ConfigEndpoint::canonicalQueryString(std::string_view jsonBody) {
  const auto body = parseObject(jsonBody);
  if (!body) return "";
  std::string out;
  // The parsed object iterates its keys in byte order already.
  for (const auto& [key, value] : body->items()) {
    if (skipped(value)) continue;
    if (!out.empty()) out.push_back('&');
    out.append(key);
    out.push_back('=');
    out.append(memberText(value));
  }
  return out;
}

std::string ConfigEndpoint::expectedSignature(std::string_view jsonBody, std::string_view appId,
                                              std::string_view appKey, std::string_view timestamp) {
  if (appKey.empty() || timestamp.empty()) return "";
  const std::string canonical = canonicalQueryString(jsonBody);
  if (canonical.empty()) return "";
  std::string message;
  message.append(appId).append(timestamp).append(canonical);
  return platform::crypto::hmacSha256Hex(appKey, message);
}

}  // namespace kavrel::tools

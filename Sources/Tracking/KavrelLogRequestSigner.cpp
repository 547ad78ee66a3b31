#include "Sources/Tracking/KavrelLogRequestSigner.h"

#include <nlohmann/json.hpp>

#include "Platform/Crypto/Crypto.h"
#include "Platform/Foundation/Json.h"
#include "Sources/Core/Signing/KavrelCanonicalJson.h"

namespace foundation = kavrel::platform::foundation;
using nlohmann::json;

namespace {

std::optional<json> parseObject(std::string_view text) {
  if (text.empty()) return std::nullopt;
  auto parsed = foundation::parseJson(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

// The common parameters of the first event whose "common_params" is an object.
const json* firstCommonParams(const json& body) {
  const auto events = body.find("events");
  if (events == body.end() || !events->is_array()) return nullptr;
  for (const auto& element : *events) {
    if (!element.is_object()) continue;
    const auto common = element.find("common_params");
    if (common != element.end() && common->is_object()) return &*common;
  }
  return nullptr;
}

std::string stringMember(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string KavrelLogRequestSigner::buildCanonicalStringWithJSONBody(std::string_view jsonBody) {
  const auto body = parseObject(jsonBody);
  if (!body) return std::string();
  json list = json::array();
  const auto events = body->find("events");
  if (events != body->end() && events->is_array()) {
    for (const auto& element : *events) {
      if (!element.is_object()) continue;
      json entry = json::object();
      for (const char* key : {"event_id", "event_key", "timestamp"}) {
        const auto it = element.find(key);
        entry[key] = it != element.end() ? *it : json(nullptr);
      }
      const auto common = element.find("common_params");
      entry["common_params"] = common != element.end() && common->is_object() ? *common : json::object();
      list.push_back(std::move(entry));
    }
  }
  return "events=" + KavrelCanonicalJson::write(list);
}

std::string KavrelLogRequestSigner::buildSignatureWithCanonicalString(std::string_view canonical,
                                                                      const std::optional<std::string>& appId,
                                                                      std::string_view appSecret,
                                                                      std::string_view timestamp) {
  if (canonical.empty() || !appId || appSecret.empty() || timestamp.empty()) return std::string();
  std::string message;
  message.reserve(appId->size() + timestamp.size() + canonical.size());
  message.append(*appId).append(timestamp).append(canonical);
  return kavrel::platform::crypto::hmacSha256Hex(appSecret, message);
}

std::string KavrelLogRequestSigner::buildSignatureWithJSONBody(std::string_view jsonBody,
                                                               const std::optional<std::string>& appId,
                                                               std::string_view appSecret,
                                                               std::string_view timestamp) {
  if (jsonBody.empty() || !appId || appSecret.empty() || timestamp.empty()) return std::string();
  return buildSignatureWithCanonicalString(buildCanonicalStringWithJSONBody(jsonBody), appId, appSecret,
                                           timestamp);
}

std::string KavrelLogRequestSigner::extractAppIdFromJSONBody(std::string_view jsonBody) {
  const auto body = parseObject(jsonBody);
  if (!body) return std::string();
  const json* common = firstCommonParams(*body);
  if (common == nullptr) return std::string();
  const auto appInfo = common->find("app_info");
  if (appInfo == common->end() || !appInfo->is_object()) return std::string();
  return stringMember(*appInfo, "app_id");
}

std::string KavrelLogRequestSigner::extractSdkVersionFromJSONBody(std::string_view jsonBody) {
  const auto body = parseObject(jsonBody);
  if (!body) return std::string();
  const json* common = firstCommonParams(*body);
  return common != nullptr ? stringMember(*common, "sdk_version") : std::string();
}

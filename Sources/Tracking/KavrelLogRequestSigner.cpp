/*
 * Implements the log-report signing helpers by handing canonicalisation and signing to
 * KavrelRequestSigner, and reads header values out of a batch body. Both extractors use
 * firstCommonParams, which parses the body and walks its "events" array. They therefore only ever
 * look at the first event that carries an object "common_params". A parse failure or a wrong shape
 * at any step gives an empty string rather than an error.
 */
#include "Sources/Tracking/KavrelLogRequestSigner.h"

#include <nlohmann/json.hpp>

#include "Platform/Foundation/Json.h"
#include "Sources/Core/Signing/KavrelRequestSigner.h"

namespace foundation = kavrel::platform::foundation;
using nlohmann::json;

namespace {

// The common parameters of the first event whose "common_params" is an object; none when the text is no
// JSON object or no event has them.
std::optional<json> firstCommonParams(std::string_view jsonBody) {
  const auto body = foundation::parseJson(jsonBody);
  if (!body || !body->is_object()) return std::nullopt;
  const auto events = body->find("events");
  if (events == body->end() || !events->is_array()) return std::nullopt;
  // Events that are not objects are skipped, as are events whose common_params is missing or not
  // an object. For example, events [1, {"common_params": 3}, {"common_params": {}}] yield the
  // third event's empty object.
  for (const auto& element : *events) {
    if (!element.is_object()) continue;
    const auto common = element.find("common_params");
    if (common != element.end() && common->is_object()) return *common;
  }
  return std::nullopt;
}

std::string stringMember(const json& object, const char* key) {
  const auto it = object.find(key);
  // A non-string value, such as a numeric app id, gives an empty string instead of being
  // converted.
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string KavrelLogRequestSigner::buildCanonicalStringWithJSONBody(std::string_view jsonBody) {
  return KavrelRequestSigner::logReportCanonicalString(jsonBody);
}

std::string KavrelLogRequestSigner::buildSignatureWithJSONBody(std::string_view jsonBody,
                                                               const std::optional<std::string>& appId,
                                                               std::string_view appSecret,
                                                               std::string_view timestamp) {
  // Only an absent appId is refused here; an empty app id is still signed. The inputs are checked
  // before any canonical string is built, so a body that would be discarded is never
  // canonicalised.
  if (jsonBody.empty() || !appId || appSecret.empty() || timestamp.empty()) return std::string();
  return KavrelRequestSigner::logReportSignature(KavrelRequestSigner::logReportCanonicalString(jsonBody),
                                                 *appId, appSecret, timestamp);
}

std::string KavrelLogRequestSigner::extractAppIdFromJSONBody(std::string_view jsonBody) {
  const auto common = firstCommonParams(jsonBody);
  if (!common) return std::string();
  const auto appInfo = common->find("app_info");
  if (appInfo == common->end() || !appInfo->is_object()) return std::string();
  return stringMember(*appInfo, "app_id");
}

std::string KavrelLogRequestSigner::extractSdkVersionFromJSONBody(std::string_view jsonBody) {
  const auto common = firstCommonParams(jsonBody);
  return common ? stringMember(*common, "sdk_version") : std::string();
}

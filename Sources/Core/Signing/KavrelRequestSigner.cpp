/*
 * Computes HMAC-SHA256 hex signatures over the app id, a timestamp and a payload: the raw ad-load
 * body, the configuration body as a sorted key=value query, or the log-report events reduced to a
 * canonical string. Each signature function returns "" when an input it needs is missing, and
 * writeSignedHeaders then leaves the signature header out. writeSignedHeaders puts the fixed
 * header set into a sorted map in one forward pass; matches compares a computed signature with a
 * received one.
 */
#include "Sources/Core/Signing/KavrelRequestSigner.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <tuple>
#include <utility>

#include "Platform/Crypto/Crypto.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/Strings.h"
#include "Sources/Core/Config/KavrelSdkProtocol.h"
#include "Sources/Core/Signing/KavrelCanonicalJson.h"

namespace crypto = kavrel::platform::crypto;
namespace foundation = kavrel::platform::foundation;
using nlohmann::json;

namespace {

// Empty text, unparsable text or a non-object top level, such as an array, gives nullopt.
std::optional<json> parseObject(std::string_view text) {
  if (text.empty()) return std::nullopt;
  auto parsed = foundation::parseJson(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

// A top-level member whose value carries nothing is left out of the configuration's signed text.
bool skippedInCanonicalQuery(const json& value) {
  // Only null, "" and {} are skipped; false, 0 and [] still appear in the query.
  if (value.is_null()) return true;
  if (value.is_string() && value.get_ref<const std::string&>().empty()) return true;
  return value.is_object() && value.empty();
}

// Strings go in raw, without quotes or escaping, booleans as 1 or 0, containers as canonical JSON.
// E.g. {"b":true,"a":"x","c":{"k":1}} gives a=x&b=1&c={"k":1}.
std::string canonicalQueryValue(const json& value) {
  switch (value.type()) {
    case json::value_t::object:
    case json::value_t::array:
      return KavrelCanonicalJson::write(value);
    case json::value_t::string:
      return value.get<std::string>();
    case json::value_t::boolean:
      return value.get<bool>() ? "1" : "0";
    default:
      return KavrelCanonicalJson::numberText(value);
  }
}

}  // namespace

std::string KavrelRequestSigner::sign(std::string_view appSecret, std::string_view appId,
                                      std::string_view timestamp, std::string_view payload) {
  // An empty secret or timestamp yields no signature; an empty app id or payload is still signed
  // here.
  if (appSecret.empty() || timestamp.empty()) return "";
  return crypto::hmacSha256Hex(appSecret, {appId, timestamp, payload});
}

std::string KavrelRequestSigner::adLoadSignature(std::string_view body, std::string_view appId,
                                                 std::string_view appSecret, std::string_view timestamp) {
  // Unlike the other two forms, the ad-load signature also requires an app id.
  if (appId.empty()) return "";
  return sign(appSecret, appId, timestamp, body);
}

std::string KavrelRequestSigner::configSignature(std::string_view jsonBody, std::string_view appId,
                                                 std::string_view appSecret, std::string_view timestamp) {
  if (jsonBody.empty() || appSecret.empty() || timestamp.empty()) return "";
  const std::string canonical = configCanonicalQuery(jsonBody);
  // A body that is not a valid UTF-8 JSON object, or whose members are all skipped, gives no
  // signature.
  if (canonical.empty()) return "";
  return sign(appSecret, appId, timestamp, canonical);
}

std::string KavrelRequestSigner::configCanonicalQuery(std::string_view jsonBody) {
  if (jsonBody.empty() || !foundation::isValidUtf8(jsonBody)) return "";
  const auto body = parseObject(jsonBody);
  if (!body) return "";
  // nlohmann's object is a std::map<std::string, ...>: iteration is already in key byte order.
  std::string query;
  for (const auto& [key, value] : body->items()) {
    if (skippedInCanonicalQuery(value)) continue;
    if (!query.empty()) query.push_back('&');
    query.append(key);
    query.push_back('=');
    query.append(canonicalQueryValue(value));
  }
  return query;
}

std::string KavrelRequestSigner::logReportSignature(std::string_view canonical, std::string_view appId,
                                                    std::string_view appSecret, std::string_view timestamp) {
  if (canonical.empty()) return "";
  return sign(appSecret, appId, timestamp, canonical);
}

std::string KavrelRequestSigner::logReportCanonicalString(std::string_view jsonBody) {
  const auto body = parseObject(jsonBody);
  if (!body) return "";
  json list = json::array();
  const auto events = body->find("events");
  // Missing or non-array "events" give "events=[]"; elements that are not objects are skipped.
  if (events != body->end() && events->is_array()) {
    for (const auto& element : *events) {
      if (!element.is_object()) continue;
      json entry = json::object();
      // Each entry keeps exactly these four members, missing ones as null and a non-object
      // common_params as {}; key order writes common_params first. E.g. [{"event_id":"e1","x":1}]
      // gives events=[{"common_params":{},"event_id":"e1","event_key":null,"timestamp":null}].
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

void KavrelRequestSigner::writeSignedHeaders(std::map<std::string, std::string>& headers,
                                             std::string_view appId, std::string_view timestamp,
                                             std::string_view requestId, std::string signature,
                                             EmptyAppId emptyAppId) {
  enum class Header { apiVersion, appId, platform, timestamp, requestId, signature };
  // The names in byte order, worked out once, so the headers go in with one walk through the map: each
  // name starts where the one before it stopped instead of descending from the root.
  static const auto order = [] {
    std::array<std::pair<std::string_view, Header>, 6> names = {{
        {KavrelSdkProtocol::apiVersionHeaderName(), Header::apiVersion},
        {kAppIdHeader, Header::appId},
        {kPlatformHeader, Header::platform},
        {kTimestampHeader, Header::timestamp},
        {kRequestIdHeader, Header::requestId},
        {kSignatureHeader, Header::signature},
    }};
    std::sort(names.begin(), names.end());
    return names;
  }();
  // next only moves forward; because names arrive in ascending byte order, each name's place lies
  // at or after it.
  auto next = headers.begin();
  const auto put = [&headers, &next](std::string_view name, auto&& value) {
    // Starts non-zero so reaching the end counts as not found and the header is inserted.
    int comparison = 1;
    while (next != headers.end() && (comparison = next->first.compare(name)) < 0) ++next;
    // An existing header of that name is overwritten in place, and next steps past it.
    if (next != headers.end() && comparison == 0) {
      next->second = std::forward<decltype(value)>(value);
      ++next;
      return;
    }
    // next is the first larger key, the exact hint for this insert, and it stays valid for the
    // following larger names.
    headers.emplace_hint(next, std::piecewise_construct, std::forward_as_tuple(name),
                         std::forward_as_tuple(std::forward<decltype(value)>(value)));
  };
  for (const auto& [name, header] : order) {
    switch (header) {
      case Header::apiVersion:
        put(name, KavrelSdkProtocol::apiVersion());
        break;
      case Header::appId:
        // The app id header is left out when empty unless the caller asked for it to be sent.
        if (!appId.empty() || emptyAppId == EmptyAppId::kSent) put(name, appId);
        break;
      case Header::platform:
        put(name, std::string_view(kPlatform));
        break;
      case Header::timestamp:
        put(name, timestamp);
        break;
      case Header::requestId:
        put(name, requestId);
        break;
      case Header::signature:
        // An empty signature is not written, so a signature header already in the map stays as it
        // was.
        if (!signature.empty()) put(name, std::move(signature));
        break;
    }
  }
}

bool KavrelRequestSigner::matches(std::string_view expected, std::string_view received) {
  // An empty expected signature, as produced for missing inputs, never matches, not even an empty
  // received one.
  return !expected.empty() && crypto::constantTimeEquals(expected, received);
}

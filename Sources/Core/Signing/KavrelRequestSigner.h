#pragma once

#include <map>
#include <string>
#include <string_view>

// The one place requests are signed, for the client and for the reference server that verifies them.
//
// Every signed request carries "X-Sign" = HMAC-SHA256 keyed by the publisher's app key over
//   app id + timestamp text + payload
// (no separators), as 64 lower-case hex digits. The payload differs by request:
// - ad load: the serialized AdRequest bytes as sent;
// - configuration: the canonical query string of the JSON body (configCanonicalQuery);
// - log report: the canonical string of the batch (logReportCanonicalString).
// Nested JSON in the last two is written by KavrelCanonicalJson.
//
// Class methods only; stateless and thread-safe. Nothing here throws.
class KavrelRequestSigner {
 public:
  KavrelRequestSigner() = delete;

  static constexpr const char* kAppIdHeader = "X-App-Id";
  static constexpr const char* kTimestampHeader = "X-Timestamp";
  static constexpr const char* kRequestIdHeader = "X-Request-Id";
  static constexpr const char* kSignatureHeader = "X-Sign";
  static constexpr const char* kPlatformHeader = "X-Platform";
  static constexpr const char* kPlatform = "ios";

  // The signature over `payload`; "" when the secret or the timestamp is empty. An empty app id or
  // payload is signed; the per-request rules below refuse them where the protocol does.
  static std::string sign(std::string_view appSecret, std::string_view appId, std::string_view timestamp,
                          std::string_view payload);

  // Ad load: over the body bytes (empty included); "" also when the app id is empty.
  static std::string adLoadSignature(std::string_view body, std::string_view appId,
                                     std::string_view appSecret, std::string_view timestamp);

  // Configuration: over the canonical query string of `jsonBody`; "" also when the body is empty or yields
  // no canonical query string. An empty app id is signed.
  static std::string configSignature(std::string_view jsonBody, std::string_view appId,
                                     std::string_view appSecret, std::string_view timestamp);
  // Top-level members in key byte order, skipping null, "" and {}; "key=value" joined by "&" with no
  // percent-encoding, where a string is bare, a number its canonical number text, a boolean 1 or 0, and
  // an object or array its canonical JSON. "" when the text is empty, not valid UTF-8 or no JSON object.
  static std::string configCanonicalQuery(std::string_view jsonBody);

  // Log report: over a canonical string already computed (see below); "" also when it is empty. An
  // empty app id is signed.
  static std::string logReportSignature(std::string_view canonical, std::string_view appId,
                                        std::string_view appSecret, std::string_view timestamp);
  // "events=" + canonical JSON of [{common_params, event_id, event_key, timestamp}, ...]: one map per
  // object element of "events" (others skipped), common_params the event's object (else {}), the other
  // three the event's values (null when missing); "event_params" takes no part, so neither they nor the
  // body's key order change the signature. "" when the body is not a JSON object.
  static std::string logReportCanonicalString(std::string_view jsonBody);

  // Whether an empty app id is still sent as an empty "X-App-Id": the ad-load and configuration requests
  // send it, the log report leaves it out.
  enum class EmptyAppId { kSent, kLeftOut };

  // Writes the headers every signed request carries alike: "X-App-Id", the API version, "X-Platform",
  // "X-Timestamp", "X-Request-Id", and "X-Sign" only when `signature` is not empty (moved into the map).
  // A header already in the map gets the new value; the others stay as they are.
  static void writeSignedHeaders(std::map<std::string, std::string>& headers, std::string_view appId,
                                 std::string_view timestamp, std::string_view requestId,
                                 std::string signature, EmptyAppId emptyAppId = EmptyAppId::kSent);

  // Server side: whether `received` is the `expected` signature, compared in constant time. An empty
  // expected signature (one that could not be made) matches nothing.
  static bool matches(std::string_view expected, std::string_view received);
};

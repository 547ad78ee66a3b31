#pragma once

#include <optional>
#include <string>
#include <string_view>

// The "X-Sign" header of a log-report batch: HMAC-SHA256, keyed by the publisher's app key, over the app
// id, the timestamp text and a canonical form of the batch that depends neither on key order nor on the
// events' own parameters:
//   "events=" + canonical JSON of [{common_params, event_id, event_key, timestamp}, ...]
// where common_params is the event's object (else {}), the other three the event's values (JSON null
// when missing), written by KavrelCanonicalJson. The reference server verifies with the same code.
//
// Class methods only; stateless and thread-safe. Nothing here throws.
class KavrelLogRequestSigner {
 public:
  KavrelLogRequestSigner() = delete;

  // 64 lower-case hex digits; "" when the body is empty, `appId` is absent (an empty app id is signed),
  // the secret or the timestamp is empty, or the body yields no canonical string.
  static std::string buildSignatureWithJSONBody(std::string_view jsonBody,
                                                const std::optional<std::string>& appId,
                                                std::string_view appSecret, std::string_view timestamp);
  // The same from a canonical string already computed.
  static std::string buildSignatureWithCanonicalString(std::string_view canonical,
                                                       const std::optional<std::string>& appId,
                                                       std::string_view appSecret,
                                                       std::string_view timestamp);
  // The canonical string of a body; "" when the body is not a JSON object.
  static std::string buildCanonicalStringWithJSONBody(std::string_view jsonBody);
  // "app_id" / "sdk_version" of the "app_info" object / the common parameters of the first event whose
  // "common_params" is an object; "" when that yields no string.
  static std::string extractAppIdFromJSONBody(std::string_view jsonBody);
  static std::string extractSdkVersionFromJSONBody(std::string_view jsonBody);
};

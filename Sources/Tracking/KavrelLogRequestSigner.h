#pragma once

#include <optional>
#include <string>
#include <string_view>

// The "X-Sign" header of a log-report batch, signed by KavrelRequestSigner over the batch's canonical
// string (KavrelRequestSigner::logReportCanonicalString), and the app id and SDK version a batch
// carries for its headers.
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
  // The canonical string of a body; "" when the body is not a JSON object.
  static std::string buildCanonicalStringWithJSONBody(std::string_view jsonBody);
  // "app_id" / "sdk_version" of the "app_info" object / the common parameters of the first event whose
  // "common_params" is an object; "" when that yields no string.
  static std::string extractAppIdFromJSONBody(std::string_view jsonBody);
  static std::string extractSdkVersionFromJSONBody(std::string_view jsonBody);
};

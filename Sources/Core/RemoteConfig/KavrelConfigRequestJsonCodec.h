#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Platform/Foundation/Error.h"

// Error domain and codes of KavrelConfigRequestJsonCodec. The user info maps "NSLocalizedDescription"
// to the same text as the error's description.
inline constexpr const char* KavrelConfigRequestJsonCodecErrorDomain = "com.kavrel.sdk.config_request_json";
enum KavrelConfigRequestJsonCodecErrorCode : int64_t {
  KavrelConfigRequestJsonCodecErrorEmptyData = 1,  // "AdRequest protobuf data is empty"
  KavrelConfigRequestJsonCodecErrorParse = 2,      // "Failed to parse config AdRequest protobuf"
};

// Re-encodes a serialized AdRequest as the compact JSON text the configuration server reads: keys are
// the schema's snake_case field names, sorted by their bytes, with no white space. A member is written
// only under the presence and emptiness rules of its field, so the text is what the server signs over;
// it is a writer of its own, not a generic protobuf-to-JSON mapping.
//
// Number forms: 32- and 64-bit integers as their digits; 32-bit floats as "%.1f" when integral ("3.0")
// and "%.7g" otherwise ("2.625", "0.1"); a float that is not finite is written 0.0 so the text always
// stays JSON. Strings escape '"', '\', the short forms \b \t \n \f \r and every other control
// character as \u00xx (lower-case hex); "/" and non-ASCII characters are written as themselves.
//
// Stateless: every method may be called from any thread at the same time.
class KavrelConfigRequestJsonCodec {
 public:
  KavrelConfigRequestJsonCodec() = delete;

  // Returns the UTF-8 bytes of the JSON text. std::nullopt with error 1 when `adRequestData` is empty,
  // error 2 when it does not parse as an AdRequest (string fields with invalid UTF-8 included).
  static std::optional<std::vector<uint8_t>> encodeRequestJSONDataFromAdRequestData(
      std::span<const uint8_t> adRequestData, kavrel::platform::foundation::Error* error);

  // The same text as a string; std::nullopt when the former fails (its error is set) or gives no bytes.
  static std::optional<std::string> encodeRequestJSONStringFromAdRequestData(
      std::span<const uint8_t> adRequestData, kavrel::platform::foundation::Error* error);
};

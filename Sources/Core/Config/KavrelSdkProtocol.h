#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Sources/Core/Errors/KavrelProtocolMismatchError.h"

// Header names, header values and content types shared by the ad, configuration and log-report
// requests, with the ad-protocol check kept beside them. Class methods only; stateless and thread-safe.
class KavrelSdkProtocol {
 public:
  KavrelSdkProtocol() = delete;

  static const std::string& apiVersionHeaderName();         // "X-Api-Version"
  static const std::string& apiVersion();                   // "1.0"
  static const std::string& adProtocolHeaderName();         // "X-Kavrel-Ad-Protocol"
  static const std::string& protobufAdProtocol();           // "protobuf"
  static const std::string& adProtocolVersionHeaderName();  // "X-Kavrel-Ad-Protocol-Version"
  static const std::string& adProtocolVersion();            // "1.1"
  static const std::string& protobufContentType();          // "application/x-protobuf"
  static const std::string& jsonContentType();              // "application/json; charset=utf-8"

  // Checks a response's ad-protocol header and Content-Type and the request's Accept (each may be
  // absent) against the protobuf protocol. Returns null when they agree, else an error naming the first
  // mismatch and carrying the three inputs unchanged.
  static std::shared_ptr<const KavrelProtocolMismatchError> validateAdProtocolHeaderError(
      std::optional<std::string_view> protocolHeader, std::optional<std::string_view> contentType,
      std::optional<std::string_view> accept);
  // The message of that error, or nullopt when they agree.
  static std::optional<std::string> validateAdProtocolHeader(std::optional<std::string_view> protocolHeader,
                                                             std::optional<std::string_view> contentType,
                                                             std::optional<std::string_view> accept);

  // The steps of the check, named after the design's selectors.
  // A header value trimmed of white space and line breaks and lower-cased; "" when absent or empty.
  static std::string normalizedString(std::optional<std::string_view> value);
  // True when the Content-Type is present and non-empty and its normalised form contains `expected`
  // cut at its first ";" and normalised.
  static bool contentType(std::optional<std::string_view> contentType, std::string_view expected);
  // True when the Accept is absent or empty, names "*/*", or passes the Content-Type test above.
  static bool accept(std::optional<std::string_view> accept, std::string_view expected);
};

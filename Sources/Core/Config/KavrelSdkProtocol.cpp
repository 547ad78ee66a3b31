/*
 * Holds the wire constants of the ad protocol and checks a request's protocol, Content-Type and
 * Accept headers against them. validateAdProtocolHeaderError normalises each header through
 * normalizedString, tests them in a fixed order and returns an error for the first mismatch.
 * validateAdProtocolHeader reduces that error to its message.
 */
#include "Sources/Core/Config/KavrelSdkProtocol.h"

#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/Strings.h"

namespace foundation = kavrel::platform::foundation;

namespace {
std::optional<std::string> copyOf(std::optional<std::string_view> value) {
  return value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
}
}  // namespace

const std::string& KavrelSdkProtocol::apiVersionHeaderName() {
  // Function-local statics are initialised once, on the first call, and live until the program
  // ends, so callers may keep the returned reference.
  static const std::string value = "X-Api-Version";
  return value;
}
const std::string& KavrelSdkProtocol::apiVersion() {
  static const std::string value = "1.0";
  return value;
}
const std::string& KavrelSdkProtocol::adProtocolHeaderName() {
  static const std::string value = "X-Kavrel-Ad-Protocol";
  return value;
}
const std::string& KavrelSdkProtocol::protobufAdProtocol() {
  static const std::string value = "protobuf";
  return value;
}
const std::string& KavrelSdkProtocol::adProtocolVersionHeaderName() {
  static const std::string value = "X-Kavrel-Ad-Protocol-Version";
  return value;
}
const std::string& KavrelSdkProtocol::adProtocolVersion() {
  static const std::string value = "1.1";
  return value;
}
const std::string& KavrelSdkProtocol::protobufContentType() {
  static const std::string value = "application/x-protobuf";
  return value;
}
const std::string& KavrelSdkProtocol::jsonContentType() {
  static const std::string value = "application/json; charset=utf-8";
  return value;
}

std::string KavrelSdkProtocol::normalizedString(std::optional<std::string_view> value) {
  if (!value || value->empty()) return "";
  return foundation::lowercasedPosix(foundation::trimWhitespaceAndNewlines(*value));
}

bool KavrelSdkProtocol::contentType(std::optional<std::string_view> contentType, std::string_view expected) {
  if (!contentType || contentType->empty()) return false;
  // Any parameters in expected are dropped before comparing, so "application/json; charset=utf-8"
  // becomes "application/json". The match is a case-insensitive substring test, so
  // "Application/X-Protobuf; charset=binary" matches "application/x-protobuf".
  const std::string wanted = normalizedString(expected.substr(0, expected.find(';')));
  return normalizedString(contentType).find(wanted) != std::string::npos;
}

bool KavrelSdkProtocol::accept(std::optional<std::string_view> accept, std::string_view expected) {
  if (!accept || accept->empty()) return true;
  if (normalizedString(accept).find("*/*") != std::string::npos) return true;
  return contentType(accept, expected);
}

std::shared_ptr<const KavrelProtocolMismatchError> KavrelSdkProtocol::validateAdProtocolHeaderError(
    std::optional<std::string_view> protocolHeader, std::optional<std::string_view> contentTypeValue,
    std::optional<std::string_view> acceptValue) {
  std::string reason;
  std::string protocol = normalizedString(protocolHeader);
  // An absent or blank protocol header counts as protobuf, so only an explicit other value such as
  // " JSON " is rejected. The error message quotes the header as it was received.
  if (protocol.empty()) protocol = protobufAdProtocol();
  if (protocol != protobufAdProtocol()) {
    reason = foundation::stringWithFormat("unsupported ad protocol: %@", protocolHeader);
  } else if (!contentType(contentTypeValue, protobufContentType())) {
    reason = foundation::stringWithFormat("Content-Type conflicts with %@", adProtocolHeaderName());
  } else if (!accept(acceptValue, protobufContentType())) {
    reason = foundation::stringWithFormat("Accept conflicts with %@", adProtocolHeaderName());
  } else {
    return nullptr;
  }
  return KavrelProtocolMismatchError::create(std::move(reason), copyOf(protocolHeader),
                                             copyOf(contentTypeValue), copyOf(acceptValue));
}

std::optional<std::string> KavrelSdkProtocol::validateAdProtocolHeader(
    std::optional<std::string_view> protocolHeader, std::optional<std::string_view> contentType,
    std::optional<std::string_view> accept) {
  auto error = validateAdProtocolHeaderError(protocolHeader, contentType, accept);
  // nullopt means all three headers agree with the protobuf protocol.
  if (!error) return std::nullopt;
  return error->message();
}

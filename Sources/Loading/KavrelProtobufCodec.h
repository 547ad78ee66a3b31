#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Error.h"

// Error domain and codes of KavrelProtobufCodec. The user info maps "NSLocalizedDescription" to the
// same text as the error's description.
inline constexpr const char* kKavrelProtobufErrorDomain = "com.kavrel.sdk.protobuf";
enum KavrelProtobufCodecErrorCode : int64_t {
  KavrelProtobufCodecErrorRequestSerialize = 1,   // "Failed to serialize ad request protobuf"
  KavrelProtobufCodecErrorRequestParse = 2,       // "Failed to parse ad request protobuf"
  KavrelProtobufCodecErrorResponseSerialize = 3,  // "Failed to serialize ad response protobuf"
  KavrelProtobufCodecErrorResponseParse = 4,      // "Failed to parse ad response protobuf"
};

// The three fields of an AdRequest the codec carries. Immutable once built, so any thread may read it;
// it owns copies of its strings.
class KavrelProtobufRequestSnapshot {
 public:
  KavrelProtobufRequestSnapshot(std::string sdkVersion, std::string requestId, int64_t requestTimestamp);

  const std::string& sdkVersion() const { return sdkVersion_; }
  // Empty when the request had no meta.
  const std::string& requestId() const { return requestId_; }
  // Milliseconds since 1970; 0 when the request had no meta.
  int64_t requestTimestamp() const { return requestTimestamp_; }

 private:
  const std::string sdkVersion_;
  const std::string requestId_;
  const int64_t requestTimestamp_;
};

// The four top-level scalar fields of an AdResponse. Immutable and thread-agnostic like the request
// snapshot; it owns copies of its strings.
class KavrelProtobufResponseSnapshot {
 public:
  KavrelProtobufResponseSnapshot(int32_t code, std::string message, std::string requestId,
                                 std::string apiVersion);

  int32_t code() const { return code_; }
  const std::string& message() const { return message_; }
  const std::string& requestId() const { return requestId_; }
  const std::string& apiVersion() const { return apiVersion_; }

 private:
  const int32_t code_;
  const std::string message_;
  const std::string requestId_;
  const std::string apiVersion_;
};

// Writes and reads the smallest meaningful AdRequest and AdResponse. Stateless apart from a test seam;
// every method may be called from any thread at the same time.
//
// Strings enter protobuf fields unchanged, except that text which is not valid UTF-8 is written as ""
// (the wire format refuses such strings). Zero values, empty strings and a zero time are plain fields
// and so are left out of the encoding; decoding reads them back as 0 and "".
class KavrelProtobufCodec {
 public:
  KavrelProtobufCodec() = delete;

  // Returns the encoded AdRequest (sdk_version, and a meta that is always present even when empty);
  // std::nullopt with error 1 when the message cannot be serialised (larger than protobuf's 2 GiB).
  static std::optional<std::vector<uint8_t>> encodeMinimalAdRequestWithSdkVersion(
      std::string_view sdkVersion, std::string_view requestId, int64_t requestTimestamp,
      kavrel::platform::foundation::Error* error);

  // Returns the snapshot of a parsed AdRequest; every other field of the request is ignored. An empty
  // buffer (null data included) is a valid, empty request. Returns null with error 2 when the bytes
  // are not an AdRequest or a string field holds invalid UTF-8.
  static std::shared_ptr<const KavrelProtobufRequestSnapshot> decodeAdRequestData(
      std::span<const uint8_t> data, kavrel::platform::foundation::Error* error);

  // Returns the encoded AdResponse (never with data); an all-zero response encodes to an empty
  // buffer, which is a success. std::nullopt with error 3 when it cannot be serialised.
  static std::optional<std::vector<uint8_t>> encodeMinimalAdResponseWithCode(
      int32_t code, std::string_view message, std::string_view requestId, std::string_view apiVersion,
      kavrel::platform::foundation::Error* error);

  // Returns the snapshot of a parsed AdResponse; an empty buffer gives code 0 and empty strings.
  // Returns null with error 4 when the bytes are not an AdResponse or a string holds invalid UTF-8.
  static std::shared_ptr<const KavrelProtobufResponseSnapshot> decodeAdResponseData(
      std::span<const uint8_t> data, kavrel::platform::foundation::Error* error);

  // Makes serialisation fail above `limit` bytes instead of protobuf's own 2 GiB limit, so the
  // failure path can be driven without a 2 GiB message. std::nullopt restores the real limit; the
  // shared test reset does so too.
  static void setSerializedSizeLimitForTesting(std::optional<size_t> limit);
};

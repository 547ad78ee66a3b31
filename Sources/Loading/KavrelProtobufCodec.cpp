/*
 * Converts between the minimal AdRequest and AdResponse protobuf messages and byte buffers or
 * immutable snapshots. Each encode fills a generated message, writing invalid UTF-8 as empty text,
 * and hands it to serialize, which compares the computed size against an adjustable limit. Each
 * decode goes through parse, which refuses buffers whose length would not fit protobuf's int
 * parameter. Failures are reported through failWith into an optional error out-parameter. The only
 * shared state is the atomic size limit, which tests can lower and the process reset restores.
 */
#include "Sources/Loading/KavrelProtobufCodec.h"

#include <atomic>
#include <climits>
#include <utility>

#include "Platform/Foundation/ProcessReset.h"
#include "Platform/Foundation/Strings.h"
#include "Sources/Proto/ad_request.pb.h"
#include "Sources/Proto/ad_response.pb.h"

namespace foundation = kavrel::platform::foundation;
namespace adrequest = kavrel::ad::request::v1_1;
namespace adresponse = kavrel::ad::response::v1_1;

namespace {

// INT_MAX is both the largest length ParseFromArray can take and the default serialisation limit.
constexpr size_t kProtobufSizeLimit = INT_MAX;

std::atomic<size_t>& serializedSizeLimit() {
  // Relaxed ordering suffices: the value is read on its own and guards no other data.
  static std::atomic<size_t> limit{kProtobufSizeLimit};
  return limit;
}

void failWith(foundation::Error* error, KavrelProtobufCodecErrorCode code, const char* message) {
  // Callers may pass a null error when they only need the null or nullopt result.
  if (error == nullptr) return;
  foundation::setError(
      error,
      foundation::Error{kKavrelProtobufErrorDomain, code, message, {{"NSLocalizedDescription", message}}});
}

// The size check comes first so that the test limit and protobuf's own 2 GiB refusal fail alike.
bool serialize(const google::protobuf::MessageLite& message, std::vector<uint8_t>* out) {
  // ByteSizeLong counts the bytes without writing them, so an oversized message fails before any
  // buffer is built.
  if (message.ByteSizeLong() > serializedSizeLimit().load(std::memory_order_relaxed)) return false;
  std::string bytes;
  if (!message.SerializeToString(&bytes)) return false;
  // The bytes are copied from protobuf's string into the caller's vector; on failure the vector is
  // left untouched.
  out->assign(bytes.begin(), bytes.end());
  return true;
}

// ParseFromArray takes an int length; a larger buffer would be silently truncated, so it is refused.
bool parse(std::span<const uint8_t> data, google::protobuf::MessageLite* message) {
  // With a 3 GiB buffer, static_cast<int> would give a wrong length, so anything above INT_MAX
  // fails as a parse error instead.
  if (data.size() > kProtobufSizeLimit) return false;
  return message->ParseFromArray(data.data(), static_cast<int>(data.size()));
}

}  // namespace

KavrelProtobufRequestSnapshot::KavrelProtobufRequestSnapshot(std::string sdkVersion, std::string requestId,
                                                             int64_t requestTimestamp)
    : sdkVersion_(std::move(sdkVersion)),
      requestId_(std::move(requestId)),
      requestTimestamp_(requestTimestamp) {}

KavrelProtobufResponseSnapshot::KavrelProtobufResponseSnapshot(int32_t code, std::string message,
                                                               std::string requestId, std::string apiVersion)
    : code_(code),
      message_(std::move(message)),
      requestId_(std::move(requestId)),
      apiVersion_(std::move(apiVersion)) {}

std::optional<std::vector<uint8_t>> KavrelProtobufCodec::encodeMinimalAdRequestWithSdkVersion(
    std::string_view sdkVersion, std::string_view requestId, int64_t requestTimestamp,
    foundation::Error* error) {
  adrequest::AdRequest request;
  request.set_sdk_version(foundation::validUtf8OrEmpty(sdkVersion));
  // mutable_meta creates the sub-message, so the encoding carries a meta field even when the
  // request id is empty and the timestamp is 0.
  adrequest::RequestMeta* meta = request.mutable_meta();
  meta->set_request_id(foundation::validUtf8OrEmpty(requestId));
  meta->set_request_timestamp(requestTimestamp);

  std::vector<uint8_t> bytes;
  // Both a size above the limit and a refusal by protobuf end here as error 1.
  if (!serialize(request, &bytes)) {
    failWith(error, KavrelProtobufCodecErrorRequestSerialize, "Failed to serialize ad request protobuf");
    return std::nullopt;
  }
  return bytes;
}

std::shared_ptr<const KavrelProtobufRequestSnapshot> KavrelProtobufCodec::decodeAdRequestData(
    std::span<const uint8_t> data, foundation::Error* error) {
  adrequest::AdRequest request;
  if (!parse(data, &request)) {
    failWith(error, KavrelProtobufCodecErrorRequestParse, "Failed to parse ad request protobuf");
    return nullptr;
  }
  // An absent meta reads as its default instance: "" and 0.
  return std::make_shared<const KavrelProtobufRequestSnapshot>(
      foundation::validUtf8OrEmpty(request.sdk_version()),
      foundation::validUtf8OrEmpty(request.meta().request_id()), request.meta().request_timestamp());
}

std::optional<std::vector<uint8_t>> KavrelProtobufCodec::encodeMinimalAdResponseWithCode(
    int32_t code, std::string_view message, std::string_view requestId, std::string_view apiVersion,
    foundation::Error* error) {
  adresponse::AdResponse response;
  response.set_code(code);
  // A message, id or version that is not valid UTF-8 is written as empty rather than making
  // serialisation fail.
  response.set_message(foundation::validUtf8OrEmpty(message));
  response.set_request_id(foundation::validUtf8OrEmpty(requestId));
  response.set_api_version(foundation::validUtf8OrEmpty(apiVersion));

  std::vector<uint8_t> bytes;
  if (!serialize(response, &bytes)) {
    failWith(error, KavrelProtobufCodecErrorResponseSerialize, "Failed to serialize ad response protobuf");
    return std::nullopt;
  }
  return bytes;
}

std::shared_ptr<const KavrelProtobufResponseSnapshot> KavrelProtobufCodec::decodeAdResponseData(
    std::span<const uint8_t> data, foundation::Error* error) {
  adresponse::AdResponse response;
  if (!parse(data, &response)) {
    failWith(error, KavrelProtobufCodecErrorResponseParse, "Failed to parse ad response protobuf");
    return nullptr;
  }
  // The snapshot owns copies of the strings, so it stays valid after the local message is
  // destroyed.
  return std::make_shared<const KavrelProtobufResponseSnapshot>(
      response.code(), foundation::validUtf8OrEmpty(response.message()),
      foundation::validUtf8OrEmpty(response.request_id()),
      foundation::validUtf8OrEmpty(response.api_version()));
}

void KavrelProtobufCodec::setSerializedSizeLimitForTesting(std::optional<size_t> limit) {
  // The reset callback is registered on the first call only, through a static initialiser, so
  // repeated calls never add more callbacks.
  static const bool resetRegistered = [] {
    foundation::registerProcessReset(
        [] { serializedSizeLimit().store(kProtobufSizeLimit, std::memory_order_relaxed); });
    return true;
  }();
  (void)resetRegistered;
  // std::nullopt maps back to INT_MAX. For example, a limit of 10 makes any request whose encoding
  // exceeds 10 bytes return error 1.
  serializedSizeLimit().store(limit.value_or(kProtobufSizeLimit), std::memory_order_relaxed);
}

/*
 * Tests the codec's minimal ad request and response encoders and its decoders. Encoding pins exact
 * bytes and round-trips through the decoders into snapshots. Malformed or invalid-UTF-8 wire data
 * is refused with an error carrying a fixed domain, a code and a message. A static size limit set
 * through the codec makes encoding fail, and the fixture clears it after each test. Each encode
 * and decode call takes an optional Error out-pointer, and the tests pass both a real Error and
 * nullptr. This checks that a null pointer is accepted and that success leaves a given Error as it
 * was.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Sources/Loading/KavrelProtobufCodec.h"
#include "Sources/Proto/ad_request.pb.h"
#include "Support/Platform/TestEnvironment.h"
#include "Support/ProtoTestSupport.h"

namespace {

namespace adrequest = kavrel::ad::request::v1_1;
namespace foundation = kavrel::platform::foundation;
using kavrel::test::proto::bytesFromHex;
using kavrel::test::proto::hexFromBytes;
using kavrel::test::proto::ProtobufLogCapture;

// Copies a byte string, such as the output of bytesFromHex or SerializeAsString, into the vector
// form the decoders are handed here.
std::vector<uint8_t> toBuffer(const std::string& bytes) { return {bytes.begin(), bytes.end()}; }

class KavrelProtobufCodecTest : public ::testing::Test {
 protected:
  // Runs after every test, including one that stops at a failed ASSERT midway, so a limit set by
  // one test never carries into the next.
  ~KavrelProtobufCodecTest() override { KavrelProtobufCodec::setSerializedSizeLimitForTesting(std::nullopt); }

  kavrel::test::TestEnvironment env_;
  // Collects what the protobuf runtime logs during the test; the invalid-UTF-8 test requires it to
  // stay empty.
  ProtobufLogCapture log_;
};

// Checks the whole shape of a codec error: the description and the NSLocalizedDescription userInfo
// entry must carry the same text. The codes used below are 1 for request encode, 2 for request
// decode, 3 for response encode and 4 for response decode.
void expectCodecError(const foundation::Error& error, int64_t code, const std::string& message) {
  EXPECT_EQ(error.domain, "com.kavrel.sdk.protobuf");
  EXPECT_EQ(error.code, code);
  EXPECT_EQ(error.description, message);
  const auto it = error.userInfo.find("NSLocalizedDescription");
  // ASSERT stops the helper here, so the missing-key case never dereferences end().
  ASSERT_NE(it, error.userInfo.end());
  EXPECT_EQ(it->second, message);
}

TEST_F(KavrelProtobufCodecTest, RequestEncodesToPinnedBytesAndDecodesBack) {
  struct Case {
    const char* sdkVersion;
    const char* requestId;
    int64_t timestamp;
    const char* expectedHex;
  } const cases[] = {
      {"", "", 0, "12 00"},  // meta is always there, even empty
      {"v", "r", 1, "0a 01 76 12 05 0a 01 72 10 01"},
      {"", "", -1, "12 0b 10 ff ff ff ff ff ff ff ff ff 01"},
      {"1.0.0", "B6F0A1C2-0000-4000-8000-000000000000", INT64_MAX, nullptr},
      {"版本", "请求-🙂", 1'700'000'000'000, nullptr},
  };
  // Cases whose expectedHex is null, such as the long and non-ASCII strings, check only the round
  // trip and not exact bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requestId);
    foundation::Error error;
    // Seeding the domain with a marker proves that a successful encode and decode leave the Error
    // alone rather than resetting it.
    error.domain = "untouched";
    const auto bytes = KavrelProtobufCodec::encodeMinimalAdRequestWithSdkVersion(c.sdkVersion, c.requestId,
                                                                                 c.timestamp, &error);
    ASSERT_TRUE(bytes.has_value());
    if (c.expectedHex != nullptr) {
      EXPECT_EQ(hexFromBytes(*bytes), c.expectedHex);
    }

    const auto snapshot = KavrelProtobufCodec::decodeAdRequestData(*bytes, &error);
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->sdkVersion(), c.sdkVersion);
    EXPECT_EQ(snapshot->requestId(), c.requestId);
    // The cases include -1 and INT64_MAX, so the timestamp keeps its full signed 64-bit range
    // through encode and decode.
    EXPECT_EQ(snapshot->requestTimestamp(), c.timestamp);
    EXPECT_EQ(error.domain, "untouched");
  }
}

TEST_F(KavrelProtobufCodecTest, ResponseEncodesToPinnedBytesAndDecodesBack) {
  struct Case {
    int32_t code;
    const char* message;
    const char* requestId;
    const char* apiVersion;
    const char* expectedHex;
  } const cases[] = {
      {0, "", "", "", ""},  // nothing to write is still a success
      {90201, "no fill", "r", "1.1", "08 d9 c0 05 12 07 6e 6f 20 66 69 6c 6c 1a 01 72 2a 03 31 2e 31"},
      {INT32_MIN, "", "", "", "08 80 80 80 80 f8 ff ff ff ff 01"},
      {INT32_MAX, "无广告填充", "id", "v1_1", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    foundation::Error error;
    error.domain = "untouched";
    const auto bytes = KavrelProtobufCodec::encodeMinimalAdResponseWithCode(c.code, c.message, c.requestId,
                                                                            c.apiVersion, &error);
    // Even the all-default case, whose encoding is zero bytes, must come back as a value and not
    // nullopt.
    ASSERT_TRUE(bytes.has_value());
    if (c.expectedHex != nullptr) {
      EXPECT_EQ(hexFromBytes(*bytes), c.expectedHex);
    }

    const auto snapshot = KavrelProtobufCodec::decodeAdResponseData(*bytes, &error);
    ASSERT_NE(snapshot, nullptr);
    // INT32_MIN and INT32_MAX both survive, so negative and extreme codes are not clamped or
    // rejected.
    EXPECT_EQ(snapshot->code(), c.code);
    EXPECT_EQ(snapshot->message(), c.message);
    EXPECT_EQ(snapshot->requestId(), c.requestId);
    EXPECT_EQ(snapshot->apiVersion(), c.apiVersion);
    EXPECT_EQ(error.domain, "untouched");
  }
}

// A default span has a null data pointer and size zero. Both it and an empty vector decode to
// default-valued snapshots rather than nullptr, even with a null error pointer.
TEST_F(KavrelProtobufCodecTest, EmptyAndNullBuffersDecodeAsEmptyMessages) {
  const std::vector<uint8_t> empty;
  for (std::span<const uint8_t> data : {std::span<const uint8_t>(), std::span<const uint8_t>(empty)}) {
    const auto request = KavrelProtobufCodec::decodeAdRequestData(data, nullptr);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->sdkVersion(), "");
    EXPECT_EQ(request->requestId(), "");
    EXPECT_EQ(request->requestTimestamp(), 0);

    const auto response = KavrelProtobufCodec::decodeAdResponseData(data, nullptr);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->code(), 0);
    EXPECT_EQ(response->message(), "");
    EXPECT_EQ(response->requestId(), "");
    EXPECT_EQ(response->apiVersion(), "");
  }
}

// Every malformed buffer gives nullptr with the same code and message whatever the fault. Calling
// again with a null error pointer must also return nullptr.
TEST_F(KavrelProtobufCodecTest, DecodingRefusesBytesThatAreNotTheMessage) {
  const char* const badWires[] = {
      "ff",              // a tag cut short
      "12 05 0a 01",     // meta longer than the buffer
      "0a 01 ff",        // invalid UTF-8 in sdk_version
      "12 03 0a 01 ff",  // invalid UTF-8 one level down, in request_id
      "00 01",           // field number 0
      "0b 00",           // a start-group tag without its end
  };
  for (const char* hex : badWires) {
    SCOPED_TRACE(hex);
    const auto buffer = toBuffer(bytesFromHex(hex));

    foundation::Error error;
    EXPECT_EQ(KavrelProtobufCodec::decodeAdRequestData(buffer, &error), nullptr);
    expectCodecError(error, 2, "Failed to parse ad request protobuf");
    EXPECT_EQ(KavrelProtobufCodec::decodeAdRequestData(buffer, nullptr), nullptr);
  }
  // The response's own strings and wrong wire types.
  for (const char* hex : {"12 01 ff", "1a 02 c3 28", "2a 01 80", "08", "22 05 0a 00"}) {
    SCOPED_TRACE(hex);
    const auto buffer = toBuffer(bytesFromHex(hex));
    foundation::Error error;
    // Response failures use their own code 4 and message, separate from the request decoder's.
    EXPECT_EQ(KavrelProtobufCodec::decodeAdResponseData(buffer, &error), nullptr);
    expectCodecError(error, 4, "Failed to parse ad response protobuf");
    EXPECT_EQ(KavrelProtobufCodec::decodeAdResponseData(buffer, nullptr), nullptr);
  }
}

// A full AdRequest with device, slot and user info plus a trailing unknown field still decodes.
// The snapshot exposes only sdk version, request id and timestamp, so the other fields do not make
// decoding fail.
TEST_F(KavrelProtobufCodecTest, DecodingAFullRequestKeepsOnlyTheThreeFields) {
  adrequest::AdRequest request;
  request.set_sdk_version("1.2.3");
  request.mutable_meta()->set_request_id("req");
  request.mutable_meta()->set_request_timestamp(42);
  request.mutable_device_info()->set_idfa("IDFA");
  request.mutable_device_info()->add_caids()->set_caid("c");
  request.mutable_slot_info()->set_ad_type(adrequest::AD_TYPE_BANNER);
  request.mutable_user_info()->add_user_interest_tags("t");
  request.set_flag_10(true);
  std::string bytes = request.SerializeAsString() + bytesFromHex("f8 07 01");  // plus unknown field 127

  const auto snapshot = KavrelProtobufCodec::decodeAdRequestData(toBuffer(bytes), nullptr);
  ASSERT_NE(snapshot, nullptr);
  EXPECT_EQ(snapshot->sdkVersion(), "1.2.3");
  EXPECT_EQ(snapshot->requestId(), "req");
  EXPECT_EQ(snapshot->requestTimestamp(), 42);
}

// The request has both strings invalid and the response has its message and api version invalid.
// Only the valid request id "ok" and the numbers are expected to remain in the pinned bytes.
TEST_F(KavrelProtobufCodecTest, InvalidUtf8InputIsWrittenAsEmptyString) {
  const auto request =
      KavrelProtobufCodec::encodeMinimalAdRequestWithSdkVersion("1.0\xff", "id\xc0", 7, nullptr);
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(hexFromBytes(*request), "12 02 10 07");

  const auto response =
      KavrelProtobufCodec::encodeMinimalAdResponseWithCode(1, "\xe4\xb8", "ok", "\xff", nullptr);
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(hexFromBytes(*response), "08 01 1a 02 6f 6b");
  // The runtime never saw an invalid string, so it had nothing to complain about.
  EXPECT_TRUE(log_.messages().empty());
}

// With a 4-byte limit, the request with "1.0.0" and "id" and the response with "message" are too
// large. Encoding returns nullopt and sets codes 1 and 3.
TEST_F(KavrelProtobufCodecTest, EncodingAMessageTooLargeToSerialiseFails) {
  KavrelProtobufCodec::setSerializedSizeLimitForTesting(4);

  foundation::Error error;
  EXPECT_FALSE(
      KavrelProtobufCodec::encodeMinimalAdRequestWithSdkVersion("1.0.0", "id", 1, &error).has_value());
  expectCodecError(error, 1, "Failed to serialize ad request protobuf");
  EXPECT_FALSE(
      KavrelProtobufCodec::encodeMinimalAdRequestWithSdkVersion("1.0.0", "id", 1, nullptr).has_value());

  EXPECT_FALSE(
      KavrelProtobufCodec::encodeMinimalAdResponseWithCode(1, "message", "", "", &error).has_value());
  expectCodecError(error, 3, "Failed to serialize ad response protobuf");
  EXPECT_FALSE(
      KavrelProtobufCodec::encodeMinimalAdResponseWithCode(1, "message", "", "", nullptr).has_value());

  // At the limit it still fits.
  EXPECT_TRUE(KavrelProtobufCodec::encodeMinimalAdResponseWithCode(1, "", "", "", nullptr).has_value());
  // A request with empty strings and timestamp 1 also fits within the 4-byte limit.
  EXPECT_TRUE(KavrelProtobufCodec::encodeMinimalAdRequestWithSdkVersion("", "", 1, nullptr).has_value());

  // Clearing the limit restores normal encoding of the same request that failed above.
  KavrelProtobufCodec::setSerializedSizeLimitForTesting(std::nullopt);
  EXPECT_TRUE(
      KavrelProtobufCodec::encodeMinimalAdRequestWithSdkVersion("1.0.0", "id", 1, nullptr).has_value());
}

}  // namespace

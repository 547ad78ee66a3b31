#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Sources/Core/Signing/KavrelRequestSigner.h"

namespace {

// A configuration body whose nested string holds the characters JSON writers disagree on: solidus, tab,
// carriage return, line feed, a control character without a short form, backspace, form feed and a
// non-ASCII letter. The canonical text below was written by hand and the signature computed outside the
// code under test:
// clang-format off
//   M='app11700000000000device_info={"model":"iPhone15,2","ua":"Mozilla\/5.0 (iPhone)\tKavrel é\r\nx\u0001\b\f"}&meta={"request_id":"r-1"}&sdk_version=2.1.0'
//   printf '%s' "$M" | openssl dgst -sha256 -hmac 's3cr3t'
// clang-format on
constexpr const char* kConfigBody =
    R"({"sdk_version":"2.1.0","meta":{"request_id":"r-1"},)"
    R"("device_info":{"ua":"Mozilla/5.0 (iPhone)\tKavrel é\r\nx\u0001\b\f","model":"iPhone15,2"}})";
constexpr const char* kConfigCanonical =
    R"(device_info={"model":"iPhone15,2","ua":"Mozilla\/5.0 (iPhone)\tKavrel é\r\nx\u0001\b\f"})"
    R"(&meta={"request_id":"r-1"}&sdk_version=2.1.0)";
constexpr const char* kConfigSignature = "2e869393c647fd82e66fca872fd09f5dd3374549bdca5748558db595dbb131f6";

TEST(RequestSignerTest, ConfigurationVectorWithControlCharactersInANestedString) {
  EXPECT_EQ(KavrelRequestSigner::configCanonicalQuery(kConfigBody), kConfigCanonical);
  EXPECT_EQ(KavrelRequestSigner::configSignature(kConfigBody, "app1", "s3cr3t", "1700000000000"),
            kConfigSignature);
  EXPECT_TRUE(KavrelRequestSigner::matches(
      KavrelRequestSigner::configSignature(kConfigBody, "app1", "s3cr3t", "1700000000000"),
      kConfigSignature));
}

TEST(RequestSignerTest, SignedHeadersAreWrittenAlikeAndTheSignatureOnlyWhenMade) {
  std::map<std::string, std::string> headers = {{"Accept", "x"}};
  KavrelRequestSigner::writeSignedHeaders(headers, "", "1700000000000", "R-1", "");
  EXPECT_EQ(headers, (std::map<std::string, std::string>{{"Accept", "x"},
                                                         {"X-Api-Version", "1.0"},
                                                         {"X-App-Id", ""},
                                                         {"X-Platform", "ios"},
                                                         {"X-Request-Id", "R-1"},
                                                         {"X-Timestamp", "1700000000000"}}));
  KavrelRequestSigner::writeSignedHeaders(headers, "app1", "1", "R-2", "abc");
  EXPECT_EQ(headers.at("X-App-Id"), "app1");
  EXPECT_EQ(headers.at("X-Sign"), "abc");

  // The log report sends no empty app id at all.
  std::map<std::string, std::string> log;
  KavrelRequestSigner::writeSignedHeaders(log, "", "1", "R-3", "", KavrelRequestSigner::EmptyAppId::kLeftOut);
  EXPECT_EQ(log.count("X-App-Id"), 0u);
  KavrelRequestSigner::writeSignedHeaders(log, "A1", "1", "R-3", "",
                                          KavrelRequestSigner::EmptyAppId::kLeftOut);
  EXPECT_EQ(log.at("X-App-Id"), "A1");
}

// The headers go in with one walk through the map: names already there before, between and after the
// signed ones stay, and signed ones already there get the new values.
TEST(RequestSignerTest, SignedHeadersMergeIntoAMapThatHoldsOthersAndOldValues) {
  std::map<std::string, std::string> headers = {
      {"Accept", "a"},       {"X-App-Id", "old"},    {"X-B", "b"},
      {"X-Platform", "old"}, {"X-Q", "q"},           {"X-SDK-Version", "2"},
      {"X-Sign", "old"},     {"X-Timestamp", "old"}, {"Z", "z"}};
  KavrelRequestSigner::writeSignedHeaders(headers, "app1", "1700000000000", "R-1", "sig");
  EXPECT_EQ(headers, (std::map<std::string, std::string>{{"Accept", "a"},
                                                         {"X-Api-Version", "1.0"},
                                                         {"X-App-Id", "app1"},
                                                         {"X-B", "b"},
                                                         {"X-Platform", "ios"},
                                                         {"X-Q", "q"},
                                                         {"X-Request-Id", "R-1"},
                                                         {"X-SDK-Version", "2"},
                                                         {"X-Sign", "sig"},
                                                         {"X-Timestamp", "1700000000000"},
                                                         {"Z", "z"}}));
}

TEST(RequestSignerTest, VerificationRefusesAnySignatureWhenNoneCouldBeMade) {
  EXPECT_FALSE(KavrelRequestSigner::matches("", ""));
  EXPECT_FALSE(KavrelRequestSigner::matches(kConfigSignature, ""));
  EXPECT_FALSE(KavrelRequestSigner::matches(kConfigSignature, std::string(kConfigSignature) + "0"));
  std::string flipped = kConfigSignature;
  flipped.back() = '7';
  EXPECT_FALSE(KavrelRequestSigner::matches(kConfigSignature, flipped));
  // A key that cannot sign gives nothing to compare against.
  EXPECT_EQ(KavrelRequestSigner::sign("", "app1", "1", "payload"), "");
  EXPECT_EQ(KavrelRequestSigner::sign("k", "app1", "", "payload"), "");
}

}  // namespace

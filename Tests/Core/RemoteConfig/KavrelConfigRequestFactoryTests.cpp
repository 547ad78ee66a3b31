/*
 * Tests that KavrelConfigRequestFactory builds remote-config request data: a JSON body, a
 * canonical text derived from that body, and headers that include an HMAC signature of that text.
 * The fixture pins the environment, bundle info and device collector, so bodies match golden
 * strings byte for byte. The two golden vectors fix the body, canonical text and signature end to
 * end. Other tests cover a missing secret or config, session context, generated request ids and
 * timestamps, the canonicalisation rules, the signature inputs, and how the data value normalises
 * its body.
 */
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "Platform/Foundation/UUID.h"
#include "Sources/Core/Config/KavrelGlobalManager.h"
#include "Sources/Core/RemoteConfig/KavrelConfigRequestFactory.h"
#include "Sources/Loading/KavrelAdRequestContext.h"
#include "Support/Platform/TestEnvironment.h"
#include "Support/RequestTestSupport.h"

namespace {

namespace foundation = kavrel::platform::foundation;
namespace req = kavrel::test::requests;
using nlohmann::json;

class KavrelConfigRequestFactoryTest : public ::testing::Test {
 protected:
  // The pinned collector fixes screen density at 2.625. The empty-app-id vector swaps in one with
  // 3.0 to show how integral numbers are written.
  KavrelConfigRequestFactoryTest() {
    req::installFixedEnvironment();
    const json bundle = req::fixedBundleInfo();
    KavrelConfigRequestFactory::setBundleInfoForTesting(&bundle);
    KavrelConfigRequestFactory::setDeviceInfoCollectorForTesting(req::fixedCollector(2.625));
  }

  // The SDK version is padded on purpose; the goldens expect it trimmed to "2.1.0". A null result
  // is reported with the error text but still returned, so callers must check it with ASSERT_TRUE.
  static std::shared_ptr<const KavrelConfigRequestData> build(
      const std::shared_ptr<const KavrelSdkConfig>& config, const char* requestId = "REQ-0001",
      int64_t timestampMs = 1700000000123) {
    foundation::Error error;
    auto data =
        KavrelConfigRequestFactory::buildWithConfig(config, " 2.1.0 ", requestId, timestampMs, &error);
    EXPECT_TRUE(data) << error.description;
    return data;
  }

  kavrel::test::TestEnvironment env_;
};

// Device fields are listed in sorted key order. The channel fragment sits between caids and
// device_brand, so one helper serves both body and canonical text. Density is passed as text
// because the body writes 3.0 while the canonical text writes 3.
std::string deviceJson(const char* channel, const char* density) {
  return std::string(R"({"caid_version":1,"caids":[{"caid":"C-1","version":"20230330"}],)") + channel +
         R"("device_brand":"Apple","device_fingerprint":")" + req::kFingerprint +
         R"(","device_model":"iPhone15,2","idfa":"A-1","idfa_authorized":1,"idfv":"V-1","os":"ios",)"
         R"("os_version":"17.2","screen_density":)" +
         density + R"(,"screen_height":2532,"screen_width":1170,"ua":"ios"})";
}

// Golden vector A: the full configuration. The body keeps "/" as it is; the canonical text escapes it
// inside nested strings, writes the fraction 2.625 as itself and sdk_version bare.
TEST_F(KavrelConfigRequestFactoryTest, GoldenVectorWithFullConfiguration) {
  const auto data = build(req::fullConfig());
  ASSERT_TRUE(data);

  const std::string body =
      R"({"app_info":{"app_category":"news","app_id":"kavrel-app-1","app_name":"Kavrel/Demo","app_version":"2.0",)"
      R"("package_name":"com.example.demo"},"device_info":)" +
      deviceJson(R"("channel_id":"appstore",)", "2.625") +
      R"(,"meta":{"request_id":"REQ-0001","request_timestamp":1700000000123},"network_info":{"network_type":1},)"
      R"("privacy_info":{"att_status":"authorized","ccpa_opt_out":0,"coppa_child_directed":0,)"
      R"("gdpr_consent":"granted","limit_ad_tracking":0},"sdk_version":"2.1.0",)"
      R"("user_info":{"city":"Hangzhou","country":"CN","is_paid_user":1,"user_age":30,"user_gender":"female",)"
      R"("user_id":"user/7","user_interest_tags":["sports","news"],"uuid":"U-1"}})";
  // The string form, the raw bytes and the parsed body must all describe the same document.
  EXPECT_EQ(data->bodyJSONString(), body);
  EXPECT_EQ(std::string(data->bodyData().begin(), data->bodyData().end()), body);
  EXPECT_EQ(data->body(), json::parse(body));

  // Top-level keys become key=value pairs joined by "&". Nested objects stay JSON, with "/"
  // escaped as "\/", while top-level strings such as sdk_version stay bare.
  const std::string canonical =
      R"(app_info={"app_category":"news","app_id":"kavrel-app-1","app_name":"Kavrel\/Demo","app_version":"2.0",)"
      R"("package_name":"com.example.demo"}&device_info=)" +
      deviceJson(R"("channel_id":"appstore",)", "2.625") +
      R"(&meta={"request_id":"REQ-0001","request_timestamp":1700000000123}&network_info={"network_type":1})"
      R"(&privacy_info={"att_status":"authorized","ccpa_opt_out":0,"coppa_child_directed":0,)"
      R"("gdpr_consent":"granted","limit_ad_tracking":0}&sdk_version=2.1.0)"
      R"(&user_info={"city":"Hangzhou","country":"CN","is_paid_user":1,"user_age":30,"user_gender":"female",)"
      R"("user_id":"user\/7","user_interest_tags":["sports","news"],"uuid":"U-1"})";
  EXPECT_EQ(KavrelConfigRequestFactory::buildCanonicalQueryStringFromJSONBodyForTesting(body), canonical);

  // printf '%s' "kavrel-app-11700000000123${CANONICAL}" | openssl dgst -sha256 -hmac 's3cr3t-key'
  const std::string sign = "b2b6cb077dee1dae8c2830349fe3bd293b9a9e6d983f8412adf2ccb564f58d6d";
  // The header map is compared whole, so an extra or missing header also fails.
  EXPECT_EQ(data->headers(), (std::map<std::string, std::string>{
                                 {"Accept", "application/json; charset=utf-8"},
                                 {"Content-Type", "application/json; charset=utf-8"},
                                 {"X-App-Id", "kavrel-app-1"},
                                 {"X-SDK-Version", "2.1.0"},
                                 {"X-Api-Version", "1.0"},
                                 {"X-Platform", "ios"},
                                 {"X-Timestamp", "1700000000123"},
                                 {"X-Request-Id", "REQ-0001"},
                                 {"X-Sign", sign},
                             }));
}

// Golden vector B: an empty app id is still signed (the message starts with the timestamp); the
// integral density is 3.0 in the body and 3 in the canonical text; unknown statuses are left out but
// GDPR, which says "unknown".
TEST_F(KavrelConfigRequestFactoryTest, GoldenVectorWithEmptyAppId) {
  KavrelConfigRequestFactory::setDeviceInfoCollectorForTesting(req::fixedCollector(3.0));
  // The app id is empty but a key is present, so the request is still signed.
  const auto data = build(req::bareConfig("", "s3cr3t-key"), "REQ-0002", 1700000000456);
  ASSERT_TRUE(data);

  // privacy_info keeps only att_status and the GDPR "unknown". The zero COPPA, CCPA and
  // limit-ad-tracking codes are dropped. user_info keeps a gender of "unknown".
  const std::string body =
      R"({"app_info":{"app_name":"Kavrel/Demo","app_version":"2.0","package_name":"com.example.demo"},)"
      R"("device_info":)" +
      deviceJson("", "3.0") +
      R"(,"meta":{"request_id":"REQ-0002","request_timestamp":1700000000456},"network_info":{"network_type":1},)"
      R"("privacy_info":{"att_status":"authorized","gdpr_consent":"unknown"},"sdk_version":"2.1.0",)"
      R"("user_info":{"user_gender":"unknown","uuid":"U-1"}})";
  EXPECT_EQ(data->bodyJSONString(), body);

  const std::string canonical =
      R"(app_info={"app_name":"Kavrel\/Demo","app_version":"2.0","package_name":"com.example.demo"})"
      R"(&device_info=)" +
      deviceJson("", "3") +
      R"(&meta={"request_id":"REQ-0002","request_timestamp":1700000000456}&network_info={"network_type":1})"
      R"(&privacy_info={"att_status":"authorized","gdpr_consent":"unknown"}&sdk_version=2.1.0)"
      R"(&user_info={"user_gender":"unknown","uuid":"U-1"})";
  EXPECT_EQ(KavrelConfigRequestFactory::buildCanonicalQueryStringFromJSONBodyForTesting(body), canonical);

  // printf '%s' "1700000000456${CANONICAL}" | openssl dgst -sha256 -hmac 's3cr3t-key'
  EXPECT_EQ(data->headers().at("X-Sign"), "206dcc962516b60fe436e01e2fa92afe7dc8e2d256fe1c0aa78c6ae0d090ad57");
  // The header is present with an empty value rather than left out.
  EXPECT_EQ(data->headers().at("X-App-Id"), "");
}

TEST_F(KavrelConfigRequestFactoryTest, MissingSecretOrConfigurationSendsNoSignature) {
  // With an empty secret the signature header is omitted, but the app id header is kept.
  const auto noKey = build(req::bareConfig("kavrel-app-1", ""));
  ASSERT_TRUE(noKey);
  EXPECT_EQ(noKey->headers().count("X-Sign"), 0u);
  EXPECT_EQ(noKey->headers().at("X-App-Id"), "kavrel-app-1");

  // With no config: no signature and an empty app id. The user and privacy sections are missing,
  // and so are the identifiers and channel.
  const auto noConfig = build(nullptr);
  ASSERT_TRUE(noConfig);
  EXPECT_EQ(noConfig->headers().count("X-Sign"), 0u);
  EXPECT_EQ(noConfig->headers().at("X-App-Id"), "");
  const json& body = noConfig->body();
  EXPECT_FALSE(body["app_info"].contains("app_id"));
  EXPECT_FALSE(body.contains("user_info"));
  EXPECT_FALSE(body.contains("privacy_info"));
  // Without a configuration no identifier may be collected.
  EXPECT_FALSE(body["device_info"].contains("idfv"));
  EXPECT_FALSE(body["device_info"].contains("channel_id"));
}

TEST_F(KavrelConfigRequestFactoryTest, CarriesTheSessionButNeverASequenceOrSlot) {
  const auto tracker = KavrelAdRequestContextTracker::sharedTracker();
  // The sequence is read before the builds and compared after them, showing that config requests
  // never consume an ad request sequence number.
  const int64_t sequenceBefore = tracker->requestSequence();

  const auto without = build(req::fullConfig());
  ASSERT_TRUE(without);
  EXPECT_FALSE(without->body().contains("context"));

  // Once a session id exists, the body gains a context holding only that id.
  KavrelGlobalManager::sharedManager()->generateSessionId();
  const std::string session = KavrelGlobalManager::sharedManager()->sessionId();
  const auto with = build(req::fullConfig());
  ASSERT_TRUE(with);
  EXPECT_EQ(with->body()["context"], (json{{"session_id", session}}));
  EXPECT_FALSE(with->body().contains("slot_info"));
  EXPECT_EQ(tracker->requestSequence(), sequenceBefore);
}

TEST_F(KavrelConfigRequestFactoryTest, MakesRequestIdAndTimestampWhenNotGiven) {
  // The timestamp assertion relies on the environment clock not moving between this read and the
  // build.
  const int64_t now = env_.clock()->nowMs();
  foundation::Error error;
  // This overload takes no id or timestamp. The factory fills in the current time and a
  // 36-character id.
  const auto fresh = KavrelConfigRequestFactory::buildWithConfig(req::fullConfig(), "2.1.0", &error);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->headers().at("X-Timestamp"), std::to_string(now));
  EXPECT_EQ(fresh->headers().at("X-Request-Id").size(), 36u);

  const auto blank =
      KavrelConfigRequestFactory::buildWithConfig(req::fullConfig(), "2.1.0", " \n", -5, &error);
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->body()["meta"]["request_timestamp"], now);
  const std::string id = blank->body()["meta"]["request_id"];
  EXPECT_EQ(id.size(), 36u);
  // Each generated id differs from the previous one.
  EXPECT_NE(id, fresh->headers().at("X-Request-Id"));

  const auto trimmed = build(req::fullConfig(), "  REQ-9 ");
  EXPECT_EQ(trimmed->headers().at("X-Request-Id"), "REQ-9");
}

TEST_F(KavrelConfigRequestFactoryTest, CanonicalQueryRules) {
  struct Case {
    const char* name;
    std::string body;
    std::string canonical;
  };
  // Traces: 2.0 becomes 2, -0.0 becomes 0, 1e21 becomes 1e+21 and 1e-7 becomes 1e-07. Keys sort by
  // byte, so "B"(0x42) < "aB" < "a_b" ('B' < '_' < 'b') < "b". Empty values are skipped only at
  // the top level. Any input that is not a valid JSON object gives empty text.
  const Case cases[] = {
      {"numbers in canonical form at every level", R"({"a":2.0,"b":{"d":2.625,"c":3.0,"e":-0.0},"n":1e21})",
       R"(a=2&b={"c":3,"d":2.625,"e":0}&n=1e+21)"},
      {"a fraction that is not integral stays shortest", R"({"x":0.1,"y":[1.5,1e-7]})",
       R"(x=0.1&y=[1.5,1e-07])"},
      {"empty string, null and {} are skipped at the top; [] is kept",
       R"({"a":"","b":null,"c":{},"d":[],"e":"x"})", "d=[]&e=x"},
      {"nested empty values are kept", R"({"a":{"b":"","c":null,"d":{}}})", R"(a={"b":"","c":null,"d":{}})"},
      {"top-level strings are bare and unescaped; nested ones quoted, solidus and controls escaped",
       "{\"s\":\"a/b \\\"q\\\" \\n\",\"o\":{\"t\":\"a/b\\n\\u001f\xc3\xa9\"}}",
       "o={\"t\":\"a\\/b\\n\\u001f\xc3\xa9\"}&s=a/b \"q\" \n"},
      {"booleans are 1 and 0 at the top, true and false inside", R"({"f":false,"o":[true],"t":true})",
       "f=0&o=[true]&t=1"},
      {"keys sort by their bytes, upper case first", R"({"b":1,"B":2,"a_b":3,"aB":4})", "B=2&aB=4&a_b=3&b=1"},
      {"an empty object gives nothing", "{}", ""},
      {"an array at the top gives nothing", "[1,2]", ""},
      {"text that is not JSON gives nothing", "{\"a\":", ""},
      {"invalid UTF-8 gives nothing", "{\"a\":\"\xff\"}", ""},
      {"empty text gives nothing", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KavrelConfigRequestFactory::buildCanonicalQueryStringFromJSONBodyForTesting(c.body),
              c.canonical)
        << c.name;
  }
}

TEST_F(KavrelConfigRequestFactoryTest, SignatureNeedsBodySecretTimestampAndCanonicalText) {
  // printf '%s' 'app11700000000000a=1' | openssl dgst -sha256 -hmac 'key'
  const std::string expected = "d5af4b984a1d47ac8f1db7c1d5f3881324b67c2fc6b7e052a3cc120d56f84c1e";
  // The signed message is the app id, then the timestamp, then the canonical text: "app1" +
  // "1700000000000" + "a=1".
  const std::string sign = KavrelConfigRequestFactory::buildSignatureWithJSONBodyForTesting(
      R"({"a":1})", "app1", "key", "1700000000000");
  EXPECT_EQ(sign.size(), 64u);
  EXPECT_EQ(sign, expected);
  // An empty body, an empty key or an empty timestamp each give an empty signature.
  EXPECT_EQ(KavrelConfigRequestFactory::buildSignatureWithJSONBodyForTesting("", "app1", "key", "1"), "");
  EXPECT_EQ(KavrelConfigRequestFactory::buildSignatureWithJSONBodyForTesting(R"({"a":1})", "app1", "", "1"),
            "");
  EXPECT_EQ(KavrelConfigRequestFactory::buildSignatureWithJSONBodyForTesting(R"({"a":1})", "app1", "key", ""),
            "");
  // A body whose canonical text is empty (a top-level "" is skipped) is not signed either.
  EXPECT_EQ(
      KavrelConfigRequestFactory::buildSignatureWithJSONBodyForTesting(R"({"a":""})", "app1", "key", "1"),
      "");
}

TEST_F(KavrelConfigRequestFactoryTest, DataValueNormalisesItsBody) {
  // A non-object body is replaced by an empty object. copy() returns the same instance.
  const auto data = KavrelConfigRequestData::create(json::array(), "", {}, {});
  EXPECT_TRUE(data->body().is_object());
  EXPECT_TRUE(data->body().empty());
  EXPECT_EQ(data->copy(), data);
}

}  // namespace

/*
 * Tests pin down the codec that turns serialized AdRequest protobuf bytes into the JSON body of
 * the config request. Each test builds an AdRequest. bytesOf serializes it, and jsonOf passes
 * those bytes to encodeRequestJSONStringFromAdRequestData and returns the text for an exact string
 * comparison. The cases fix the error codes for empty and unparsable input, alphabetical key order
 * in every object, and which absent or empty fields are left out. They also fix the text forms of
 * floats, including non-finite ones, and string escaping.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Sources/Core/RemoteConfig/KavrelConfigRequestJsonCodec.h"
#include "Sources/Proto/ad_request.pb.h"
#include "Support/Platform/TestEnvironment.h"
#include "Support/ProtoTestSupport.h"

namespace {

namespace adrequest = kavrel::ad::request::v1_1;
namespace foundation = kavrel::platform::foundation;

// Copies the serialized string into the byte vector the codec takes; a failed serialization marks
// the test failed but still returns whatever bytes were written.
std::vector<uint8_t> bytesOf(const adrequest::AdRequest& request) {
  std::string out;
  EXPECT_TRUE(request.SerializeToString(&out));
  return {out.begin(), out.end()};
}

std::string jsonOf(const adrequest::AdRequest& request) {
  foundation::Error error;
  // On failure the error description goes into the test message and "<failed>" is returned, so the
  // caller's EXPECT_EQ reports a readable mismatch instead of reading an empty optional.
  auto text =
      KavrelConfigRequestJsonCodec::encodeRequestJSONStringFromAdRequestData(bytesOf(request), &error);
  EXPECT_TRUE(text.has_value()) << error.description;
  return text.value_or("<failed>");
}

class KavrelConfigRequestJsonCodecTest : public ::testing::Test {
 protected:
  kavrel::test::TestEnvironment env_;
};

TEST_F(KavrelConfigRequestJsonCodecTest, RefusesEmptyAndUnparsableInput) {
  // Held for the whole test, so it is in scope during each of the failing parses below.
  kavrel::test::proto::ProtobufLogCapture log;
  foundation::Error error;
  EXPECT_FALSE(KavrelConfigRequestJsonCodec::encodeRequestJSONDataFromAdRequestData({}, &error));
  // Empty input is code 1; comparing the whole Error checks domain, code, description and the
  // NSLocalizedDescription entry together.
  EXPECT_EQ(error, (foundation::Error{"com.kavrel.sdk.config_request_json",
                                      1,
                                      "AdRequest protobuf data is empty",
                                      {{"NSLocalizedDescription", "AdRequest protobuf data is empty"}}}));

  // A length-delimited field 2 claiming more bytes than there are.
  const std::vector<uint8_t> truncated = {0x12, 0x05, 0x0a};
  // The string entry point reports the same errors as the data one; a parse failure is code 2,
  // distinct from the empty case.
  EXPECT_FALSE(KavrelConfigRequestJsonCodec::encodeRequestJSONStringFromAdRequestData(truncated, &error));
  EXPECT_EQ(error.code, 2);
  EXPECT_EQ(error.description, "Failed to parse config AdRequest protobuf");

  // Invalid UTF-8 in a string field is a parse failure, not text smuggled into the body.
  const std::vector<uint8_t> badUtf8 = {0x0a, 0x02, 0xc3, 0x28};
  EXPECT_FALSE(KavrelConfigRequestJsonCodec::encodeRequestJSONStringFromAdRequestData(badUtf8, &error));
  // Same code 2 as the truncated input, so bad text inside a field is not told apart from bad
  // framing.
  EXPECT_EQ(error.code, 2);

  // No out-parameter is fine.
  EXPECT_FALSE(KavrelConfigRequestJsonCodec::encodeRequestJSONDataFromAdRequestData({}, nullptr));
}

// The full request with every field the factories write, plus the fields that are never written.
TEST_F(KavrelConfigRequestJsonCodecTest, WritesAFullRequestWithSortedKeysAndFixedForms) {
  adrequest::AdRequest r;
  r.set_sdk_version("1.2.3");
  r.mutable_meta()->set_request_id("REQ-1");
  // The 64-bit millisecond value must come out as an exact integer in the JSON, not a rounded
  // double.
  r.mutable_meta()->set_request_timestamp(1700000000123);
  auto* c = r.mutable_context();
  c->set_session_id("S-1");
  c->set_ad_request_seq(2);
  c->set_last_ad_request_time(1700000000000);
  // Zero is still written for this field, so its presence in the output does not depend on a
  // nonzero value.
  c->set_last_ad_show_time(0);
  auto* a = r.mutable_app_info();
  a->set_app_id("app/1");
  a->set_app_name("Demo");
  a->set_app_version("2.0");
  a->set_package_name("com.example.demo");
  a->set_app_category("news");
  auto* d = r.mutable_device_info();
  d->set_os("ios");
  d->set_os_version("17.2");
  d->set_device_model("iPhone15,2");
  d->set_device_brand("Apple");
  d->set_screen_width(1170);
  d->set_screen_height(2532);
  d->set_screen_density(3.0f);
  d->set_ua("ios");
  d->set_idfa_authorized(0);
  d->set_idfv("V");
  auto* caid = d->add_caids();
  caid->set_caid("C");
  // An empty version inside a caids entry is still written as "", unlike the empty top-level
  // strings dropped in the next test.
  caid->set_version("");
  d->set_caid_version(1);
  d->set_channel_id("ch");
  d->set_device_fingerprint("ff");
  // Set but never written: no installed_apps key appears in the expected device_info.
  d->set_installed_apps("never");
  r.mutable_network_info()->set_network_type(1);
  // ip is not written; network_info in the output carries only network_type.
  r.mutable_network_info()->set_ip("10.0.0.1");
  auto* s = r.mutable_slot_info();
  s->set_slot_id("slot");
  // Enums are written as their numbers: AD_TYPE_BANNER appears as 2.
  s->set_ad_type(adrequest::AD_TYPE_BANNER);
  s->set_width(640);
  s->set_height(260);
  s->set_ad_count(1);
  s->set_banner_size_type(3);
  // The zero enum value is still written, as "load_type":0.
  s->set_load_type(adrequest::AD_LOAD_TYPE_UNKNOWN);
  // Neither number_13 nor currency appears in slot_info's output.
  s->set_number_13(13);
  s->set_currency("CNY");
  auto* u = r.mutable_user_info();
  u->set_user_age(30);
  u->set_user_gender("male");
  u->set_is_paid_user(1);
  u->add_user_interest_tags("b");
  u->add_user_interest_tags("");
  // Array order is kept as added and the empty tag stays; only object keys are sorted.
  u->add_user_interest_tags("a");
  u->set_uuid("U");
  auto* p = r.mutable_privacy_info();
  p->set_gdpr_consent("granted");
  p->set_ccpa_opt_out(0);
  p->set_att_status("authorized");
  // flag_10 has no key in the expected output.
  r.set_flag_10(true);

  // Keys are sorted at every level (app_info before context, caid_version before caids), there is
  // no whitespace, and screen_density 3.0f prints as 3.0.
  EXPECT_EQ(jsonOf(r),
            R"({"app_info":{"app_category":"news","app_id":"app/1","app_name":"Demo","app_version":"2.0",)"
            R"("package_name":"com.example.demo"},)"
            R"("context":{"ad_request_seq":2,"last_ad_request_time":1700000000000,"last_ad_show_time":0,)"
            R"("session_id":"S-1"},)"
            R"("device_info":{"caid_version":1,"caids":[{"caid":"C","version":""}],"channel_id":"ch",)"
            R"("device_brand":"Apple","device_fingerprint":"ff","device_model":"iPhone15,2",)"
            R"("idfa_authorized":0,"idfv":"V","os":"ios","os_version":"17.2","screen_density":3.0,)"
            R"("screen_height":2532,"screen_width":1170,"ua":"ios"},)"
            R"("meta":{"request_id":"REQ-1","request_timestamp":1700000000123},)"
            R"("network_info":{"network_type":1},)"
            R"("privacy_info":{"att_status":"authorized","ccpa_opt_out":0,"gdpr_consent":"granted"},)"
            R"("sdk_version":"1.2.3",)"
            R"("slot_info":{"ad_count":1,"ad_type":2,"banner_size_type":3,"height":260,"load_type":0,)"
            R"("slot_id":"slot","width":640},)"
            R"("user_info":{"is_paid_user":1,"user_age":30,"user_gender":"male",)"
            R"("user_interest_tags":["b","","a"],"uuid":"U"}})");
}

// Each case fills a fresh request and names the rule it checks, so a failure message says which
// rule broke.
TEST_F(KavrelConfigRequestJsonCodecTest, PresenceAndEmptinessRules) {
  struct Case {
    const char* name;
    std::function<void(adrequest::AdRequest&)> fill;
    const char* expected;
  };
  const Case cases[] = {
      {"empty sdk_version and app_id write nothing; zero plain numbers are written",
       [](adrequest::AdRequest& r) {
         // An empty sdk_version is left out, and an app_info holding only an empty app_id drops
         // out as a whole.
         r.set_sdk_version("");
         // A present but empty meta still writes request_timestamp 0 but no request_id; bare
         // device_info, network_info and slot_info likewise write their zero numbers.
         r.mutable_meta();
         r.mutable_app_info()->set_app_id("");
         r.mutable_device_info();
         r.mutable_network_info();
         r.mutable_slot_info();
       },
       R"({"device_info":{"screen_density":0.0,"screen_height":0,"screen_width":0},)"
       R"("meta":{"request_timestamp":0},"network_info":{"network_type":0},"slot_info":{"ad_type":0}})"},
      {"a context holding only a session id",
       [](adrequest::AdRequest& r) { r.mutable_context()->set_session_id("S"); },
       R"({"context":{"session_id":"S"}})"},
      {"a context with an empty session id and nothing else is left out; so are empty user and privacy",
       [](adrequest::AdRequest& r) {
         // A context whose only field is an empty session id is omitted entirely rather than
         // written as {}.
         r.mutable_context()->set_session_id("");
         // An empty gender alone keeps user_info out, and a present but empty privacy_info is
         // dropped too, so the whole body is {}.
         r.mutable_user_info()->set_user_gender("");
         r.mutable_privacy_info();
       },
       "{}"},
      {"optional app_name present but empty is left out; app_version empty too",
       [](adrequest::AdRequest& r) {
         // app_name is dropped even though it was explicitly set, because it is empty; only
         // package_name survives.
         r.mutable_app_info()->set_app_name("");
         r.mutable_app_info()->set_package_name("p");
       },
       R"({"app_info":{"package_name":"p"}})"},
  };
  for (const auto& c : cases) {
    adrequest::AdRequest r;
    c.fill(r);
    // The case name is streamed into the failure message.
    EXPECT_EQ(jsonOf(r), c.expected) << c.name;
  }
}

TEST_F(KavrelConfigRequestJsonCodecTest, FloatForms) {
  struct Case {
    float value;
    const char* text;
  };
  // The table fixes forms that differ by value. Whole numbers such as 3.0f and 1.0e10f gain a
  // trailing .0, and 0.1f prints as 0.1 rather than its full binary expansion. 1234567.5f rounds
  // to seven digits as 1234568 with no .0, and 1.0e-7f takes exponent form 1e-07.
  const Case cases[] = {
      {3.0f, "3.0"},           {2.625f, "2.625"},       {0.1f, "0.1"},
      {0.0f, "0.0"},           {-2.5f, "-2.5"},         {1.0e-7f, "1e-07"},
      {123456.7f, "123456.7"}, {1234567.5f, "1234568"}, {1.0e10f, "10000000000.0"},
  };
  for (const auto& c : cases) {
    adrequest::AdRequest r;
    // Only screen_density is set; height and width still appear as 0 because device_info is
    // present.
    r.mutable_device_info()->set_screen_density(c.value);
    EXPECT_EQ(jsonOf(r), std::string(R"({"device_info":{"screen_density":)") + c.text +
                             R"(,"screen_height":0,"screen_width":0}})")
        << c.value;
  }
  // lat and lon are written only when present, in the same form.
  adrequest::AdRequest r;
  // Setting network_type makes network_info present, so the body holds more than device_info; the
  // checks below only search substrings.
  r.mutable_network_info()->set_network_type(0);
  r.mutable_device_info()->set_lat(39.9f);
  // The trailing comma shows that more keys follow lat, since the screen_* keys sort after it.
  EXPECT_NE(jsonOf(r).find(R"("lat":39.9,)"), std::string::npos) << jsonOf(r);
  EXPECT_EQ(jsonOf(r).find("lon"), std::string::npos);
}

TEST_F(KavrelConfigRequestJsonCodecTest, NonFiniteFloatsStayJson) {
  adrequest::AdRequest r;
  // NaN and infinity are both written as 0.0, since JSON has no literal for them; lat keeps its
  // key.
  r.mutable_device_info()->set_screen_density(std::numeric_limits<float>::quiet_NaN());
  r.mutable_device_info()->set_lat(std::numeric_limits<float>::infinity());
  EXPECT_EQ(jsonOf(r),
            R"({"device_info":{"lat":0.0,"screen_density":0.0,"screen_height":0,"screen_width":0}})");
}

TEST_F(KavrelConfigRequestJsonCodecTest, EscapesStringsAndKeepsSlashesAndNonAscii) {
  adrequest::AdRequest r;
  r.set_sdk_version(std::string("q\"b\\t\tc") + '\x01' + "\x1f\b\f\n\r/é😀");
  EXPECT_EQ(jsonOf(r), R"({"sdk_version":"q\"b\\t\tc\u0001\u001f\b\f\n\r/é😀"})");
}

}  // namespace

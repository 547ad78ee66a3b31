/*
 * Pins the wire format of the request and response protobuf messages in three ways. It encodes
 * chosen messages and compares them with fixed hex. It parses fixed bytes and checks that
 * re-serialising gives exactly the same bytes, which proves that unknown fields and unlisted enum
 * values survive a round trip. It also checks that invalid UTF-8 in any string field makes parsing
 * fail, while serialising writes the bytes and logs an error. The fixture's ProtobufLogCapture
 * collects the protobuf runtime's log output, so tests can also check whether an error was logged.
 * All byte comparisons go through hexFromBytes, so a mismatch prints readable hex rather than raw
 * bytes.
 */
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Sources/Proto/ad_request.pb.h"
#include "Sources/Proto/ad_response.pb.h"
#include "Support/Platform/TestEnvironment.h"
#include "Support/ProtoTestSupport.h"

namespace {

namespace adrequest = kavrel::ad::request::v1_1;
namespace adresponse = kavrel::ad::response::v1_1;
using kavrel::test::proto::bytesFromHex;
using kavrel::test::proto::hexFromBytes;
using kavrel::test::proto::ProtobufLogCapture;

class WireSchemaTest : public ::testing::Test {
 protected:
  kavrel::test::TestEnvironment env_;
  // Collects only the log messages written during the current test; the checks at the end of the
  // encode, refuse and invalid-serialise tests depend on it starting empty.
  ProtobufLogCapture log_;
};

// --- what the encoder writes ---------------------------------------------------------------------

struct EncodeCase {
  const char* name;
  std::function<std::string()> encode;
  // Spaced hex. It is normalised through bytesFromHex and then hexFromBytes before comparison, so
  // the spacing in the literal must only parse, not match.
  const char* expectedHex;
};

// The failed serialisation is reported with EXPECT rather than ASSERT, so the test goes on and
// still compares whatever bytes were produced.
template <typename Message>
std::string serialized(const Message& message) {
  std::string out;
  EXPECT_TRUE(message.SerializeToString(&out));
  return out;
}

// Follows the protobuf presence rules. A plain (implicit-presence) scalar or string at its default
// is omitted. A field declared optional is written once it has been set, even to zero or an empty
// string. Calling mutable_ on a sub-message makes it present, so it is written as a zero-length
// record even when it has no fields.
TEST_F(WireSchemaTest, EncodesRepresentativeFieldsToPinnedBytes) {
  const EncodeCase cases[] = {
      {"request: every sub-message created but empty is still a zero-length record",
       [] {
         adrequest::AdRequest r;
         // Each mutable_ call creates an empty sub-message that counts as present; nothing is set
         // inside any of them.
         r.mutable_meta();
         r.mutable_context();
         r.mutable_app_info();
         r.mutable_device_info();
         r.mutable_network_info();
         r.mutable_slot_info();
         r.mutable_user_info();
         r.mutable_privacy_info();
         return serialized(r);
       },
       "12 00 1a 00 22 00 2a 00 32 00 3a 00 42 00 4a 00"},
      {"request: empty plain sdk_version and zero plain request_timestamp are absent",
       [] {
         adrequest::AdRequest r;
         r.set_sdk_version("");
         // The meta record stays in the output because mutable_meta() created it, even though its
         // only set field holds the default.
         r.mutable_meta()->set_request_timestamp(0);
         return serialized(r);
       },
       "12 00"},
      {"request: plain enum at 0 is absent, optional enum at 0 is present",
       [] {
         adrequest::SlotInfo s;
         s.set_ad_type(adrequest::AD_TYPE_UNSPECIFIED);
         // Setting a plain enum to its zero value is the same as leaving it unset, but the
         // optional load_type keeps its presence bit.
         s.set_load_type(adrequest::AD_LOAD_TYPE_UNKNOWN);
         return serialized(s);
       },
       "60 00"},
      {"request: optional zeros and empty strings are present",
       [] {
         adrequest::AdRequest r;
         r.set_flag_10(false);
         r.mutable_context()->set_session_id("");
         r.mutable_context()->set_ad_request_seq(0);
         return serialized(r);
       },
       "1a 04 0a 00 10 00 50 00"},
      {"request: fields from 16 up use two-byte tags (lat is a 32-bit float)",
       [] {
         adrequest::DeviceInfo d;
         // A float field is written as a fixed four bytes after its tag, not as a varint.
         d.set_lat(1.5f);
         d.set_idfa_authorized(0);
         return serialized(d);
       },
       "a5 01 00 00 c0 3f a8 02 00"},
      {"request: plain scalars, repeated message and repeated string",
       [] {
         adrequest::AdRequest r;
         r.set_sdk_version("1.0");
         r.mutable_meta()->set_request_id("id");
         // 300 is above 127, so as a varint it needs two bytes.
         r.mutable_meta()->set_request_timestamp(300);
         auto* caid = r.mutable_device_info()->add_caids();
         caid->set_caid("c");
         r.mutable_user_info()->add_user_interest_tags("a");
         // Each element of a repeated string gets its own record, so the empty tag is still
         // written, unlike an empty plain string.
         r.mutable_user_info()->add_user_interest_tags("");
         return serialized(r);
       },
       "0a 03 31 2e 30 12 07 0a 02 69 64 10 ac 02 2a 05 5a 03 0a 01 63 42 05 52 01 61 52 00"},
      {"response: code 0 and empty strings encode to nothing",
       [] {
         adresponse::AdResponse r;
         r.set_code(0);
         r.set_message("");
         return serialized(r);
       },
       ""},
      {"response: a negative code is a ten-byte varint; an empty ad inside data is kept",
       [] {
         adresponse::AdResponse r;
         // An int32 that is negative is sign-extended to 64 bits before varint encoding, which is
         // why the case name gives ten bytes.
         r.set_code(-1);
         // Creating ad through data makes both data and ad present, so both records appear even
         // though ad has no fields.
         r.mutable_data()->mutable_ad();
         return serialized(r);
       },
       "08 ff ff ff ff ff ff ff ff ff 01 22 02 0a 00"},
      {"response: ad config with an explicit zero and two-byte tags",
       [] {
         adresponse::AdConfig c;
         c.set_skip_delay_ms(0);
         c.set_viewability_min_ratio(0.5f);
         c.set_close_on_click(true);
         return serialized(c);
       },
       "50 00 ad 01 00 00 00 3f c0 01 01"},
      {"response: ecpm 0 is present, plain expire_time 0 is not",
       [] {
         adresponse::AdBaseInfo b;
         b.set_expire_time(0);
         b.set_ecpm(0);
         return serialized(b);
       },
       "38 00"},
      {"response: a map entry is a record of key (1) and value (2)",
       [] {
         adresponse::AdTracking t;
         (*t.mutable_macros())["__TS__"] = "1";
         return serialized(t);
       },
       "1a 0b 0a 06 5f 5f 54 53 5f 5f 12 01 31"},
  };
  for (const auto& c : cases) {
    // Tags every failure in the loop with the case's name.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hexFromBytes(c.encode()), hexFromBytes(bytesFromHex(c.expectedHex)));
  }
  // None of these valid encodings may make the runtime log an error.
  EXPECT_TRUE(log_.messages().empty());
}

// The entries are inserted in the order b, a, c, and the expected bytes hold them sorted by key.
// Without deterministic mode the order of map entries is not specified, so it could not be pinned.
TEST_F(WireSchemaTest, DeterministicSerialisationSortsMapEntriesByKey) {
  adresponse::AdTracking t;
  auto& macros = *t.mutable_macros();
  macros["b"] = "2";
  macros["a"] = "1";
  macros["c"] = "";
  std::string out;
  {
    google::protobuf::io::StringOutputStream stream(&out);
    google::protobuf::io::CodedOutputStream coded(&stream);
    coded.SetSerializationDeterministic(true);
    ASSERT_TRUE(t.SerializeToCodedStream(&coded));
  }
  EXPECT_EQ(hexFromBytes(out), "1a 06 0a 01 61 12 01 31 1a 06 0a 01 62 12 01 32 1a 05 0a 01 63 12 00");
}

// --- what the parser keeps -----------------------------------------------------------------------

struct RoundTripCase {
  const char* name;
  // Parses the bytes into the right message, checks what it read, and returns the re-serialised bytes.
  std::function<std::string(const std::string&)> parseCheckAndReserialise;
  const char* wireHex;
};

// Each case gets the same bytes back, so nothing was dropped and nothing was reordered. Unknown
// fields are kept, and a value missing from an enum is kept as its number.
TEST_F(WireSchemaTest, ParsingKeepsUnknownFieldsAndUnlistedEnumValues) {
  const RoundTripCase cases[] = {
      {"request: SlotInfo field 7 is unknown and written again after the known ones",
       [](const std::string& bytes) {
         adrequest::SlotInfo s;
         EXPECT_TRUE(s.ParseFromString(bytes));
         EXPECT_EQ(s.slot_id(), "x");
         return serialized(s);
       },
       "0a 01 78 38 05"},
      {"request: an ad_type outside the enum is stored as its number",
       [](const std::string& bytes) {
         adrequest::SlotInfo s;
         EXPECT_TRUE(s.ParseFromString(bytes));
         // Enums in this schema are open, so the unlisted value 9 is stored rather than dropped,
         // and AdType_IsValid reports that it is not a declared value.
         EXPECT_EQ(static_cast<int>(s.ad_type()), 9);
         EXPECT_FALSE(adrequest::AdType_IsValid(s.ad_type()));
         return serialized(s);
       },
       "10 09"},
      {"request: optional presence survives a round trip",
       [](const std::string& bytes) {
         adrequest::SlotInfo s;
         EXPECT_TRUE(s.ParseFromString(bytes));
         // Presence is read off the wire. The optional load_type at zero is present, and width,
         // which never appeared, is not.
         EXPECT_TRUE(s.has_load_type());
         EXPECT_FALSE(s.has_width());
         return serialized(s);
       },
       "60 00"},
      {"response: AdBaseInfo ad_type 9 is kept",
       [](const std::string& bytes) {
         adresponse::AdBaseInfo b;
         EXPECT_TRUE(b.ParseFromString(bytes));
         EXPECT_EQ(static_cast<int>(b.ad_type()), 9);
         EXPECT_TRUE(b.has_ecpm());
         EXPECT_EQ(b.ecpm(), 0);
         EXPECT_FALSE(b.has_priority());
         return serialized(b);
       },
       "20 09 38 00"},
      {"response: ClickInfo field 10 and a nested AdConfig field 22 are kept",
       [](const std::string& bytes) {
         // The unknown fields here sit two and three levels deep, and they are still written back
         // in place.
         adresponse::AdResponse r;
         EXPECT_TRUE(r.ParseFromString(bytes));
         const auto& ad = r.data().ad();
         EXPECT_EQ(ad.click_info().click_url(), "u");
         EXPECT_TRUE(ad.ad_config().has_skip_delay_ms());
         return serialized(r);
       },
       // data { ad { ad_config { skip_delay_ms: 0, #22: "z" }, click_info { click_url: "u", #10: 1 } } }
       "22 11 0a 0f 1a 06 50 00 b2 01 01 7a 42 05 12 01 75 50 01"},
      {"response: an empty body is a response with nothing in it",
       [](const std::string& bytes) {
         adresponse::AdResponse r;
         // Zero bytes form a valid message with every field at its default.
         EXPECT_TRUE(r.ParseFromString(bytes));
         EXPECT_EQ(r.code(), 0);
         EXPECT_FALSE(r.has_data());
         EXPECT_EQ(r.message(), "");
         return serialized(r);
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string wire = bytesFromHex(c.wireHex);
    EXPECT_EQ(hexFromBytes(c.parseCheckAndReserialise(wire)), hexFromBytes(wire));
  }
}

// --- what the parser refuses ---------------------------------------------------------------------

struct RefusedCase {
  const char* name;
  // Chooses whether the bytes are parsed as an AdRequest or as an AdResponse.
  bool isRequest;
  const char* wireHex;
  // The same bytes with the bad text replaced by valid text of the same length, so a miscounted
  // length cannot pass as a refusal.
  const char* controlHex;
};

// Discards the parsed message and keeps only whether the parse succeeded.
template <typename Message>
bool parses(const std::string& bytes) {
  Message m;
  return m.ParseFromString(bytes);
}

// Any one bad string fails the whole parse, whether it sits in a nested message, a repeated
// string, or a map's key or value. Each control is parsed first, so a refusal can only come from
// the text itself.
TEST_F(WireSchemaTest, ParsingRefusesInvalidUtf8AnywhereInTheMessage) {
  const RefusedCase cases[] = {
      {"request: DeviceInfo.idfa", true, "2a 03 4a 01 ff", "2a 03 4a 01 61"},
      {"request: a repeated interest tag", true, "42 03 52 01 c0", "42 03 52 01 61"},
      {"request: a truncated multi-byte character in sdk_version", true, "0a 02 e4 b8", "0a 02 61 62"},
      {"request: an overlong encoding in RequestMeta.request_id", true, "12 04 0a 02 c0 af",
       "12 04 0a 02 c2 af"},
      {"response: message", false, "12 01 ff", "12 01 61"},
      {"response: a macros key", false, "22 0b 0a 09 22 07 1a 05 0a 01 ff 12 00",
       "22 0b 0a 09 22 07 1a 05 0a 01 61 12 00"},
      {"response: a macros value", false, "22 0b 0a 09 22 07 1a 05 0a 00 12 01 fe",
       "22 0b 0a 09 22 07 1a 05 0a 00 12 01 61"},
      {"response: a TrackUrl's required macro", false, "22 0d 0a 0b 22 09 12 07 12 05 12 03 61 ff 62",
       "22 0d 0a 0b 22 09 12 07 12 05 12 03 61 61 62"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string wire = bytesFromHex(c.wireHex);
    const std::string control = bytesFromHex(c.controlHex);
    if (c.isRequest) {
      EXPECT_TRUE(parses<adrequest::AdRequest>(control));
      EXPECT_FALSE(parses<adrequest::AdRequest>(wire));
    } else {
      EXPECT_TRUE(parses<adresponse::AdResponse>(control));
      EXPECT_FALSE(parses<adresponse::AdResponse>(wire));
    }
  }
  // At least one refusal must be logged by the runtime.
  EXPECT_FALSE(log_.messages().empty());
}

TEST_F(WireSchemaTest, ValidMultiByteTextParses) {
  adrequest::AdRequest r;
  // Multi-byte characters of two, three and four bytes each come back unchanged.
  r.set_sdk_version("版本 ✓ 🙂");
  adrequest::AdRequest back;
  ASSERT_TRUE(back.ParseFromString(serialized(r)));
  EXPECT_EQ(back.sdk_version(), "版本 ✓ 🙂");
}

// The runtime writes an invalid string unchanged and names the field in its error log; the library
// never relies on this (it cleans strings before setting them), but the names are the wire contract.
TEST_F(WireSchemaTest, SerialisingInvalidUtf8NamesTheFieldAndWritesTheBytes) {
  adrequest::DeviceInfo d;
  d.set_idfa("\xff");
  EXPECT_EQ(hexFromBytes(serialized(d)), "4a 01 ff");
  ASSERT_EQ(log_.messages().size(), 1u);
  EXPECT_NE(log_.messages()[0].find("kavrel.ad.request.v1_1.DeviceInfo.idfa"), std::string::npos)
      << log_.messages()[0];
}

TEST_F(WireSchemaTest, MessagesAreLiteClassesUnderTheWirePackages) {
  // These are checked at compile time, so a schema built without the lite runtime fails to build.
  static_assert(std::is_base_of_v<google::protobuf::MessageLite, adrequest::AdRequest>);
  static_assert(std::is_base_of_v<google::protobuf::MessageLite, adresponse::AdResponse>);
  // The type name carries the full package path, including its version segment.
  EXPECT_EQ(adrequest::AdRequest().GetTypeName(), "kavrel.ad.request.v1_1.AdRequest");
  EXPECT_EQ(adrequest::PrivacyInfo().GetTypeName(), "kavrel.ad.request.v1_1.PrivacyInfo");
  EXPECT_EQ(adresponse::AdResponse().GetTypeName(), "kavrel.ad.response.v1_1.AdResponse");
  EXPECT_EQ(adresponse::SkAdNetworkInfo().GetTypeName(), "kavrel.ad.response.v1_1.SkAdNetworkInfo");
  // Both packages number their ad formats alike, so a request's slot type reads back as the same ad type.
  EXPECT_EQ(static_cast<int>(adrequest::AD_TYPE_REWARD_VIDEO),
            static_cast<int>(adresponse::AD_TYPE_REWARD_VIDEO));
  // These enum numbers are fixed here, so renumbering them in the schema makes the test fail.
  EXPECT_EQ(static_cast<int>(adresponse::DISLIKE), 16);
  EXPECT_EQ(static_cast<int>(adresponse::AUTO_INTERACTION_STAGE_SPLASH_COUNTDOWN), 4);
}

}  // namespace

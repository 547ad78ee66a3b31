/*
 * Tests the building of ad load requests: the protobuf body, the header map, and the HMAC-SHA256
 * signature over the app id, the timestamp and the body. Each test starts from a fixed
 * environment, fixed bundle values and a fixed device collector, so that bodies are byte-for-byte
 * reproducible. The shared request-context tracker carries a sequence number, the last request
 * time and the last show time from one successful build into the next. Later tests check slot data
 * per format, defaults for ids and times, user and privacy mapping, the sources of bundle values,
 * invalid UTF-8, reuse of a thread's message, and nested builds.
 */
#include <KavrelAdSDK/KavrelAdSlot.h>
#include <KavrelAdSDK/KavrelBannerAdSlot.h>
#include <KavrelAdSDK/KavrelInterstitialAdSlot.h>
#include <KavrelAdSDK/KavrelNativeSelfRenderAdSlot.h>
#include <KavrelAdSDK/KavrelNativeTemplateAdSlot.h>
#include <KavrelAdSDK/KavrelRewardVideoAdSlot.h>
#include <KavrelAdSDK/KavrelSplashAdSlot.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Foundation/Bundle.h"
#include "Sources/Core/Config/KavrelGlobalManager.h"
#include "Sources/Loading/KavrelAdLoadRequestFactory.h"
#include "Sources/Loading/KavrelAdRequestContext.h"
#include "Sources/Proto/ad_request.pb.h"
#include "Support/Platform/TestEnvironment.h"
#include "Support/ProtoTestSupport.h"
#include "Support/RequestTestSupport.h"

namespace {

namespace adrequest = kavrel::ad::request::v1_1;
namespace foundation = kavrel::platform::foundation;
namespace req = kavrel::test::requests;
using kavrel::test::proto::hexFromBytes;

// Banner slot "slot-1". Size type 3 is the one the golden vector encodes; size 7 is checked as a
// fallback in SlotInformationByFormat.
std::shared_ptr<const KavrelAdSlot> bannerSlot(int64_t sizeType = 3) {
  return KavrelBannerAdSlot::builder()->withSlotId("slot-1")->withSizeType(sizeType)->build();
}

// Decodes the body back into a message. A failed parse is only recorded, so the test carries on
// and the field expectations report the mismatch.
adrequest::AdRequest parsed(const std::shared_ptr<const KavrelAdLoadRequestData>& data) {
  adrequest::AdRequest request;
  EXPECT_TRUE(request.ParseFromArray(data->bodyData().data(), static_cast<int>(data->bodyData().size())));
  return request;
}

class KavrelAdLoadRequestFactoryTest : public ::testing::Test {
 protected:
  // Runs after env_ has been constructed, because members are built before the constructor body.
  // The density 2.625 is passed to the collector so that the body matches the golden text.
  KavrelAdLoadRequestFactoryTest() {
    req::installFixedEnvironment();
    const nlohmann::json bundle = req::fixedBundleInfo();
    KavrelAdLoadRequestFactory::setBundleInfoForTesting(&bundle);
    KavrelAdLoadRequestFactory::setDeviceInfoCollectorForTesting(req::fixedCollector(2.625));
  }

  // By default passes an empty id and time 0, which the factory replaces with a fresh id and the
  // clock time. On failure the factory's error description is printed.
  static std::shared_ptr<const KavrelAdLoadRequestData> build(
      const std::shared_ptr<const KavrelAdSlot>& slot,
      const std::shared_ptr<const KavrelSdkConfig>& config = req::fullConfig(),
      std::string_view requestId = "", int64_t timestampMs = 0) {
    foundation::Error error;
    auto data =
        KavrelAdLoadRequestFactory::buildWithSlot(slot, config, "2.1.0", requestId, timestampMs, &error);
    EXPECT_TRUE(data) << error.description;
    return data;
  }

  // Supplies the controllable clock and the data root that the tests read and advance.
  kavrel::test::TestEnvironment env_;
};

// The body was encoded independently of the library from this text (the "/" stays as it is; the density
// is the fraction 2.625):
//   sdk_version: "2.1.0"
//   meta { request_id: "REQ-0001" request_timestamp: 1700000000123 }
//   context { ad_request_seq: 1 }
//   app_info { app_id: "kavrel-app-1" app_name: "Kavrel/Demo" app_version: "2.0"
//              package_name: "com.example.demo" app_category: "news" }
//   device_info { os: "ios" os_version: "17.2" device_model: "iPhone15,2" device_brand: "Apple"
//     screen_width: 1170 screen_height: 2532 screen_density: 2.625 idfa: "A-1" idfv: "V-1"
//     caids { caid: "C-1" version: "20230330" } caid_version: 1 ua: "ios" channel_id: "appstore"
//     device_fingerprint: "8df5805d…b96a" idfa_authorized: 1 }
//   network_info { network_type: 1 }
//   slot_info { slot_id: "slot-1" ad_type: AD_TYPE_BANNER width: 640 height: 260 ad_count: 1
//               banner_size_type: 3 }
//   user_info { user_age: 30 user_gender: "female" is_paid_user: 1 user_id: "user/7" country: "CN"
//     city: "Hangzhou" user_interest_tags: "sports" user_interest_tags: "news" uuid: "U-1" }
//   privacy_info { gdpr_consent: "granted" ccpa_opt_out: 0 limit_ad_tracking: 0
//                  coppa_child_directed: 0 att_status: "authorized" }
// with
//   protoc --encode=kavrel.ad.request.v1_1.AdRequest -I. Sources/Proto/ad_request.proto < a.txtpb > a.bin
// and signed with
//   { printf '%s' 'kavrel-app-1'; printf '%s' '1700000000123'; cat a.bin; } |
//     openssl dgst -sha256 -hmac 's3cr3t-key'
TEST_F(KavrelAdLoadRequestFactoryTest, GoldenVectorOfAFirstBannerRequest) {
  // A fixed id and timestamp make both the body and X-Sign reproducible from the text and commands
  // above.
  const auto data = build(bannerSlot(), req::fullConfig(), "REQ-0001", 1700000000123);
  ASSERT_TRUE(data);
  // Comparing hex strings makes a failure print readable bytes instead of raw binary.
  EXPECT_EQ(
      hexFromBytes(data->bodyData()),
      hexFromBytes(kavrel::test::proto::bytesFromHex(
          "0a05322e312e3012110a085245512d3030303110fbd095ffbc311a02100122380a0c6b617672656c2d6170702d3112"
          "0b4b617672656c2f44656d6f1a03322e302210636f6d2e6578616d706c652e64656d6f2a046e6577732a9c010a0369"
          "6f73120431372e321a0a6950686f6e6531352c3222054170706c6528920930e4133d000028404a03412d315203562d"
          "315a0f0a03432d311208323032333033333060017203696f73da010861707073746f7265e201403864663538303564"
          "3839306465616338623539383136343936333665396235313430303437303361376362643666656330316131373738"
          "336465663462393661a80201320208013a140a06736c6f742d311002188005208402280158034235081e120666656d"
          "616c6518012a06757365722f373a02434e4a0848616e677a686f75520673706f72747352046e6577735a03552d314a"
          "1b0a076772616e7465641000180020002a0a617574686f72697a6564")));
  EXPECT_EQ(data->requestId(), "REQ-0001");
  EXPECT_EQ(data->timestampMs(), 1700000000123);
  // The whole map is compared, so an extra or missing header fails the test as well.
  EXPECT_EQ(data->headers(),
            (std::map<std::string, std::string>{
                {"X-Kavrel-Ad-Protocol", "protobuf"},
                {"X-Kavrel-Ad-Protocol-Version", "1.1"},
                {"Accept", "application/x-protobuf"},
                {"Content-Type", "application/x-protobuf"},
                {"X-App-Id", "kavrel-app-1"},
                {"X-SDK-Version", "2.1.0"},
                {"X-Api-Version", "1.0"},
                {"X-Platform", "ios"},
                {"X-Timestamp", "1700000000123"},
                {"X-Request-Id", "REQ-0001"},
                {"X-Sign", "f890387cfabf52c29abfab17b1df769e860fe26ece26cf5276896a9b140ee0ab"},
            }));
}

// The signature is the hex HMAC-SHA256 of the app id followed by the timestamp, then the body
// bytes. An empty body signs only the first two.
TEST_F(KavrelAdLoadRequestFactoryTest, SignatureCoversAppIdTimestampAndBody) {
  // printf '%s' 'app11700000000000' | openssl dgst -sha256 -hmac 'key'
  EXPECT_EQ(
      KavrelAdLoadRequestFactory::buildSignatureWithBodyDataForTesting({}, "app1", "key", "1700000000000"),
      "a863c06d08c97da12167853a674ec101160a3e8dd6000d44b4390279ee4d7e82");
  // printf 'app11700000000000\x01\x02\x03' | openssl dgst -sha256 -hmac 'key'
  std::vector<uint8_t> body = {1, 2, 3};
  EXPECT_EQ(
      KavrelAdLoadRequestFactory::buildSignatureWithBodyDataForTesting(body, "app1", "key", "1700000000000"),
      "59c5f19e3347333a5119845493f57b9a6960568eee52fafd2016069fbe734e39");
  // Changing a single body byte changes the signature, which shows that the body is covered.
  body[2] = 4;
  EXPECT_NE(
      KavrelAdLoadRequestFactory::buildSignatureWithBodyDataForTesting(body, "app1", "key", "1700000000000"),
      "59c5f19e3347333a5119845493f57b9a6960568eee52fafd2016069fbe734e39");
  // An empty app id, key or timestamp yields an empty signature instead of a digest.
  EXPECT_EQ(KavrelAdLoadRequestFactory::buildSignatureWithBodyDataForTesting(body, "", "key", "1"), "");
  EXPECT_EQ(KavrelAdLoadRequestFactory::buildSignatureWithBodyDataForTesting(body, "app1", "", "1"), "");
  EXPECT_EQ(KavrelAdLoadRequestFactory::buildSignatureWithBodyDataForTesting(body, "app1", "key", ""), "");
}

// In these cases the X-Sign header is left out entirely, while X-App-Id is still sent, even when
// it is empty.
TEST_F(KavrelAdLoadRequestFactoryTest, EmptyAppIdMissingSecretOrNoConfigurationSendUnsigned) {
  const auto emptyAppId = build(bannerSlot(), req::bareConfig("", "s3cr3t-key"));
  ASSERT_TRUE(emptyAppId);
  EXPECT_EQ(emptyAppId->headers().count("X-Sign"), 0u);
  EXPECT_EQ(emptyAppId->headers().at("X-App-Id"), "");

  const auto noSecret = build(bannerSlot(), req::bareConfig("kavrel-app-1", ""));
  ASSERT_TRUE(noSecret);
  EXPECT_EQ(noSecret->headers().count("X-Sign"), 0u);

  // With no configuration, the body still carries app info with an empty id, but it has no user or
  // privacy section.
  const auto noConfig = build(bannerSlot(), nullptr);
  ASSERT_TRUE(noConfig);
  EXPECT_EQ(noConfig->headers().count("X-Sign"), 0u);
  const auto request = parsed(noConfig);
  EXPECT_EQ(request.app_info().app_id(), "");
  EXPECT_FALSE(request.app_info().has_app_category());
  EXPECT_FALSE(request.device_info().has_channel_id());
  EXPECT_FALSE(request.has_user_info());
  EXPECT_FALSE(request.has_privacy_info());
  // Every other section is on the wire even when nothing was written into it.
  EXPECT_TRUE(request.has_meta() && request.has_context() && request.has_app_info() &&
              request.has_device_info() && request.has_network_info() && request.has_slot_info());
  EXPECT_FALSE(request.has_flag_10());
}

// The tracker is shared, so each successful build raises the sequence and leaves its own timestamp
// as the next build's last request time. A session id is reported only while the global manager
// holds one.
TEST_F(KavrelAdLoadRequestFactoryTest, SequenceAndContextAcrossRequestsShowsAndARetry) {
  const auto tracker = KavrelAdRequestContextTracker::sharedTracker();
  KavrelGlobalManager::sharedManager()->generateSessionId();
  const std::string session = KavrelGlobalManager::sharedManager()->sessionId();

  const auto first = parsed(build(bannerSlot(), req::fullConfig(), "", 1000));
  EXPECT_EQ(first.context().session_id(), session);
  EXPECT_EQ(first.context().ad_request_seq(), 1);
  EXPECT_FALSE(first.context().has_last_ad_request_time());
  EXPECT_FALSE(first.context().has_last_ad_show_time());

  // A show at 1500 between the two builds makes the second report last request 1000 and last show
  // 1500.
  tracker->recordAdShowAtTimestampMs(1500);
  const auto second = parsed(build(bannerSlot(), req::fullConfig(), "", 2000));
  EXPECT_EQ(second.context().ad_request_seq(), 2);
  EXPECT_EQ(second.context().last_ad_request_time(), 1000);
  EXPECT_EQ(second.context().last_ad_show_time(), 1500);

  // The retry keeps the first attempt's id but is a request of its own: new time, next number.
  env_.clock()->advance(250);
  const auto retryData = build(bannerSlot(), req::fullConfig(), second.meta().request_id());
  const auto retry = parsed(retryData);
  EXPECT_EQ(retry.meta().request_id(), second.meta().request_id());
  EXPECT_EQ(retryData->requestId(), second.meta().request_id());
  EXPECT_EQ(retry.meta().request_timestamp(), env_.clock()->nowMs());
  EXPECT_EQ(retry.context().ad_request_seq(), 3);
  EXPECT_EQ(retry.context().last_ad_request_time(), 2000);

  // A show recorded now is reported by the next request; after a destroy the session goes, the count stays.
  tracker->recordAdShow();
  // Clearing the manager drops the session id but not the tracker's count, so the fourth request
  // is numbered 4.
  KavrelGlobalManager::sharedManager()->clear();
  const auto fourth = parsed(build(bannerSlot(), req::fullConfig()));
  EXPECT_EQ(fourth.context().last_ad_show_time(), env_.clock()->nowMs());
  EXPECT_EQ(fourth.context().last_ad_request_time(), env_.clock()->nowMs());
  EXPECT_FALSE(fourth.context().has_session_id());
  EXPECT_EQ(fourth.context().ad_request_seq(), 4);
  EXPECT_EQ(tracker->requestSequence(), 4);
}

// A null slot fails with code 1 and a base slot type fails with code 2. Neither consumes a
// sequence number, and a null error pointer is accepted.
TEST_F(KavrelAdLoadRequestFactoryTest, RejectsMissingAndUnsupportedSlotsWithoutCounting) {
  const auto tracker = KavrelAdRequestContextTracker::sharedTracker();
  foundation::Error error;
  EXPECT_FALSE(KavrelAdLoadRequestFactory::buildWithSlot(nullptr, req::fullConfig(), "2.1.0", "", 0, &error));
  EXPECT_EQ(error, (foundation::Error{"com.kavrel.sdk.ad_load_request_factory",
                                      1,
                                      "Ad slot is required",
                                      {{"NSLocalizedDescription", "Ad slot is required"}}}));

  const auto plain = KavrelAdSlot::builder()->withSlotId("slot-1")->build();
  EXPECT_FALSE(KavrelAdLoadRequestFactory::buildWithSlot(plain, req::fullConfig(), "2.1.0", "", 0, &error));
  EXPECT_EQ(error.code, 2);
  EXPECT_EQ(error.description, "Unsupported ad slot type");
  EXPECT_FALSE(KavrelAdLoadRequestFactory::buildWithSlot(plain, nullptr, "2.1.0", "", 0, nullptr));
  EXPECT_EQ(tracker->requestSequence(), 0);
}

// Only the serialized SlotInfo of each request is compared, so the cases differ solely in how the
// slot's format, sizes, count and load type are mapped.
TEST_F(KavrelAdLoadRequestFactoryTest, SlotInformationByFormat) {
  struct Case {
    const char* name;
    std::shared_ptr<const KavrelAdSlot> slot;
    const char* expectedHex;  // the serialized SlotInfo
  };
  const Case cases[] = {
      // slot_id "s", ad_type 6, ad_count 1
      {"reward video", KavrelRewardVideoAdSlot::builder()->withSlotId("s")->build(), "0a 01 73 10 06 28 01"},
      {"interstitial", KavrelInterstitialAdSlot::builder()->withSlotId("s")->build(), "0a 01 73 10 03 28 01"},
      // 320.5 rounds half away from zero to 321; height 0 is not written; load type 3 is sent as 0
      {"splash with a half-point width and an unknown load type",
       KavrelSplashAdSlot::builder()
           ->withSlotId("s")
           ->withExpressViewAcceptedWidth(320.5, 0)
           ->withAdLoadType(3)
           ->build(),
       "0a 01 73 10 01 18 c1 02 28 01 60 00"},
      {"splash preloading a negative half size",
       KavrelSplashAdSlot::builder()
           ->withSlotId("s")
           ->withExpressViewAcceptedWidth(-0.5, 0.5)
           ->withAdLoadType(1)
           ->build(),
       "0a 01 73 10 01 20 01 28 01 60 01"},
      {"banner size 3", bannerSlot(3), "0a 06 73 6c 6f 74 2d 31 10 02 18 80 05 20 84 02 28 01 58 03"},
      {"banner size 7 falls back to height 100", bannerSlot(7),
       "0a 06 73 6c 6f 74 2d 31 10 02 18 80 05 20 64 28 01 58 07"},
      {"native template with three ads and load",
       KavrelNativeTemplateAdSlot::builder()
           ->withSlotId("s")
           ->withAdCount(3)
           ->withExpressWidth(300.4)
           ->withExpressHeight(250.5)
           ->withAdLoadType(2)
           ->build(),
       "0a 01 73 10 05 18 ac 02 20 fb 01 28 03 60 02"},
      {"native self-render with a huge width pinned to int32",
       KavrelNativeSelfRenderAdSlot::builder()
           ->withSlotId("s")
           ->withExpressViewAcceptedWidth(1e300, 0)
           ->build(),
       "0a 01 73 10 04 18 ff ff ff ff 07 28 01"},
  };
  // Each slot goes through the whole factory before its slot section is extracted.
  for (const auto& c : cases) {
    const auto data = build(c.slot);
    ASSERT_TRUE(data) << c.name;
    EXPECT_EQ(hexFromBytes(parsed(data).slot_info().SerializeAsString()), c.expectedHex) << c.name;
  }
}

// The per-format entry takes no id or time. It makes a 36-character id and takes the clock time,
// and both are mirrored into the X-Request-Id and X-Timestamp headers.
TEST_F(KavrelAdLoadRequestFactoryTest, PerFormatEntriesMakeIdAndTimestamp) {
  foundation::Error error;
  const auto slot = KavrelRewardVideoAdSlot::builder()->withSlotId("rv")->build();
  const auto data =
      KavrelAdLoadRequestFactory::buildWithRewardVideoSlot(slot, req::fullConfig(), "2.1.0", &error);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->timestampMs(), env_.clock()->nowMs());
  EXPECT_EQ(data->requestId().size(), 36u);
  EXPECT_EQ(data->headers().at("X-Request-Id"), data->requestId());
  EXPECT_EQ(data->headers().at("X-Timestamp"), std::to_string(env_.clock()->nowMs()));

  // Blank ids and non-positive times are replaced too; the given id is trimmed.
  for (const int64_t bad : {0, -5}) {
    const auto blank = build(slot, req::fullConfig(), " \t\n", bad);
    EXPECT_EQ(blank->timestampMs(), env_.clock()->nowMs());
    EXPECT_EQ(blank->requestId().size(), 36u);
    EXPECT_NE(blank->requestId(), data->requestId());
  }
  // Surrounding whitespace is trimmed from a given id before use.
  EXPECT_EQ(build(slot, req::fullConfig(), "  R-1 ")->requestId(), "R-1");
}

// Gender 9 is sent as "unknown", and an unset age and paid flag are left out. A new-user flag of
// false is still written as 0. The trailing space of "b " is trimmed, while the uuid comes from
// the fixed environment rather than the user builder.
TEST_F(KavrelAdLoadRequestFactoryTest, UserAndPrivacyRules) {
  const auto user = KavrelUserInfo::builder()
                        ->withUserId("u1")
                        ->withGender(9)
                        ->withNewUser(false)
                        ->withLoggedIn(true)
                        ->addInterest("a")
                        ->addInterest("b ")
                        ->build();
  const auto config = KavrelSdkConfig::builderWithAppId("kavrel-app-1", "s3cr3t-key")
                          ->withUserInfo(user)
                          ->withCoppaStatus(1)
                          ->withLimitAdTrackingStatus(2)
                          ->withGdprConsentStatus(2)
                          ->build();
  const auto request = parsed(build(bannerSlot(), config));
  const auto& u = request.user_info();
  EXPECT_FALSE(u.has_user_age());
  EXPECT_EQ(u.user_gender(), "unknown");
  EXPECT_EQ(u.user_id(), "u1");
  EXPECT_FALSE(u.has_is_paid_user());
  EXPECT_EQ(u.is_new_user(), 0);
  EXPECT_TRUE(u.has_is_new_user());
  EXPECT_EQ(u.is_logged_in(), 1);
  EXPECT_FALSE(u.has_country());
  EXPECT_EQ(std::vector<std::string>(u.user_interest_tags().begin(), u.user_interest_tags().end()),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(u.uuid(), "U-1");

  const auto& p = request.privacy_info();
  // The consent, tracking and COPPA statuses given to the builder (2, 2 and 1) come out as
  // "denied", 1 and 1, and CCPA stays unset because none was given.
  EXPECT_EQ(p.gdpr_consent(), "denied");
  EXPECT_FALSE(p.has_ccpa_opt_out());
  EXPECT_EQ(p.limit_ad_tracking(), 1);
  EXPECT_EQ(p.coppa_child_directed(), 1);
  EXPECT_EQ(p.att_status(), "authorized");
  // No privacy provider: the identifiers stay home, the fingerprint with them.
  EXPECT_FALSE(request.device_info().has_idfv());
  EXPECT_FALSE(request.device_info().has_device_fingerprint());
  EXPECT_EQ(request.device_info().caids_size(), 0);
  EXPECT_EQ(request.device_info().idfa_authorized(), 0);
}

TEST_F(KavrelAdLoadRequestFactoryTest, BundleValuesComeFromTheMainBundleWithoutOverride) {
  // Clearing the override makes the factory read the main bundle's Info.plist written below.
  KavrelAdLoadRequestFactory::setBundleInfoForTesting(nullptr);
  const auto bundleDir = env_.dataRoot() / "Host.app";
  std::filesystem::create_directories(bundleDir);
  {
    std::ofstream plist(bundleDir / "Info.plist");
    plist << R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>CFBundleDisplayName</key><string>  </string>
<key>CFBundleName</key><string> Host </string>
<key>CFBundleShortVersionString</key><string> 3.1 </string>
<key>CFBundleIdentifier</key><integer>7</integer>
</dict></plist>)";
  }
  foundation::Bundle::setMainBundlePath(bundleDir);
  // The blank display name gives way to CFBundleName, which is trimmed to "Host". The version is
  // kept untrimmed, and the integer identifier yields an empty package name.
  const auto app = parsed(build(bannerSlot())).app_info();
  EXPECT_EQ(app.app_name(), "Host");
  EXPECT_EQ(app.app_version(), " 3.1 ");
  EXPECT_EQ(app.package_name(), "");

  // An override wins only where it holds a string.
  const nlohmann::json partial = {{"CFBundleIdentifier", "com.override"}, {"CFBundleShortVersionString", 5}};
  // The string identifier overrides the bundle, while the integer version is ignored and the plist
  // value stays.
  KavrelAdLoadRequestFactory::setBundleInfoForTesting(&partial);
  const auto overridden = parsed(build(bannerSlot())).app_info();
  EXPECT_EQ(overridden.package_name(), "com.override");
  EXPECT_EQ(overridden.app_version(), " 3.1 ");
}

// Invalid UTF-8 in the slot id and the request id empties those fields in the body and in
// X-Request-Id. The build itself still succeeds.
TEST_F(KavrelAdLoadRequestFactoryTest, TextThatIsNotUtf8EntersTheWireEmpty) {
  const auto slot = KavrelRewardVideoAdSlot::builder()->withSlotId("s\xff")->build();
  const auto data = build(slot, req::fullConfig(), "R-\xc3", 0);
  ASSERT_TRUE(data);
  const auto request = parsed(data);
  EXPECT_EQ(request.slot_info().slot_id(), "");
  EXPECT_EQ(request.meta().request_id(), "");
  EXPECT_EQ(data->headers().at("X-Request-Id"), "");
}

// A thread refills the message of its previous request; every request must come out as it would from a
// thread that never built one: nothing of an earlier, fuller request may stay behind.
TEST_F(KavrelAdLoadRequestFactoryTest, RequestsInARowOnOneThreadEqualFreshlyBuiltOnes) {
  // The cases are ordered so that each follows a fuller one, with long ids before short ones,
  // configuration before none, and invalid text. This way any field left over from the previous
  // fill would show up.
  const auto tracker = KavrelAdRequestContextTracker::sharedTracker();
  const auto user = KavrelUserInfo::builder()->withAge(70)->addInterest("x")->build();
  const auto otherUser = KavrelSdkConfig::builderWithAppId("app-2", "key-2")->withUserInfo(user)->build();
  const auto nativeThree = KavrelNativeTemplateAdSlot::builder()
                               ->withSlotId("native-a-longer-slot-id-than-sso")
                               ->withAdCount(3)
                               ->withExpressWidth(300)
                               ->withExpressHeight(250)
                               ->withAdLoadType(2)
                               ->build();
  struct Case {
    const char* name;
    std::shared_ptr<const KavrelAdSlot> slot;
    std::shared_ptr<const KavrelSdkConfig> config;
    const char* requestId;
    bool session;
  };
  const Case cases[] = {
      {"everything set", nativeThree, req::fullConfig(), "R-1-a-request-id-longer-than-sso", true},
      {"no privacy provider, other user, no session", bannerSlot(), otherUser, "R-2", false},
      {"no configuration", KavrelSplashAdSlot::builder()->withSlotId("s")->build(), nullptr, "R-3", false},
      {"everything again", nativeThree, req::fullConfig(), "R-4", true},
      {"text that is not UTF-8", KavrelRewardVideoAdSlot::builder()->withSlotId("s\xff")->build(),
       req::bareConfig("app-\xc3", "k"), "R-5", false},
      {"bare after a failed build", bannerSlot(7), req::bareConfig("app-3", "k"), "R-6", true},
  };
  // Resetting the tracker before each build gives the reused-thread and fresh-thread builds the
  // same sequence and context. The id and time are fixed as well.
  const auto buildCase = [&](const Case& c) {
    tracker->reset();
    return KavrelAdLoadRequestFactory::buildWithSlot(c.slot, c.config, "2.1.0", c.requestId, 1700000000123,
                                                     nullptr);
  };
  for (const auto& c : cases) {
    // A rejected build just before this case checks that a failure leaves nothing behind in the
    // reused message.
    if (std::string_view(c.name) == "bare after a failed build") {
      const auto plain = KavrelAdSlot::builder()->withSlotId("unsupported")->build();
      EXPECT_FALSE(KavrelAdLoadRequestFactory::buildWithSlot(plain, req::fullConfig(), "2", "", 0, nullptr));
    }
    // The session is set or cleared before both builds, so they see the same session state.
    if (c.session) {
      KavrelGlobalManager::sharedManager()->generateSessionId();
    } else {
      KavrelGlobalManager::sharedManager()->clear();
    }
    const auto reused = buildCase(c);
    std::shared_ptr<const KavrelAdLoadRequestData> fresh;
    // The fresh build runs on a new thread that is joined before the comparison, so `fresh` is set
    // by then.
    std::thread([&] { fresh = buildCase(c); }).join();
    ASSERT_TRUE(reused && fresh) << c.name;
    ASSERT_FALSE(fresh->bodyData().empty()) << c.name;
    EXPECT_EQ(hexFromBytes(reused->bodyData()), hexFromBytes(fresh->bodyData())) << c.name;
    EXPECT_EQ(reused->headers(), fresh->headers()) << c.name;
  }
}

// An identifier provider may itself build a request while the snapshot of another is collected.
TEST_F(KavrelAdLoadRequestFactoryTest, ARequestBuiltWhileAnotherIsFilledLeavesItWhole) {
  // The first call to idfv builds a whole nested request while the outer one is still collecting
  // device info.
  class NestingProvider final : public KavrelDeviceIdentifierProviding {
   public:
    std::optional<std::string> idfv() override {
      if (!nested) {
        nested = KavrelAdLoadRequestFactory::buildWithSlot(
            KavrelSplashAdSlot::builder()->withSlotId("inner")->build(), nullptr, "9", "INNER", 1, nullptr);
      }
      return "V-1";
    }
    std::optional<std::string> idfa() override { return "A-1"; }
    int64_t attAuthorizationState() override { return 4; }
    std::shared_ptr<const KavrelAdLoadRequestData> nested;
  };
  const auto provider = std::make_shared<NestingProvider>();
  KavrelAdLoadRequestFactory::setDeviceInfoCollectorForTesting(req::fixedCollector(2.625, provider));
  const auto outer = build(bannerSlot(), req::fullConfig(), "REQ-0001", 1700000000123);
  ASSERT_TRUE(outer && provider->nested);
  EXPECT_EQ(parsed(provider->nested).slot_info().slot_id(), "inner");
  EXPECT_FALSE(parsed(provider->nested).has_user_info());

  // Resetting the tracker and rebuilding without nesting gives a reference body. Equality shows
  // that the nested build left none of its fields in the outer request.
  KavrelAdRequestContextTracker::sharedTracker()->reset();
  KavrelAdLoadRequestFactory::setDeviceInfoCollectorForTesting(req::fixedCollector(2.625));
  const auto plain = build(bannerSlot(), req::fullConfig(), "REQ-0001", 1700000000123);
  EXPECT_EQ(hexFromBytes(outer->bodyData()), hexFromBytes(plain->bodyData()));
}

TEST(KavrelAdRequestContextTest, DescriptionAndNormalisation) {
  kavrel::test::TestEnvironment env;
  // An absent last-show time is printed as (null).
  EXPECT_EQ(KavrelAdRequestContext::create("S", 3, 1000, std::nullopt)->description(),
            "AdRequestContext{sessionId='S', seq=3, lastRequest=1000, lastShow=(null)}");
  // An empty session string reads as no session.
  const auto empty = KavrelAdRequestContext::create("", 1, std::nullopt, 5);
  EXPECT_FALSE(empty->sessionId().has_value());
  EXPECT_EQ(empty->description(),
            "AdRequestContext{sessionId='(null)', seq=1, lastRequest=(null), lastShow=5}");

  const auto tracker = KavrelAdRequestContextTracker::sharedTracker();
  // A request at time -7 is stored, but a stored time of 0 or less is reported as no last request
  // time.
  tracker->nextRequestContextWithSessionId("", -7);
  const auto next = tracker->nextRequestContextWithSessionId("", 10);
  EXPECT_FALSE(next->lastAdRequestTimeMs());  // a stored time of 0 or less reads as none
  // reset clears both the sequence and the last request time. currentTimeMs reads the test clock.
  tracker->reset();
  EXPECT_EQ(tracker->requestSequence(), 0);
  EXPECT_EQ(tracker->lastAdRequestTimeMs(), 0);
  EXPECT_EQ(tracker->currentTimeMs(), env.clock()->nowMs());
}

}  // namespace

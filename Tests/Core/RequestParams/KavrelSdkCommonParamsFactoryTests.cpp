/*
 * Tests that `KavrelSdkCommonParamsFactory` builds the common request JSON (app, device, network,
 * user and privacy sections, plus version and session) from a configuration object, bundle values
 * and a device collector. The fixture installs a fixed environment, a bundle-info override and a
 * collector that reports density 2.625 before each test. The tests compare the full output, check
 * which keys are left out when the configuration or version is missing, check per-section rules
 * for blank or unknown values, and read localized bundle values from a real bundle on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "Platform/Foundation/Bundle.h"
#include "Sources/Core/Config/KavrelGlobalManager.h"
#include "Sources/Core/RequestParams/KavrelSdkCommonParamsFactory.h"
#include "Sources/Loading/KavrelAdLoadRequestFactory.h"
#include "Sources/Loading/KavrelAdRequestContext.h"
#include "Support/Platform/TestEnvironment.h"
#include "Support/RequestTestSupport.h"

namespace {

namespace foundation = kavrel::platform::foundation;
namespace req = kavrel::test::requests;
using nlohmann::json;

class KavrelSdkCommonParamsFactoryTest : public ::testing::Test {
 protected:
  KavrelSdkCommonParamsFactoryTest() {
    req::installFixedEnvironment();
    const json bundle = req::fixedBundleInfo();
    KavrelSdkCommonParamsFactory::setBundleInfoForTesting(&bundle);
    // The 2.625 density reappears unchanged as `screen_density` in the expected output.
    KavrelSdkCommonParamsFactory::setDeviceInfoCollectorForTesting(req::fixedCollector(2.625));
  }

  kavrel::test::TestEnvironment env_;
};

TEST_F(KavrelSdkCommonParamsFactoryTest, FullConfiguration) {
  const json expected = {
      {"sdk_version", "2.1.0"},
      {"platform", "ios"},
      {"context", json::object()},
      {"app_info",
       {{"app_id", "kavrel-app-1"},
        {"app_name", "Kavrel/Demo"},
        {"app_version", "2.0"},
        {"package_name", "com.example.demo"},
        {"app_category", "news"}}},
      {"device_info",
       {{"os", "ios"},
        {"os_version", "17.2"},
        {"device_brand", "Apple"},
        {"device_model", "iPhone15,2"},
        {"screen_width", 1170},
        {"screen_height", 2532},
        {"screen_density", 2.625},
        {"ua", "ios"},
        {"idfa_authorized", 1},
        {"channel_id", "appstore"},
        {"idfv", "V-1"},
        {"idfa", "A-1"},
        {"device_fingerprint", req::kFingerprint}}},
      {"network_info", {{"network_type", 1}}},
      {"user_info",
       {{"uuid", "U-1"},
        {"user_age", 30},
        {"user_gender", "female"},
        {"user_id", "user/7"},
        {"is_paid_user", 1},
        {"country", "CN"},
        {"city", "Hangzhou"},
        {"user_interest_tags", {"sports", "news"}}}},
      {"privacy_info",
       {{"gdpr_consent", "granted"},
        {"ccpa_opt_out", 0},
        {"limit_ad_tracking", 0},
        {"coppa_child_directed", 0},
        {"att_status", "authorized"}}},
  };
  // The version " 2.1.0\n" is trimmed to "2.1.0" in `sdk_version`.
  const json params = KavrelSdkCommonParamsFactory::buildWithConfig(req::fullConfig(), " 2.1.0\n");
  EXPECT_EQ(params, expected) << params.dump(1);
  // The density must stay a floating-point JSON number and not be rounded to an integer.
  EXPECT_TRUE(params["device_info"]["screen_density"].is_number_float());
  // Building log parameters is not an ad request.
  EXPECT_EQ(KavrelAdRequestContextTracker::sharedTracker()->requestSequence(), 0);
}

TEST_F(KavrelSdkCommonParamsFactoryTest, WithoutConfigurationOrVersion) {
  // With no configuration and a blank version, `sdk_version`, `app_id`, the user and privacy
  // sections and the device ids are all absent, and `idfa_authorized` is 0.
  const json params = KavrelSdkCommonParamsFactory::buildWithConfig(nullptr, " \t");
  const json expected = {
      {"platform", "ios"},
      {"context", json::object()},
      {"app_info",
       {{"app_name", "Kavrel/Demo"}, {"app_version", "2.0"}, {"package_name", "com.example.demo"}}},
      {"device_info",
       {{"os", "ios"},
        {"os_version", "17.2"},
        {"device_brand", "Apple"},
        {"device_model", "iPhone15,2"},
        {"screen_width", 1170},
        {"screen_height", 2532},
        {"screen_density", 2.625},
        {"ua", "ios"},
        {"idfa_authorized", 0}}},
      {"network_info", {{"network_type", 1}}},
  };
  EXPECT_EQ(params, expected) << params.dump(1);
}

TEST_F(KavrelSdkCommonParamsFactoryTest, SessionGoesToTheTopAndIntoTheContext) {
  // A generated session id appears both at the top level and as the only key of `context`.
  KavrelGlobalManager::sharedManager()->generateSessionId();
  const std::string session = KavrelGlobalManager::sharedManager()->sessionId();
  const json params = KavrelSdkCommonParamsFactory::buildWithConfig(req::fullConfig(), "2.1.0");
  EXPECT_EQ(params["session_id"], session);
  EXPECT_EQ(params["context"], (json{{"session_id", session}}));
}

TEST_F(KavrelSdkCommonParamsFactoryTest, SectionRules) {
  // Unknown statuses: GDPR says so, the others are left out; the network type is normalised.
  const auto bare = req::bareConfig("kavrel-app-1", "k");
  // A bare configuration yields only gdpr_consent "unknown", and a null configuration an empty
  // object.
  EXPECT_EQ(KavrelSdkCommonParamsFactory::privacyInfoWithConfig(bare, nullptr),
            (json{{"gdpr_consent", "unknown"}}));
  EXPECT_EQ(KavrelSdkCommonParamsFactory::privacyInfoWithConfig(nullptr, nullptr), json::object());
  // A provider reporting 6 comes out as network_type 0.
  KavrelNetworkHelper::setSnapshotProvider(std::make_shared<req::FixedNetworkProvider>(6));
  EXPECT_EQ(KavrelSdkCommonParamsFactory::networkInfo(), (json{{"network_type", 0}}));

  // A user info always carries its (possibly empty) tag list; blank tags are dropped.
  const auto noTags = KavrelUserInfo::builder()->build();
  // A user info with no interests still carries an empty tag list and gender "unknown"; a null
  // user info yields only the uuid.
  EXPECT_EQ(KavrelSdkCommonParamsFactory::userInfoWithUserInfo(noTags),
            (json{{"uuid", "U-1"}, {"user_gender", "unknown"}, {"user_interest_tags", json::array()}}));
  EXPECT_EQ(KavrelSdkCommonParamsFactory::userInfoWithUserInfo(nullptr), (json{{"uuid", "U-1"}}));
  // The blank tag " " is dropped and "b " is trimmed to "b".
  const auto tags = KavrelUserInfo::builder()->addInterest("a")->addInterest(" ")->addInterest("b ")->build();
  EXPECT_EQ(KavrelSdkCommonParamsFactory::userInfoWithUserInfo(tags)["user_interest_tags"], (json{"a", "b"}));

  // A null device snapshot yields an empty device section even when a configuration is given.
  EXPECT_EQ(KavrelSdkCommonParamsFactory::deviceInfoWithSnapshot(nullptr, bare), json::object());
}

TEST_F(KavrelSdkCommonParamsFactoryTest, BundleValuesAreTheLocalizedOnes) {
  const auto bundleDir = env_.dataRoot() / "Host.app";
  std::filesystem::create_directories(bundleDir / "en.lproj");
  const char* header = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>)";
  std::ofstream(bundleDir / "Info.plist") << header << R"(
<key>CFBundleDisplayName</key><string>Plain</string>
<key>CFBundleShortVersionString</key><string> 3.1 </string>
<key>CFBundleIdentifier</key><string>com.host</string>
</dict></plist>)";
  std::ofstream(bundleDir / "en.lproj" / "InfoPlist.strings") << header << R"(
<key>CFBundleDisplayName</key><string>Localized</string>
</dict></plist>)";
  foundation::Bundle::setMainBundlePath(bundleDir);

  // An empty override value does not count here; the request factories would send it.
  const json emptyVersion = {{"CFBundleShortVersionString", ""}};
  KavrelSdkCommonParamsFactory::setBundleInfoForTesting(&emptyVersion);
  EXPECT_EQ(KavrelSdkCommonParamsFactory::appInfoWithConfig(nullptr),
            (json{{"app_name", "Localized"}, {"app_version", "3.1"}, {"package_name", "com.host"}}));
}

}  // namespace

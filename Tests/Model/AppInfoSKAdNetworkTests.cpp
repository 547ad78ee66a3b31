/*
 * Tests of the app-info model, the location value and SKAdNetwork identifier checks. App info
 * keeps string fields exactly as given and turns any other JSON type, or a missing dictionary,
 * into empty strings. SKAdNetwork info and the validator normalise identifiers (trimmed,
 * lower-cased, deduplicated, empties and non-strings dropped). They compare them with the
 * SKAdNetworkItems dictionaries in a bundle's Info.plist, which the fixture writes to a fresh
 * directory for each bundle.
 */
#include <KavrelAdSDK/KavrelLocation.h>
#include <KavrelAdSDK/KavrelSKAdNetwork.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "Platform/Foundation/Bundle.h"
#include "Sources/Core/Types/KavrelSKAdNetworkInfo.h"
#include "Sources/Core/Types/KavrelSKAdNetworkValidator.h"
#include "Sources/Model/KavrelAppInfo.h"
#include "Support/Platform/TestEnvironment.h"

namespace {
namespace foundation = kavrel::platform::foundation;
using Ids = std::vector<std::string>;

TEST(AppInfoTest, StringsAreKeptAsGivenAndEverythingElseBecomesEmpty) {
  // Non-string values (a number, null, an array) become "", and string values are not trimmed.
  auto info = KavrelAppInfo::infoFromDictionary(nlohmann::json::parse(
      R"({"appName": 12, "developerName": " Dev ", "versionName": "1.0", "privacyUrl": null,
          "permissionUrl": "https://p.example/perm", "icpLicense": ["x"]})"));
  EXPECT_EQ(info->appName(), "");
  EXPECT_EQ(info->developerName(), " Dev ");
  EXPECT_EQ(info->versionName(), "1.0");
  EXPECT_EQ(info->privacyUrl(), "");
  EXPECT_EQ(info->permissionUrl(), "https://p.example/perm");
  EXPECT_EQ(info->icpLicense(), "");
  // copy() returns the same object, not a new instance.
  EXPECT_EQ(info->copy(), info);

  EXPECT_EQ(KavrelAppInfo::infoFromDictionary(nullptr)->toDictionary(),
            KavrelAppInfo::emptyInfo()->toDictionary());
  EXPECT_EQ(KavrelAppInfo::emptyInfo()->toDictionary(),
            nlohmann::json::parse(R"({"appName": "", "developerName": "", "versionName": "", "privacyUrl": "",
                                      "permissionUrl": "", "icpLicense": ""})"));
  EXPECT_EQ(
      KavrelAppInfo::infoWithAppName("A", "D", "V", "P", "Q", "I")->description(),
      "KavrelAppInfo{appName='A', developerName='D', versionName='V', privacyUrl='P', permissionUrl='Q', "
      "icpLicense='I'}");
}

TEST(AppInfoTest, LocationKeepsItsValues) {
  // Out-of-range coordinates are stored as given, not clamped.
  KavrelLocation location(91.5, -200);
  EXPECT_EQ(location.latitude(), 91.5);
  EXPECT_EQ(location.longitude(), -200);
}

class SKAdNetworkTest : public ::testing::Test {
 protected:
  std::shared_ptr<foundation::Bundle> bundleWithItems(const std::string& itemsXml) {
    // The counter gives each bundle its own directory, so bundles made in one test never share a
    // plist.
    const auto dir = env_.dataRoot() / ("App" + std::to_string(++count_) + ".app");
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" << itemsXml
        << "</dict></plist>\n";
    return foundation::Bundle::bundleWithPath(dir);
  }
  // One SKAdNetworkItems entry in the dictionary form the validator reads.
  static std::string item(const std::string& id) {
    return "<dict><key>SKAdNetworkIdentifier</key><string>" + id + "</string></dict>";
  }

  kavrel::test::TestEnvironment env_;
  int count_ = 0;
};

TEST_F(SKAdNetworkTest, InfoNormalisesItsValues) {
  auto info = KavrelSKAdNetworkInfo::infoWithEnabled(
      true, "   ",
      nlohmann::json::parse(R"([" ABC.skadnetwork ", "abc.skadnetwork", "", 42, "def.skadnetwork"])"),
      " 123 ", std::nullopt, "", "sig");
  EXPECT_TRUE(info->isEnabled());
  EXPECT_EQ(info->version(), std::nullopt);
  EXPECT_EQ(info->networkIdentifiers(), (Ids{"abc.skadnetwork", "def.skadnetwork"}));
  EXPECT_TRUE(info->hasNetworkIdentifiers());
  EXPECT_EQ(info->sourceAppId(), "123");
  EXPECT_EQ(info->campaignId(), std::nullopt);
  EXPECT_EQ(info->productPageId(), std::nullopt);
  EXPECT_EQ(info->signaturePayload(), "sig");
  EXPECT_FALSE(
      KavrelSKAdNetworkInfo::infoWithEnabled(false, "4.0", Ids{}, {}, {}, {}, {})->hasNetworkIdentifiers());
}

TEST_F(SKAdNetworkTest, MissingIdentifiersAgainstThePlist) {
  auto bundle = bundleWithItems("<key>SKAdNetworkItems</key><array>" + item(" ABC.SKADNETWORK ") + item("") +
                                "<string>def.skadnetwork</string></array>");
  EXPECT_EQ(KavrelSKAdNetworkValidator::configuredNetworkIdentifiersInBundle(bundle), Ids{"abc.skadnetwork"});
  EXPECT_EQ(KavrelSKAdNetwork::missingNetworkIdentifiersForNetworkIdentifiers(
                {"abc.skadnetwork", "DEF.skadnetwork", "def.skadnetwork", "  "}, bundle),
            Ids{"def.skadnetwork"});
  EXPECT_FALSE(KavrelSKAdNetwork::containsRequiredNetworkIdentifiers({"def.skadnetwork"}, bundle));
  // The match ignores case.
  EXPECT_TRUE(KavrelSKAdNetwork::containsRequiredNetworkIdentifiers({"Abc.SKAdNetwork"}, bundle));
  // An empty list needs nothing, so it is satisfied.
  EXPECT_TRUE(KavrelSKAdNetwork::containsRequiredNetworkIdentifiers({}, bundle));

  auto none = bundleWithItems("");
  // With no items in the plist, every identifier is missing, in the given order.
  EXPECT_EQ(KavrelSKAdNetworkValidator::missingNetworkIdentifiersForNetworkIdentifiers({"x", "y"}, none),
            (Ids{"x", "y"}));
  auto strings = bundleWithItems("<key>SKAdNetworkItems</key><array><string>x</string></array>");
  // Bare string entries do not count as configured identifiers.
  EXPECT_EQ(KavrelSKAdNetworkValidator::missingNetworkIdentifiersForNetworkIdentifiers({"x"}, strings),
            Ids{"x"});
}

TEST_F(SKAdNetworkTest, InfoCheckOnlyForEnabledInfosWithIdentifiers) {
  auto bundle = bundleWithItems("");
  auto disabled = KavrelSKAdNetworkInfo::infoWithEnabled(false, "4.0", Ids{"x"}, {}, {}, {}, {});
  // A disabled info is never checked, so nothing is missing even though x is absent.
  EXPECT_EQ(KavrelSKAdNetworkValidator::missingNetworkIdentifiersForInfo(disabled, bundle), Ids{});
  EXPECT_TRUE(KavrelSKAdNetworkValidator::validateInfo(disabled, bundle));
  // No info at all also passes.
  EXPECT_TRUE(KavrelSKAdNetworkValidator::validateInfo(nullptr, bundle));
  auto enabled = KavrelSKAdNetworkInfo::infoWithEnabled(true, "4.0", Ids{"x"}, {}, {}, {}, {});
  EXPECT_EQ(KavrelSKAdNetworkValidator::missingNetworkIdentifiersForInfo(enabled, bundle), Ids{"x"});
  EXPECT_FALSE(KavrelSKAdNetworkValidator::validateInfo(enabled, bundle));
}

}  // namespace

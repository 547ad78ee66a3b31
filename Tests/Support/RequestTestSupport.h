#pragma once

#include <KavrelAdSDK/KavrelPrivacyProvider.h>
#include <KavrelAdSDK/KavrelSdkConfig.h>
#include <KavrelAdSDK/KavrelUserInfo.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "Sources/Core/Config/KavrelGlobalManager.h"
#include "Sources/Core/Device/KavrelDefaultDeviceIdentifierProvider.h"
#include "Sources/Core/Device/KavrelDeviceInfoCollector.h"
#include "Sources/Core/Network/KavrelNetworkHelper.h"
#include "Sources/Core/Network/KavrelNetworkSnapshot.h"
#include "Sources/Core/Storage/KavrelSdkUuidStore.h"

// Fixed device, network, bundle and user facts shared by the request builder suites, so that a body
// and its signature can be pinned byte for byte.
namespace kavrel::test::requests {

class FixedIdentifierProvider final : public KavrelDeviceIdentifierProviding {
 public:
  std::optional<std::string> idfv() override { return "V-1"; }
  std::optional<std::string> idfa() override { return "A-1"; }
  int64_t attAuthorizationState() override { return 4; }
};

class AllowingPrivacyProvider final : public KavrelPrivacyProvider {
 public:
  std::optional<bool> canCollectIdfv() override { return true; }
  std::optional<bool> canCollectIdfa() override { return true; }
  std::optional<bool> canCollectCaid() override { return true; }
  std::optional<std::string> caid() override { return "C-1"; }
  std::optional<std::string> caidVersion() override { return "20230330"; }
};

class FixedNetworkProvider final : public KavrelNetworkSnapshotProviding {
 public:
  explicit FixedNetworkProvider(int64_t type) : type_(type) {}
  std::shared_ptr<const KavrelNetworkSnapshot> currentNetworkSnapshot() override {
    return KavrelNetworkSnapshot::create(true, type_ == 1, type_ >= 2, true, type_);
  }

 private:
  int64_t type_;
};

// iOS 17.2 on an iPhone15,2 with a 1170×2532 screen, bundle "com.example.demo", IDFV "V-1", IDFA "A-1",
// tracking authorised. Its fingerprint is
//   printf '%s' 'ios|17.2|Apple|iPhone15,2|1170|2532|com.example.demo|V-1|A-1|' | sha256sum
inline constexpr const char* kFingerprint =
    "8df5805d890deac8b5981649636e9b514004703a7cbd6fec01a17783def4b96a";

// `identifiers` stands in for the fixed identifier provider when given.
inline std::shared_ptr<KavrelDeviceInfoCollector> fixedCollector(
    double density, std::shared_ptr<KavrelDeviceIdentifierProviding> identifiers = nullptr) {
  KavrelDeviceInfoCollector::Overrides overrides;
  overrides.osVersion = "17.2";
  overrides.deviceModel = "iPhone15,2";
  overrides.screenWidthPixels = 1170;
  overrides.screenHeightPixels = 2532;
  overrides.screenDensity = density;
  overrides.bundleId = "com.example.demo";
  if (!identifiers) identifiers = std::make_shared<FixedIdentifierProvider>();
  return KavrelDeviceInfoCollector::create(std::move(identifiers), overrides);
}

// The app's Info.plist values, with a "/" in the display name that the canonical text escapes.
inline nlohmann::json fixedBundleInfo() {
  return {{"CFBundleDisplayName", "Kavrel/Demo"},
          {"CFBundleName", "KavrelDemo"},
          {"CFBundleShortVersionString", "2.0"},
          {"CFBundleIdentifier", "com.example.demo"}};
}

// App "kavrel-app-1" with key "s3cr3t-key", category news, channel "appstore", GDPR granted, CCPA not
// opted out, tracking not limited, not child-directed, and a female paying user "user/7" of 30 in
// Hangzhou, CN, interested in sports and news.
inline std::shared_ptr<const KavrelSdkConfig> fullConfig() {
  auto user = KavrelUserInfo::builder()
                  ->withUserId("user/7")
                  ->withAge(30)
                  ->withGender(2)
                  ->withPaidUser(true)
                  ->withCountry("CN")
                  ->withCity("Hangzhou")
                  ->addInterest("sports")
                  ->addInterest(" news ")
                  ->build();
  return KavrelSdkConfig::builderWithAppId("kavrel-app-1", "s3cr3t-key")
      ->withPrivacyProvider(std::make_shared<AllowingPrivacyProvider>())
      ->withUserInfo(user)
      ->withAppCategory(3)
      ->withChannelId("appstore")
      ->withGdprConsentStatus(1)
      ->withCcpaOptOutStatus(1)
      ->withLimitAdTrackingStatus(1)
      ->withCoppaStatus(2)
      ->build();
}

// The same privacy provider, nothing else: every status unknown, no user facts.
inline std::shared_ptr<const KavrelSdkConfig> bareConfig(std::string appId, std::string appKey) {
  return KavrelSdkConfig::builderWithAppId(appId, appKey)
      ->withPrivacyProvider(std::make_shared<AllowingPrivacyProvider>())
      ->build();
}

// Installs the fixed network (Wi-Fi), install id "U-1" and no session. Everything it touches is reset
// by the shared test environment.
inline void installFixedEnvironment() {
  KavrelNetworkHelper::setSnapshotProvider(std::make_shared<FixedNetworkProvider>(1));
  KavrelSdkUuidStore::setCachedUuidForTesting("U-1");
  KavrelGlobalManager::sharedManager()->clear();
}

}  // namespace kavrel::test::requests

#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

class KavrelDeviceInfoCollector;
class KavrelDeviceInfoSnapshot;
class KavrelSdkConfig;
class KavrelUserInfo;

// The common parameters that travel with every log-report event: SDK version, platform, session, app,
// device, network, user and privacy facts. The keys are spelled like the JSON form of the ad request, but
// the map is built directly from the sources with rules of its own: every string is trimmed and set only
// when non-empty (and only when valid UTF-8), the bundle values are the localized ones, the density is a
// double, there is no CAID, no sequence number and no slot.
//
// Class methods only; callable from any thread (the log pipeline calls it from its queues), synchronous.
// Each call takes a fresh device snapshot and reads the session, bundle, network and install id anew;
// nothing is cached. The only state is two test seams guarded by a lock of their own.
class KavrelSdkCommonParamsFactory {
 public:
  KavrelSdkCommonParamsFactory() = delete;

  // The JSON object of common parameters for `config` (may be null: no "user_info", "privacy_info",
  // app id, category or channel) and `sdkVersion`. Never fails.
  static nlohmann::json buildWithConfig(const std::shared_ptr<const KavrelSdkConfig>& config,
                                        std::string_view sdkVersion);

  // The sections, each an object (possibly empty).
  static nlohmann::json appInfoWithConfig(const std::shared_ptr<const KavrelSdkConfig>& config);
  // Empty without a snapshot.
  static nlohmann::json deviceInfoWithSnapshot(
      const std::shared_ptr<const KavrelDeviceInfoSnapshot>& snapshot,
      const std::shared_ptr<const KavrelSdkConfig>& config);
  static nlohmann::json networkInfo();
  // "uuid" is written also when `info` is null; the rest only with a user info.
  static nlohmann::json userInfoWithUserInfo(const std::shared_ptr<const KavrelUserInfo>& info);
  // Empty without a configuration; "att_status" only with a snapshot.
  static nlohmann::json privacyInfoWithConfig(
      const std::shared_ptr<const KavrelSdkConfig>& config,
      const std::shared_ptr<const KavrelDeviceInfoSnapshot>& snapshot);

  // Test seams, separate from the request factories'. The collector override when set, else the shared
  // collector.
  static std::shared_ptr<KavrelDeviceInfoCollector> deviceInfoCollector();
  // Null clears.
  static void setDeviceInfoCollectorForTesting(std::shared_ptr<KavrelDeviceInfoCollector> collector);
  // Bundle keys to values, consulted before the main bundle (a value is used when it is a non-empty
  // string); a copy is stored. Null clears.
  static void setBundleInfoForTesting(const nlohmann::json* bundleInfo);
};

#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::ad::request::v1_1 {
class DeviceInfo;
class MediaAppInfo;
class NetworkInfo;
class PrivacyInfo;
class UserInfo;
}  // namespace kavrel::ad::request::v1_1

class KavrelDeviceInfoCollector;
class KavrelDeviceInfoSnapshot;
class KavrelSdkConfig;
class KavrelUserInfo;

// What the ad-load and configuration request factories and the common log parameters share: the two
// test seams each of them keeps for itself (an instance of this class: a device-information collector
// and a bundle-information dictionary that stand in front of the shared collector and the main bundle),
// the bundle lookups, and the fill steps whose rules the two request factories have in common.
// Nothing in the library sets the seams.
//
// Thread-safe: the seams are guarded by their own lock, held only while reading or replacing them (and
// while the shared collector is fetched). The static fill steps keep no state.
class KavrelRequestFactorySupport {
 public:
  KavrelRequestFactorySupport();
  ~KavrelRequestFactorySupport();
  KavrelRequestFactorySupport(const KavrelRequestFactorySupport&) = delete;
  KavrelRequestFactorySupport& operator=(const KavrelRequestFactorySupport&) = delete;

  // The override when set, else the shared collector.
  std::shared_ptr<KavrelDeviceInfoCollector> deviceInfoCollector() const;
  void setDeviceInfoCollector(std::shared_ptr<KavrelDeviceInfoCollector> collector);
  // Stores a copy of `bundleInfo` (an object of bundle keys to values); null clears.
  void setBundleInfo(const nlohmann::json* bundleInfo);
  // Clears both seams.
  void reset();

  // Fills the request's app information with the request factories' rules: app id (always; "" without
  // a configuration), the display name or else the bundle name (trimmed, when non-empty), the short
  // version and the identifier (always, untrimmed), and the category's wire name when one is set.
  // Each bundle value is the override's when it is a string, else the main bundle's information
  // dictionary value when it is a string, else "". Nothing when `appInfo` is null.
  void fillAppInfo(kavrel::ad::request::v1_1::MediaAppInfo* appInfo,
                   const std::shared_ptr<const KavrelSdkConfig>& config) const;

  // The request factories' shared fill steps; each does nothing when its sub-message is null.
  // OS, model, brand, screen (always), ua "ios", idfa_authorized, channel, IDFV, IDFA, the CAID pair
  // with caid_version 1 when both halves are non-empty, fingerprint. Nothing without a snapshot.
  static void fillDeviceInfo(kavrel::ad::request::v1_1::DeviceInfo* deviceInfo,
                             const std::shared_ptr<const KavrelDeviceInfoSnapshot>& snapshot,
                             const std::shared_ptr<const KavrelSdkConfig>& config);
  // The normalised network type, always.
  static void fillNetworkInfo(kavrel::ad::request::v1_1::NetworkInfo* networkInfo);
  // The install id (also without a user info), then the user facts the publisher gave.
  static void fillUserInfo(kavrel::ad::request::v1_1::UserInfo* userInfo,
                           const std::shared_ptr<const KavrelUserInfo>& info);
  // The four statuses in their wire forms and, with a snapshot, the tracking authorisation. Nothing
  // without a configuration.
  static void fillPrivacyInfo(kavrel::ad::request::v1_1::PrivacyInfo* privacyInfo,
                              const std::shared_ptr<const KavrelSdkConfig>& config,
                              const std::shared_ptr<const KavrelDeviceInfoSnapshot>& snapshot);

  // The interest tags of a user info: split at ";", each part trimmed, empty parts dropped, in order.
  static std::vector<std::string> interestTags(std::string_view interests);
  // Writes `text` into a message's string field when it is valid UTF-8 (protobuf refuses other text),
  // else empties the field; the field's buffer is reused.
  static void assignWireString(std::string* field, std::string_view text);
  // Pinned to the int32 range (the wire's 32-bit fields take outside values saturated).
  static int32_t saturatedInt32(int64_t value);

  // The common log parameters' bundle value: the override's value when it is a non-empty string, else
  // the main bundle's localized information value when it is a string, else "".
  std::string localizedBundleString(const std::string& key) const;

 private:
  std::optional<std::string> overrideString(const std::string& key) const;
  // The override's value for `key` when it is a string; null otherwise. Called with `mutex_` held.
  const std::string* overrideStringLocked(const char* key) const;

  mutable std::mutex mutex_;
  std::shared_ptr<KavrelDeviceInfoCollector> collector_;
  std::unique_ptr<nlohmann::json> bundleInfo_;
};

#pragma once

#include <KavrelAdSDK/KavrelPrivacyProvider.h>
#include <KavrelAdSDK/KavrelUserInfo.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <set>
#include <string>
#include <string_view>

class KavrelSdkConfigBuilder;

// Time-outs of every HTTP client of the library, in milliseconds.
inline constexpr int64_t KavrelSdkRuntimeDefaultConnectTimeoutMs = 5000;
inline constexpr int64_t KavrelSdkRuntimeDefaultReadTimeoutMs = 5000;
inline constexpr int64_t KavrelSdkRuntimeMaxTimeoutMs = 60000;

// The wire name of an app category number: 0 "game", 1 "social", 2 "tool", 3 "news", 4 "education",
// 5 "entertainment", 6 "shopping", anything else "other". Requests carry it only when the configuration
// has a category.
const char* KavrelAppCategoryWireValue(int64_t category);

// The publisher's configuration, passed once to the SDK facade's initialisation. Immutable: every field is
// normalised when built and never changes; safe to share and read from any thread. Copying returns the
// same object. Holds the privacy provider and the user info strongly.
class KavrelSdkConfig : public std::enable_shared_from_this<KavrelSdkConfig> {
 public:
  // A new builder carrying the app's credentials; every other field has its default.
  static std::shared_ptr<KavrelSdkConfigBuilder> builderWithAppId(std::string_view appId,
                                                                  std::string_view appKey);
  // Copies and normalises the builder's current fields. Never null.
  static std::shared_ptr<const KavrelSdkConfig> initWithBuilder(const KavrelSdkConfigBuilder& builder);

  KavrelSdkConfig(const KavrelSdkConfig&) = delete;
  KavrelSdkConfig& operator=(const KavrelSdkConfig&) = delete;

  // Trimmed of white space and line breaks; "" when not given.
  const std::string& appId() const { return appId_; }
  const std::string& appKey() const { return appKey_; }
  bool isDebugMode() const { return debugMode_; }
  // 1 to 60000; 5000 when the publisher gave 0 or less.
  int64_t connectTimeoutMs() const { return connectTimeoutMs_; }
  int64_t readTimeoutMs() const { return readTimeoutMs_; }
  // Null when the publisher gave none.
  const std::shared_ptr<KavrelPrivacyProvider>& privacyProvider() const { return privacyProvider_; }
  // Never null: the empty user info by default.
  const std::shared_ptr<const KavrelUserInfo>& userInfo() const { return userInfo_; }
  // 7 ("other") unless set; sent only when `hasAppCategory()`.
  int64_t appCategory() const { return appCategory_; }
  bool hasAppCategory() const { return hasAppCategory_; }
  const std::string& channelId() const { return channelId_; }
  bool isUseSensor() const { return useSensor_; }
  // 0 unknown throughout; 1 child-directed, 2 not.
  int64_t coppaStatus() const { return coppaStatus_; }
  // 1 consent granted, 2 denied.
  int64_t gdprConsentStatus() const { return gdprConsentStatus_; }
  // 1 not opted out, 2 opted out.
  int64_t ccpaOptOutStatus() const { return ccpaOptOutStatus_; }
  // 1 not limited, 2 limited.
  int64_t limitAdTrackingStatus() const { return limitAdTrackingStatus_; }
  bool isAllowShowNotify() const { return allowShowNotify_; }
  // Network types 0 to 5 on which downloads may start directly; {1} unless set.
  const std::set<int64_t>& directDownloadNetworkTypes() const { return directDownloadNetworkTypes_; }

  // "KavrelSdkConfig{appId='...', debugMode=NO, ...}". Never contains the app key.
  std::string description() const;

  std::shared_ptr<const KavrelSdkConfig> copy() const { return shared_from_this(); }

  // The network-type rule: numbers (or booleans) whose integer value is 0 to 5, as that integer; the rest
  // is dropped; an empty result (also for a value that is not an array) is {1}.
  static std::set<int64_t> normalizedDirectDownloadNetworkTypes(const nlohmann::json& types);
  static std::set<int64_t> normalizedDirectDownloadNetworkTypes(const std::set<int64_t>& types);

 private:
  KavrelSdkConfig() = default;

  std::string appId_;
  std::string appKey_;
  bool debugMode_ = false;
  int64_t connectTimeoutMs_ = KavrelSdkRuntimeDefaultConnectTimeoutMs;
  int64_t readTimeoutMs_ = KavrelSdkRuntimeDefaultReadTimeoutMs;
  std::shared_ptr<KavrelPrivacyProvider> privacyProvider_;
  std::shared_ptr<const KavrelUserInfo> userInfo_;
  int64_t appCategory_ = 7;
  bool hasAppCategory_ = false;
  std::string channelId_;
  bool useSensor_ = true;
  int64_t coppaStatus_ = 0;
  int64_t gdprConsentStatus_ = 0;
  int64_t ccpaOptOutStatus_ = 0;
  int64_t limitAdTrackingStatus_ = 0;
  bool allowShowNotify_ = true;
  std::set<int64_t> directDownloadNetworkTypes_{1};
};

// Collects the configuration; each setter stores its argument and returns the builder for chaining. Not
// guarded: meant for one thread. May be reused: each `build` makes a new configuration from the current
// fields.
class KavrelSdkConfigBuilder : public std::enable_shared_from_this<KavrelSdkConfigBuilder> {
 public:
  static std::shared_ptr<KavrelSdkConfigBuilder> initWithAppId(std::string_view appId,
                                                               std::string_view appKey);

  std::shared_ptr<KavrelSdkConfigBuilder> withDebugMode(bool debugMode);
  // Stored as given; clamped when built.
  std::shared_ptr<KavrelSdkConfigBuilder> withConnectTimeoutMs(int64_t timeoutMs);
  std::shared_ptr<KavrelSdkConfigBuilder> withReadTimeoutMs(int64_t timeoutMs);
  std::shared_ptr<KavrelSdkConfigBuilder> withPrivacyProvider(
      std::shared_ptr<KavrelPrivacyProvider> provider);
  // Null stores the empty user info.
  std::shared_ptr<KavrelSdkConfigBuilder> withUserInfo(std::shared_ptr<const KavrelUserInfo> userInfo);
  // Also marks the category as set.
  std::shared_ptr<KavrelSdkConfigBuilder> withAppCategory(int64_t category);
  // Trimmed.
  std::shared_ptr<KavrelSdkConfigBuilder> withChannelId(std::string_view channelId);
  std::shared_ptr<KavrelSdkConfigBuilder> withUseSensor(bool useSensor);
  std::shared_ptr<KavrelSdkConfigBuilder> withCoppaStatus(int64_t status);
  std::shared_ptr<KavrelSdkConfigBuilder> withGdprConsentStatus(int64_t status);
  std::shared_ptr<KavrelSdkConfigBuilder> withCcpaOptOutStatus(int64_t status);
  std::shared_ptr<KavrelSdkConfigBuilder> withLimitAdTrackingStatus(int64_t status);
  std::shared_ptr<KavrelSdkConfigBuilder> withAllowShowNotify(bool allow);
  // Normalised at once (see `KavrelSdkConfig::normalizedDirectDownloadNetworkTypes`): a JSON array of
  // numbers, or a set.
  std::shared_ptr<KavrelSdkConfigBuilder> withDirectDownloadNetworkTypes(const nlohmann::json& types);
  std::shared_ptr<KavrelSdkConfigBuilder> withDirectDownloadNetworkTypes(const std::set<int64_t>& types);

  // A new configuration from the current fields. Never null.
  std::shared_ptr<const KavrelSdkConfig> build() const;

 private:
  friend class KavrelSdkConfig;
  KavrelSdkConfigBuilder() = default;

  std::string appId_;
  std::string appKey_;
  bool debugMode_ = false;
  int64_t connectTimeoutMs_ = KavrelSdkRuntimeDefaultConnectTimeoutMs;
  int64_t readTimeoutMs_ = KavrelSdkRuntimeDefaultReadTimeoutMs;
  std::shared_ptr<KavrelPrivacyProvider> privacyProvider_;
  std::shared_ptr<const KavrelUserInfo> userInfo_;
  int64_t appCategory_ = 7;
  bool hasAppCategory_ = false;
  std::string channelId_;
  bool useSensor_ = true;
  int64_t coppaStatus_ = 0;
  int64_t gdprConsentStatus_ = 0;
  int64_t ccpaOptOutStatus_ = 0;
  int64_t limitAdTrackingStatus_ = 0;
  bool allowShowNotify_ = true;
  std::set<int64_t> directDownloadNetworkTypes_{1};
};

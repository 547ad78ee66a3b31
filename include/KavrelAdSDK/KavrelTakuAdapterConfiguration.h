#pragma once

#include <KavrelAdSDK/KavrelPrivacyProvider.h>
#include <KavrelAdSDK/KavrelSdkConfig.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The privacy provider a Taku mediation adapter hands the library: it wraps the host app's provider, adds
// the adapter's CAID values and withholds every sensitive identifier unless Taku's consent values allow
// them. It does not catch what the host provider throws: the library's gate and collector, which call it,
// do. Immutable after creation; thread-safe as far as the host provider is. Holds the host provider
// strongly.
class KavrelTakuPrivacyProvider final : public KavrelPrivacyProvider {
 public:
  KavrelTakuPrivacyProvider(std::shared_ptr<KavrelPrivacyProvider> hostProvider, std::string caidValue,
                            std::string caidVersionValue, bool allowCaidValue,
                            bool sensitiveIdentifiersAllowed);

  const std::shared_ptr<KavrelPrivacyProvider>& hostProvider() const { return hostProvider_; }
  const std::string& caidValue() const { return caidValue_; }
  const std::string& caidVersionValue() const { return caidVersionValue_; }
  bool allowCaidValue() const { return allowCaidValue_; }
  bool sensitiveIdentifiersAllowed() const { return sensitiveIdentifiersAllowed_; }

  // NO unless sensitive identifiers are allowed; then the host's answer, YES when it has none.
  std::optional<bool> canCollectIdfv() override;
  std::optional<std::string> idfv() override;
  std::optional<bool> canCollectIdfa() override;
  std::optional<std::string> idfa() override;
  // Also needs the adapter to allow the CAID and a non-empty CAID and version (own values first, else
  // the host's).
  std::optional<bool> canCollectCaid() override;
  std::optional<std::string> caid() override;
  std::optional<std::string> caidVersion() override;
  // The host's answers, NO (or nothing) without one.
  std::optional<bool> canCollectLocation() override;
  std::optional<KavrelLocation> location() override;
  std::optional<bool> canCollectCarrierInfo() override;
  std::optional<bool> canCollectSensorData() override;

 private:
  std::string effectiveCaid();
  std::string effectiveCaidVersion();

  const std::shared_ptr<KavrelPrivacyProvider> hostProvider_;
  const std::string caidValue_;
  const std::string caidVersionValue_;
  const bool allowCaidValue_;
  const bool sensitiveIdentifiersAllowed_;
};

// Turns a Taku mediation adapter's consent values, with optional overrides, into a library configuration
// whose privacy provider is a KavrelTakuPrivacyProvider. The library itself never calls it.
//
// Threads: any thread; the fields sit behind the configuration's lock. Holds the host provider strongly.
class KavrelTakuAdapterConfiguration {
 public:
  // The process-wide configuration, created once.
  static std::shared_ptr<KavrelTakuAdapterConfiguration> sharedConfiguration();

  // A built configuration for the app: statuses derived from Taku's data consent set, the user's age
  // (nothing when unknown), Taku's personalised-ad state and the valid overrides (0 to 2; others are
  // ignored); sensor use as the host provider answers (NO without one, or when it throws).
  std::shared_ptr<const KavrelSdkConfig> kavrelConfigWithAppId(
      const std::string& appId, const std::string& appKey, int64_t takuDataConsentSet,
      std::optional<int64_t> coppaAge, int64_t takuPersonalizedAdState, bool debugMode);

  std::optional<std::string> caid() const;
  void setCaid(std::optional<std::string> caid);
  std::optional<std::string> caidVersion() const;
  void setCaidVersion(std::optional<std::string> caidVersion);
  bool allowCaid() const;
  void setAllowCaid(bool allowCaid);
  std::shared_ptr<KavrelPrivacyProvider> privacyProvider() const;
  void setPrivacyProvider(std::shared_ptr<KavrelPrivacyProvider> provider);
  std::optional<int64_t> gdprConsentOverride() const;
  void setGdprConsentOverride(std::optional<int64_t> value);
  std::optional<int64_t> coppaStatusOverride() const;
  void setCoppaStatusOverride(std::optional<int64_t> value);
  std::optional<int64_t> ccpaOptOutStatusOverride() const;
  void setCcpaOptOutStatusOverride(std::optional<int64_t> value);
  std::optional<int64_t> limitAdTrackingStatusOverride() const;
  void setLimitAdTrackingStatusOverride(std::optional<int64_t> value);

  // A configuration with the initial values: no CAID, no provider, no overrides. The shared one returns
  // to them with the process resets.
  KavrelTakuAdapterConfiguration();
  ~KavrelTakuAdapterConfiguration();
  KavrelTakuAdapterConfiguration(const KavrelTakuAdapterConfiguration&) = delete;
  KavrelTakuAdapterConfiguration& operator=(const KavrelTakuAdapterConfiguration&) = delete;

 private:
  struct Impl;
  // The fields above, behind the configuration's lock.
  const std::unique_ptr<Impl> impl_;
};

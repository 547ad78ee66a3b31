#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

// An ad's SKAdNetwork parameters, carried for monitoring and for the identifier check; nothing hands them to
// StoreKit. Immutable; any thread. Copying returns the same object.
class KavrelSKAdNetworkInfo : public std::enable_shared_from_this<KavrelSKAdNetworkInfo> {
 public:
  // The identifiers are normalised (strings only, trimmed, lower-cased, blanks and repeats dropped, first
  // occurrence kept); each optional string is trimmed and becomes nothing when empty.
  static std::shared_ptr<const KavrelSKAdNetworkInfo> infoWithEnabled(
      bool enabled, const std::optional<std::string>& version, const nlohmann::json& networkIdentifiers,
      const std::optional<std::string>& sourceAppId, const std::optional<std::string>& campaignId,
      const std::optional<std::string>& productPageId, const std::optional<std::string>& signaturePayload);
  static std::shared_ptr<const KavrelSKAdNetworkInfo> infoWithEnabled(
      bool enabled, const std::optional<std::string>& version,
      const std::vector<std::string>& networkIdentifiers, const std::optional<std::string>& sourceAppId,
      const std::optional<std::string>& campaignId, const std::optional<std::string>& productPageId,
      const std::optional<std::string>& signaturePayload);

  KavrelSKAdNetworkInfo(const KavrelSKAdNetworkInfo&) = delete;
  KavrelSKAdNetworkInfo& operator=(const KavrelSKAdNetworkInfo&) = delete;

  bool isEnabled() const { return enabled_; }
  const std::optional<std::string>& version() const { return version_; }
  const std::vector<std::string>& networkIdentifiers() const { return networkIdentifiers_; }
  const std::optional<std::string>& sourceAppId() const { return sourceAppId_; }
  const std::optional<std::string>& campaignId() const { return campaignId_; }
  const std::optional<std::string>& productPageId() const { return productPageId_; }
  const std::optional<std::string>& signaturePayload() const { return signaturePayload_; }
  bool hasNetworkIdentifiers() const { return !networkIdentifiers_.empty(); }

  std::shared_ptr<const KavrelSKAdNetworkInfo> copy() const { return shared_from_this(); }

 private:
  KavrelSKAdNetworkInfo() = default;

  bool enabled_ = false;
  std::optional<std::string> version_;
  std::vector<std::string> networkIdentifiers_;
  std::optional<std::string> sourceAppId_;
  std::optional<std::string> campaignId_;
  std::optional<std::string> productPageId_;
  std::optional<std::string> signaturePayload_;
};

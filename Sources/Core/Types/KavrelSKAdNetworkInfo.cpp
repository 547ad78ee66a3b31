/*
 * Builds the immutable SKAdNetwork info record. Optional strings are trimmed and become nothing
 * when blank, and identifiers go through the validator's normaliser. The vector overload wraps its
 * list in a JSON array and calls the JSON overload, so both overloads normalise in exactly the
 * same way.
 */
#include "Sources/Core/Types/KavrelSKAdNetworkInfo.h"

#include <nlohmann/json.hpp>

#include "Platform/Foundation/Strings.h"
#include "Sources/Core/Types/KavrelSKAdNetworkValidator.h"

namespace {

// A whitespace-only value such as " \n" becomes nullopt rather than "", so readers only need to
// test whether a value is present.
std::optional<std::string> trimmedOrNothing(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string trimmed = kavrel::platform::foundation::trimWhitespaceAndNewlines(*value);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace

std::shared_ptr<const KavrelSKAdNetworkInfo> KavrelSKAdNetworkInfo::infoWithEnabled(
    bool enabled, const std::optional<std::string>& version, const nlohmann::json& networkIdentifiers,
    const std::optional<std::string>& sourceAppId, const std::optional<std::string>& campaignId,
    const std::optional<std::string>& productPageId, const std::optional<std::string>& signaturePayload) {
  // Built with `new` because the constructor is private, which std::make_shared cannot call.
  std::shared_ptr<KavrelSKAdNetworkInfo> info(new KavrelSKAdNetworkInfo());
  info->enabled_ = enabled;
  info->version_ = trimmedOrNothing(version);
  // A JSON value that is not an array yields an empty list, so hasNetworkIdentifiers() is false.
  // Example: [" ABC ", "abc", 5, ""] gives ["abc"].
  info->networkIdentifiers_ =
      KavrelSKAdNetworkValidator::normalizedNetworkIdentifiersFromArray(networkIdentifiers);
  info->sourceAppId_ = trimmedOrNothing(sourceAppId);
  info->campaignId_ = trimmedOrNothing(campaignId);
  info->productPageId_ = trimmedOrNothing(productPageId);
  info->signaturePayload_ = trimmedOrNothing(signaturePayload);
  return info;
}

std::shared_ptr<const KavrelSKAdNetworkInfo> KavrelSKAdNetworkInfo::infoWithEnabled(
    bool enabled, const std::optional<std::string>& version,
    const std::vector<std::string>& networkIdentifiers, const std::optional<std::string>& sourceAppId,
    const std::optional<std::string>& campaignId, const std::optional<std::string>& productPageId,
    const std::optional<std::string>& signaturePayload) {
  // A vector of strings converts to a JSON array of strings, so every element passes the
  // validator's string filter.
  return infoWithEnabled(enabled, version, nlohmann::json(networkIdentifiers), sourceAppId, campaignId,
                         productPageId, signaturePayload);
}

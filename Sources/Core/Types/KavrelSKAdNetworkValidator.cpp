/*
 * Normalises SKAdNetwork identifiers, reads the ones the bundle declares under "SKAdNetworkItems",
 * and returns the given ones the bundle lacks. The validate methods go through the missing-list
 * methods and then reportMissing, which turns the list into a bool and logs in debug mode. Both
 * the given and the declared identifiers pass through the same trim, lower-case and dedupe steps,
 * so matching does not depend on case or surrounding spaces. The bundle is read only when at least
 * one normalised identifier is given.
 */
#include "Sources/Core/Types/KavrelSKAdNetworkValidator.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/Strings.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Core/Types/KavrelSKAdNetworkInfo.h"

namespace foundation = kavrel::platform::foundation;

namespace {

// Steps 1 to 3 of the rule: trimmed and lower-cased, "" for a blank.
std::string normalizedIdentifier(const std::string& identifier) {
  // Trims first and lower-cases second; a blank such as "  " becomes "", which appendUnique then
  // drops.
  return foundation::lowercasedPosix(foundation::trimWhitespaceAndNewlines(identifier));
}

// The linear search keeps the first occurrence and the input order, at a cost of n² comparisons
// for long lists.
void appendUnique(std::vector<std::string>& into, std::string identifier) {
  if (identifier.empty()) return;
  if (std::find(into.begin(), into.end(), identifier) != into.end()) return;
  into.push_back(std::move(identifier));
}

// A null bundle falls back to the main bundle, so callers may pass nullptr.
std::shared_ptr<foundation::Bundle> bundleOrMain(const std::shared_ptr<foundation::Bundle>& bundle) {
  return bundle ? bundle : foundation::Bundle::mainBundle();
}

// An empty list means success; the log line is built only in debug mode, and the result is false
// whether or not anything is logged.
bool reportMissing(const std::vector<std::string>& missing) {
  if (missing.empty()) return true;
  if (KavrelLogger::isDebugMode()) {
    std::string joined;
    // Joins with "," and no spaces, the first id without a leading comma. Example: ["abc","def"]
    // gives "abc,def".
    for (const auto& id : missing) joined += (joined.empty() ? "" : ",") + id;
    KavrelLog::w("SKAdNetwork",
                 foundation::stringWithFormat("Missing SKAdNetworkItems identifiers: %@", joined));
  }
  return false;
}

}  // namespace

std::vector<std::string> KavrelSKAdNetworkValidator::normalizedNetworkIdentifiersFromArray(
    const nlohmann::json& identifiers) {
  std::vector<std::string> result;
  // Anything but an array, including null or an object, gives an empty result rather than an
  // error.
  if (!identifiers.is_array()) return result;
  for (const auto& element : identifiers) {
    if (element.is_string()) appendUnique(result, normalizedIdentifier(element.get<std::string>()));
  }
  return result;
}

std::vector<std::string> KavrelSKAdNetworkValidator::normalizedNetworkIdentifiersFromArray(
    const std::vector<std::string>& identifiers) {
  std::vector<std::string> result;
  for (const auto& identifier : identifiers) appendUnique(result, normalizedIdentifier(identifier));
  return result;
}

std::vector<std::string> KavrelSKAdNetworkValidator::configuredNetworkIdentifiersInBundle(
    const std::shared_ptr<Bundle>& bundle) {
  std::vector<std::string> result;
  // A missing key or a value that is not an array yields no declared identifiers, so every given
  // identifier then counts as missing.
  const auto items = bundleOrMain(bundle)->objectForInfoDictionaryKey("SKAdNetworkItems");
  if (!items || !items->is_array()) return result;
  for (const auto& item : *items) {
    // Entries that are not dictionaries, or that lack a string "SKAdNetworkIdentifier", are
    // skipped without a log.
    if (!item.is_object()) continue;
    auto it = item.find("SKAdNetworkIdentifier");
    if (it == item.end() || !it->is_string()) continue;
    appendUnique(result, normalizedIdentifier(it->get<std::string>()));
  }
  return result;
}

std::vector<std::string> KavrelSKAdNetworkValidator::missingNetworkIdentifiersForNetworkIdentifiers(
    const std::vector<std::string>& identifiers, const std::shared_ptr<Bundle>& bundle) {
  const auto given = normalizedNetworkIdentifiersFromArray(identifiers);
  // Returning early here skips the bundle read when nothing valid is given, for example when all
  // given ids are blank.
  if (given.empty()) return {};
  const auto declared = configuredNetworkIdentifiersInBundle(bundle);
  std::vector<std::string> missing;
  for (const auto& id : given) {
    // Example: given [" ABC ", "def"] and a declared "abc", the given list normalises to
    // ["abc","def"] and only "def" is missing.
    if (std::find(declared.begin(), declared.end(), id) == declared.end()) missing.push_back(id);
  }
  return missing;
}

std::vector<std::string> KavrelSKAdNetworkValidator::missingNetworkIdentifiersForInfo(
    const std::shared_ptr<const KavrelSKAdNetworkInfo>& info, const std::shared_ptr<Bundle>& bundle) {
  // Null, disabled, or identifier-free info yields an empty list, which validateInfo reports as
  // true.
  if (!info || !info->isEnabled() || !info->hasNetworkIdentifiers()) return {};
  return missingNetworkIdentifiersForNetworkIdentifiers(info->networkIdentifiers(), bundle);
}

bool KavrelSKAdNetworkValidator::validateNetworkIdentifiers(const std::vector<std::string>& identifiers,
                                                            const std::shared_ptr<Bundle>& bundle) {
  return reportMissing(missingNetworkIdentifiersForNetworkIdentifiers(identifiers, bundle));
}

bool KavrelSKAdNetworkValidator::validateInfo(const std::shared_ptr<const KavrelSKAdNetworkInfo>& info,
                                              const std::shared_ptr<Bundle>& bundle) {
  return reportMissing(missingNetworkIdentifiersForInfo(info, bundle));
}

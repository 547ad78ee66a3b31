/*
 * Public entry points for SKAdNetwork identifier checks; both forward unchanged to
 * KavrelSKAdNetworkValidator and add no logic of their own.
 */
#include <KavrelAdSDK/KavrelSKAdNetwork.h>

#include "Sources/Core/Types/KavrelSKAdNetworkValidator.h"

std::vector<std::string> KavrelSKAdNetwork::missingNetworkIdentifiersForNetworkIdentifiers(
    const std::vector<std::string>& identifiers, const std::shared_ptr<Bundle>& bundle) {
  return KavrelSKAdNetworkValidator::missingNetworkIdentifiersForNetworkIdentifiers(identifiers, bundle);
}

bool KavrelSKAdNetwork::containsRequiredNetworkIdentifiers(const std::vector<std::string>& identifiers,
                                                           const std::shared_ptr<Bundle>& bundle) {
  // Unlike the method above, this path goes through the validator's reporting step, so missing
  // identifiers are also logged in debug mode.
  return KavrelSKAdNetworkValidator::validateNetworkIdentifiers(identifiers, bundle);
}

#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace kavrel::platform::foundation {
class Bundle;
}
class KavrelSKAdNetworkInfo;

// Checks an ad's SKAdNetwork identifiers against the ones the app declares in its Info.plist
// ("SKAdNetworkItems", each a dictionary with "SKAdNetworkIdentifier"). Identifiers compare after
// normalisation: strings only, trimmed, lower-cased, blanks dropped, repeats dropped (first one kept, order
// kept). Stateless; any thread. A null bundle means the main bundle.
class KavrelSKAdNetworkValidator {
 public:
  using Bundle = kavrel::platform::foundation::Bundle;

  // The normalised identifiers of a JSON array (members that are not strings are skipped); empty for
  // anything else.
  static std::vector<std::string> normalizedNetworkIdentifiersFromArray(const nlohmann::json& identifiers);
  static std::vector<std::string> normalizedNetworkIdentifiersFromArray(
      const std::vector<std::string>& identifiers);
  static std::vector<std::string> configuredNetworkIdentifiersInBundle(const std::shared_ptr<Bundle>& bundle);

  // The normalised given identifiers the bundle does not declare, in order; empty when none are given (the
  // bundle is then not read).
  static std::vector<std::string> missingNetworkIdentifiersForNetworkIdentifiers(
      const std::vector<std::string>& identifiers, const std::shared_ptr<Bundle>& bundle);
  // The same for the info's identifiers when it is enabled and has some; empty otherwise (null included).
  static std::vector<std::string> missingNetworkIdentifiersForInfo(
      const std::shared_ptr<const KavrelSKAdNetworkInfo>& info, const std::shared_ptr<Bundle>& bundle);

  // True when nothing is missing; otherwise logs the missing identifiers in debug mode.
  static bool validateNetworkIdentifiers(const std::vector<std::string>& identifiers,
                                         const std::shared_ptr<Bundle>& bundle);
  static bool validateInfo(const std::shared_ptr<const KavrelSKAdNetworkInfo>& info,
                           const std::shared_ptr<Bundle>& bundle);

  KavrelSKAdNetworkValidator() = delete;
};

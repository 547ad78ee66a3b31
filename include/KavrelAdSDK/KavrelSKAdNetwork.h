#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kavrel::platform::foundation {
class Bundle;
}

// The publisher's check of SKAdNetwork identifiers against an Info.plist (the main bundle's unless a bundle
// is given; null means main). Class methods; any thread.
class KavrelSKAdNetwork {
 public:
  using Bundle = kavrel::platform::foundation::Bundle;

  // The normalised identifiers the bundle does not declare, in order.
  static std::vector<std::string> missingNetworkIdentifiersForNetworkIdentifiers(
      const std::vector<std::string>& identifiers, const std::shared_ptr<Bundle>& bundle = nullptr);
  // True when the bundle declares every identifier (also for an empty list).
  static bool containsRequiredNetworkIdentifiers(const std::vector<std::string>& identifiers,
                                                 const std::shared_ptr<Bundle>& bundle = nullptr);

  KavrelSKAdNetwork() = delete;
};

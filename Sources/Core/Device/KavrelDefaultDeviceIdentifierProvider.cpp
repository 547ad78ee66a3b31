#include "Sources/Core/Device/KavrelDefaultDeviceIdentifierProvider.h"

#include "Platform/Services/Device.h"
#include "Platform/Services/TrackingServices.h"

namespace services = kavrel::platform::services;

// The services are the host's code: anything they throw must not reach the request being built.

std::optional<std::string> KavrelDefaultDeviceIdentifierProvider::idfv() {
  try {
    return services::identifierForVendor();
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::string> KavrelDefaultDeviceIdentifierProvider::idfa() {
  try {
    auto manager = services::advertisingIdentifierManager();
    if (!manager) return std::nullopt;
    return manager->advertisingIdentifier();
  } catch (...) {
    return std::nullopt;
  }
}

int64_t KavrelDefaultDeviceIdentifierProvider::attAuthorizationState() {
  try {
    auto manager = services::trackingAuthorizationManager();
    if (!manager) return 0;
    const int64_t status = manager->trackingAuthorizationStatus();
    // The system's statuses run 0 to 3; anything else is not a status it gives.
    if (status < 0 || status >= 4) return 0;
    return status + 1;
  } catch (...) {
    return 0;
  }
}

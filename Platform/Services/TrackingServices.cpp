#include "Platform/Services/TrackingServices.h"

#include "Platform/Services/InstalledService.h"

namespace kavrel::platform::services {
namespace {

InstalledService<TrackingAuthorizationManager>& installedTracking() {
  static auto& slot = *new InstalledService<TrackingAuthorizationManager>();
  return slot;
}

InstalledService<AdvertisingIdentifierManager>& installedAdvertising() {
  static auto& slot = *new InstalledService<AdvertisingIdentifierManager>();
  return slot;
}

}  // namespace

std::shared_ptr<TrackingAuthorizationManager> trackingAuthorizationManager() {
  return installedTracking().get();
}

std::shared_ptr<AdvertisingIdentifierManager> advertisingIdentifierManager() {
  return installedAdvertising().get();
}

void setTrackingAuthorizationManager(std::shared_ptr<TrackingAuthorizationManager> manager) {
  installedTracking().set(std::move(manager));
}

void setAdvertisingIdentifierManager(std::shared_ptr<AdvertisingIdentifierManager> manager) {
  installedAdvertising().set(std::move(manager));
}

void ScriptedTrackingServices::setStatus(int64_t status) {
  std::lock_guard lock(mutex_);
  status_ = status;
}

void ScriptedTrackingServices::setAdvertisingIdentifier(std::optional<std::string> identifier) {
  std::lock_guard lock(mutex_);
  advertisingIdentifier_ = std::move(identifier);
}

int64_t ScriptedTrackingServices::trackingAuthorizationStatus() {
  std::lock_guard lock(mutex_);
  return status_;
}

std::optional<std::string> ScriptedTrackingServices::advertisingIdentifier() {
  std::lock_guard lock(mutex_);
  return advertisingIdentifier_;
}

}  // namespace kavrel::platform::services

/*
 * Answers the library's privacy questions from the tester's switches and the platform's services.
 * The IDFA and CAID getters each check their own can-collect answer first and return nothing when
 * it is false.
 */
#include "Demo/KavrelDemoPrivacyProvider.h"

#include "Platform/Services/Device.h"
#include "Platform/Services/TrackingServices.h"

namespace services = kavrel::platform::services;

std::string KavrelDemoPrivacyProvider::caidValue() const {
  std::lock_guard lock(mutex_);
  return caidValue_;
}

void KavrelDemoPrivacyProvider::setCaidValue(std::string value) {
  std::lock_guard lock(mutex_);
  caidValue_ = std::move(value);
}

std::string KavrelDemoPrivacyProvider::caidVersionValue() const {
  std::lock_guard lock(mutex_);
  return caidVersionValue_;
}

void KavrelDemoPrivacyProvider::setCaidVersionValue(std::string value) {
  std::lock_guard lock(mutex_);
  caidVersionValue_ = std::move(value);
}

int64_t KavrelDemoPrivacyProvider::trackingAuthorizationStatus() {
  auto manager = services::trackingAuthorizationManager();
  // Without a tracking manager the status reads as not determined, which keeps the IDFA off.
  return manager ? manager->trackingAuthorizationStatus() : services::kTrackingAuthorizationNotDetermined;
}

std::optional<std::string> KavrelDemoPrivacyProvider::idfv() { return services::identifierForVendor(); }

std::optional<bool> KavrelDemoPrivacyProvider::canCollectIdfa() {
  // Needs both the tester's switch and an authorised status; a denied or undetermined status gives
  // false.
  return allowIdfa() && trackingAuthorizationStatus() == services::kTrackingAuthorizationAuthorized;
}

std::optional<std::string> KavrelDemoPrivacyProvider::idfa() {
  if (!canCollectIdfa().value_or(false)) return std::nullopt;
  auto manager = services::advertisingIdentifierManager();
  // Also nothing when there is no advertising identifier manager.
  return manager ? manager->advertisingIdentifier() : std::nullopt;
}

std::optional<bool> KavrelDemoPrivacyProvider::canCollectCaid() {
  std::lock_guard lock(mutex_);
  // Both CAID strings must be non-empty; the lock makes the two be read together.
  return allowCaid() && !caidValue_.empty() && !caidVersionValue_.empty();
}

std::optional<std::string> KavrelDemoPrivacyProvider::caid() {
  if (!canCollectCaid().value_or(false)) return std::nullopt;
  return caidValue();
}

std::optional<std::string> KavrelDemoPrivacyProvider::caidVersion() {
  if (!canCollectCaid().value_or(false)) return std::nullopt;
  return caidVersionValue();
}

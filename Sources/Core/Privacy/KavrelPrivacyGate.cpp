/*
 * Decides whether each device identifier, or sensor data, may be collected. It combines the
 * configuration's privacy statuses, the tracking authorisation and the privacy provider's own
 * answer. Every check runs the configuration tests first and asks the provider last through
 * callBoolSelector. That call turns a missing provider, an unanswered question or any exception
 * into false, logging a warning only for exceptions and only in debug mode. Nothing is cached:
 * each call reads the values of that moment.
 */
#include "Sources/Core/Privacy/KavrelPrivacyGate.h"

#include <KavrelAdSDK/KavrelSdkConfig.h>

#include <exception>

#include "Platform/Foundation/Format.h"
#include "Sources/Core/Errors/KavrelException.h"
#include "Sources/Core/Logging/KavrelLog.h"

namespace foundation = kavrel::platform::foundation;

namespace {

// Returns early outside debug mode, so release builds stay silent about a provider that throws.
void warnProviderFailed(std::string_view name, std::string_view reason) {
  if (!KavrelLogger::isDebugMode()) return;
  KavrelLog::w("PrivacyGate", foundation::stringWithFormat("Privacy provider %@ failed: %@", name, reason));
}

}  // namespace

// 0 (unknown) and any value outside 1–4 fall to "unknown".
const char* KavrelAttAuthorizationStateWireValue(int64_t state) {
  switch (state) {
    case KavrelAttAuthorizationStateNotDetermined:
      return "not_determined";
    case KavrelAttAuthorizationStateRestricted:
      return "restricted";
    case KavrelAttAuthorizationStateDenied:
      return "denied";
    case KavrelAttAuthorizationStateAuthorized:
      return "authorized";
    default:
      return "unknown";
  }
}

bool KavrelPrivacyGate::allowsSensitiveCollectionForConfig(
    const std::shared_ptr<const KavrelSdkConfig>& config) {
  // A missing configuration imposes no restriction here; the caller's later checks still apply.
  if (!config) return true;
  // For example, COPPA 0, GDPR 1 and CCPA 0 pass, while GDPR 2 alone refuses.
  return config->coppaStatus() != 1 && config->gdprConsentStatus() != 2 && config->ccpaOptOutStatus() != 2;
}

bool KavrelPrivacyGate::canCollectIdfvWithProvider(const std::shared_ptr<KavrelPrivacyProvider>& provider,
                                                   const std::shared_ptr<const KavrelSdkConfig>& config) {
  // `&&` short-circuits, so the provider is never asked when the configuration already refuses.
  return allowsSensitiveCollectionForConfig(config) &&
         callBoolSelector("canCollectIdfv", &KavrelPrivacyProvider::canCollectIdfv, provider, false);
}

bool KavrelPrivacyGate::canCollectIdfaWithProvider(const std::shared_ptr<KavrelPrivacyProvider>& provider,
                                                   const std::shared_ptr<const KavrelSdkConfig>& config,
                                                   int64_t attStatus) {
  if (!allowsSensitiveCollectionForConfig(config)) return false;
  // Only state 4 passes; not determined (1) and unknown (0) both refuse.
  if (attStatus != KavrelAttAuthorizationStateAuthorized) return false;
  // With a null configuration this check is skipped, and the advertising id may still pass on the
  // provider's answer.
  if (config && config->limitAdTrackingStatus() == 2) return false;
  return callBoolSelector("canCollectIdfa", &KavrelPrivacyProvider::canCollectIdfa, provider, false);
}

bool KavrelPrivacyGate::canCollectCaidWithProvider(const std::shared_ptr<KavrelPrivacyProvider>& provider,
                                                   const std::shared_ptr<const KavrelSdkConfig>& config) {
  return allowsSensitiveCollectionForConfig(config) &&
         callBoolSelector("canCollectCaid", &KavrelPrivacyProvider::canCollectCaid, provider, false);
}

bool KavrelPrivacyGate::canUseSensorWithProvider(const std::shared_ptr<KavrelPrivacyProvider>& provider,
                                                 const std::shared_ptr<const KavrelSdkConfig>& config,
                                                 bool runtimeUseSensor) {
  // The privacy statuses are not consulted here; all three switches must be on before the provider
  // is asked.
  if (!runtimeUseSensor || !config || !config->isUseSensor()) return false;
  return callBoolSelector("canCollectSensorData", &KavrelPrivacyProvider::canCollectSensorData, provider,
                          false);
}

bool KavrelPrivacyGate::callBoolSelector(std::string_view name, BoolQuestion question,
                                         const std::shared_ptr<KavrelPrivacyProvider>& provider,
                                         bool defaultValue) {
  // A null member pointer is guarded as well as a null provider, because dereferencing either
  // would be undefined.
  if (!provider || question == nullptr) return defaultValue;
  try {
    // A provider that returns nullopt (no answer) yields the default.
    return ((*provider).*question)().value_or(defaultValue);
  } catch (const KavrelException& e) {
    warnProviderFailed(name, e.reason());
  } catch (const std::exception& e) {
    warnProviderFailed(name, e.what());
  } catch (...) {
    warnProviderFailed(name, "unknown exception");
  }
  // Reached only after an exception has been caught and logged.
  return defaultValue;
}

#pragma once

#include <KavrelAdSDK/KavrelPrivacyProvider.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class KavrelSdkConfig;

// The app-tracking authorisation as the library codes it: the system's status plus one, 0 when unknown.
enum KavrelAttAuthorizationState : int64_t {
  KavrelAttAuthorizationStateUnknown = 0,
  KavrelAttAuthorizationStateNotDetermined = 1,
  KavrelAttAuthorizationStateRestricted = 2,
  KavrelAttAuthorizationStateDenied = 3,
  KavrelAttAuthorizationStateAuthorized = 4,
};

// The wire name of a state: "not_determined", "restricted", "denied", "authorized"; "unknown" otherwise.
const char* KavrelAttAuthorizationStateWireValue(int64_t state);

// Decides which device identifiers may leave the device: the publisher's COPPA, GDPR and CCPA statuses,
// then the tracking authorisation (advertising id only), then the provider's own answer, asked last and
// only when every other condition allows. Stateless: every call re-evaluates with the values of that
// moment. Any thread. Nothing the provider throws escapes: it counts as NO.
class KavrelPrivacyGate {
 public:
  using BoolQuestion = std::optional<bool> (KavrelPrivacyProvider::*)();

  // False when COPPA is 1 (child-directed), GDPR 2 (consent denied) or CCPA 2 (opted out); true otherwise,
  // also for a null configuration.
  static bool allowsSensitiveCollectionForConfig(const std::shared_ptr<const KavrelSdkConfig>& config);

  static bool canCollectIdfvWithProvider(const std::shared_ptr<KavrelPrivacyProvider>& provider,
                                         const std::shared_ptr<const KavrelSdkConfig>& config);
  // Also needs the state authorized (4) and limit-ad-tracking not 2.
  static bool canCollectIdfaWithProvider(const std::shared_ptr<KavrelPrivacyProvider>& provider,
                                         const std::shared_ptr<const KavrelSdkConfig>& config,
                                         int64_t attStatus);
  static bool canCollectCaidWithProvider(const std::shared_ptr<KavrelPrivacyProvider>& provider,
                                         const std::shared_ptr<const KavrelSdkConfig>& config);
  // The run-time switch, the configuration's sensor switch and the provider's answer; the privacy statuses
  // do not apply. False without a configuration.
  static bool canUseSensorWithProvider(const std::shared_ptr<KavrelPrivacyProvider>& provider,
                                       const std::shared_ptr<const KavrelSdkConfig>& config,
                                       bool runtimeUseSensor);

  // The provider's answer to `question`, or `defaultValue` when there is no provider, the operation is not
  // implemented or it throws (a warning naming `name` is logged in debug mode).
  static bool callBoolSelector(std::string_view name, BoolQuestion question,
                               const std::shared_ptr<KavrelPrivacyProvider>& provider, bool defaultValue);

  KavrelPrivacyGate() = delete;
};

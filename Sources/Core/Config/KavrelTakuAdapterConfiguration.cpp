/*
 * Turns the host's adapter settings and the caller's consent flags into a KavrelSdkConfig. One
 * shared configuration object holds the CAID values, a CAID switch, an optional host privacy
 * provider and four status overrides under a single mutex. kavrelConfigWithAppId copies these
 * under that lock and derives the GDPR, COPPA, CCPA and limit-ad-tracking codes. It then wraps the
 * host provider in a KavrelTakuPrivacyProvider, which also gates sensitive identifiers on the
 * derived codes. A registered process reset returns the shared object's fields to their initial
 * values.
 */
#include <KavrelAdSDK/KavrelSdkConfig.h>
#include <KavrelAdSDK/KavrelTakuAdapterConfiguration.h>

#include <mutex>

#include "Platform/Foundation/ProcessReset.h"
#include "Platform/Foundation/Strings.h"
#include "Sources/Core/Privacy/KavrelPrivacyGate.h"

namespace foundation = kavrel::platform::foundation;

namespace {

// Only 0, 1 and 2 pass. A value such as 3 or -1, or an unset one, becomes nullopt, so an
// out-of-range override is ignored instead of forwarded.
std::optional<int64_t> validOverride(const std::optional<int64_t>& value) {
  if (value && *value >= 0 && *value <= 2) return value;
  return std::nullopt;
}

// An unset answer becomes the empty string, which the callers below treat as no value.
std::string nonEmptyOr(const std::optional<std::string>& answer) { return answer.value_or(std::string()); }

}  // namespace

// --- KavrelTakuPrivacyProvider --------------------------------------------------------------------------

KavrelTakuPrivacyProvider::KavrelTakuPrivacyProvider(std::shared_ptr<KavrelPrivacyProvider> hostProvider,
                                                     std::string caidValue, std::string caidVersionValue,
                                                     bool allowCaidValue, bool sensitiveIdentifiersAllowed)
    : hostProvider_(std::move(hostProvider)),
      caidValue_(std::move(caidValue)),
      caidVersionValue_(std::move(caidVersionValue)),
      allowCaidValue_(allowCaidValue),
      sensitiveIdentifiersAllowed_(sensitiveIdentifiersAllowed) {}

// The derived sensitive flag vetoes first. With no host provider the answer is YES, and a host
// answer of nullopt also counts as YES.
std::optional<bool> KavrelTakuPrivacyProvider::canCollectIdfv() {
  if (!sensitiveIdentifiersAllowed_) return false;
  if (!hostProvider_) return true;
  return hostProvider_->canCollectIdfv().value_or(true);
}

std::optional<std::string> KavrelTakuPrivacyProvider::idfv() {
  return hostProvider_ ? hostProvider_->idfv() : std::nullopt;
}

// Same rule as canCollectIdfv.
std::optional<bool> KavrelTakuPrivacyProvider::canCollectIdfa() {
  if (!sensitiveIdentifiersAllowed_) return false;
  if (!hostProvider_) return true;
  return hostProvider_->canCollectIdfa().value_or(true);
}

std::optional<std::string> KavrelTakuPrivacyProvider::idfa() {
  return hostProvider_ ? hostProvider_->idfa() : std::nullopt;
}

// A non-empty configured CAID wins over the host's. Otherwise the host's answer is used, and an
// unset answer becomes empty.
std::string KavrelTakuPrivacyProvider::effectiveCaid() {
  if (!caidValue_.empty()) return caidValue_;
  return hostProvider_ ? nonEmptyOr(hostProvider_->caid()) : std::string();
}

std::string KavrelTakuPrivacyProvider::effectiveCaidVersion() {
  if (!caidVersionValue_.empty()) return caidVersionValue_;
  return hostProvider_ ? nonEmptyOr(hostProvider_->caidVersion()) : std::string();
}

// Requires the sensitive flag, the CAID switch, and both a CAID and a version from either source.
// Only then does the host get to veto, with an unset host answer counting as YES.
std::optional<bool> KavrelTakuPrivacyProvider::canCollectCaid() {
  if (!sensitiveIdentifiersAllowed_ || !allowCaidValue_) return false;
  if (effectiveCaid().empty() || effectiveCaidVersion().empty()) return false;
  if (!hostProvider_) return true;
  return hostProvider_->canCollectCaid().value_or(true);
}

std::optional<std::string> KavrelTakuPrivacyProvider::caid() {
  // Permission is checked again on every call, so the value and the version are handed out only
  // together. The host's value is returned exactly as the host gives it.
  if (!canCollectCaid().value_or(false)) return std::nullopt;
  if (!caidValue_.empty()) return caidValue_;
  return hostProvider_ ? hostProvider_->caid() : std::nullopt;
}

std::optional<std::string> KavrelTakuPrivacyProvider::caidVersion() {
  if (!canCollectCaid().value_or(false)) return std::nullopt;
  if (!caidVersionValue_.empty()) return caidVersionValue_;
  return hostProvider_ ? hostProvider_->caidVersion() : std::nullopt;
}

// Unlike the identifier questions, location, carrier and sensor default to NO when there is no
// host or the host gives no answer.
std::optional<bool> KavrelTakuPrivacyProvider::canCollectLocation() {
  return hostProvider_ ? hostProvider_->canCollectLocation().value_or(false) : false;
}

std::optional<KavrelLocation> KavrelTakuPrivacyProvider::location() {
  return hostProvider_ ? hostProvider_->location() : std::nullopt;
}

std::optional<bool> KavrelTakuPrivacyProvider::canCollectCarrierInfo() {
  return hostProvider_ ? hostProvider_->canCollectCarrierInfo().value_or(false) : false;
}

std::optional<bool> KavrelTakuPrivacyProvider::canCollectSensorData() {
  return hostProvider_ ? hostProvider_->canCollectSensorData().value_or(false) : false;
}

// --- KavrelTakuAdapterConfiguration ---------------------------------------------------------------------

struct KavrelTakuAdapterConfiguration::Impl {
  // Back to the initial values.
  void reset();

  std::mutex mutex_;
  std::optional<std::string> caid_;
  std::optional<std::string> caidVersion_;
  bool allowCaid_ = false;
  std::shared_ptr<KavrelPrivacyProvider> privacyProvider_;
  std::optional<int64_t> gdprConsentOverride_;
  std::optional<int64_t> coppaStatusOverride_;
  std::optional<int64_t> ccpaOptOutStatusOverride_;
  std::optional<int64_t> limitAdTrackingStatusOverride_;
};

// `old` is declared before the lock, so the replaced provider is released after the mutex is
// unlocked. Any destructor of the host's provider therefore runs outside the lock.
void KavrelTakuAdapterConfiguration::Impl::reset() {
  std::shared_ptr<KavrelPrivacyProvider> old;
  std::lock_guard lock(mutex_);
  caid_.reset();
  caidVersion_.reset();
  allowCaid_ = false;
  old = std::move(privacyProvider_);
  gdprConsentOverride_.reset();
  coppaStatusOverride_.reset();
  ccpaOptOutStatusOverride_.reset();
  limitAdTrackingStatusOverride_.reset();
}

KavrelTakuAdapterConfiguration::KavrelTakuAdapterConfiguration() : impl_(std::make_unique<Impl>()) {}

KavrelTakuAdapterConfiguration::~KavrelTakuAdapterConfiguration() = default;

std::shared_ptr<KavrelTakuAdapterConfiguration> KavrelTakuAdapterConfiguration::sharedConfiguration() {
  // The shared_ptr is heap-allocated and never freed, so it survives static destruction. A process
  // reset clears the fields of this same object instead of replacing it, so callers who kept the
  // pointer see the reset values.
  static auto* shared = [] {
    auto* created = new std::shared_ptr<KavrelTakuAdapterConfiguration>(
        std::make_shared<KavrelTakuAdapterConfiguration>());
    foundation::registerProcessReset([created] { (*created)->impl_->reset(); });
    return created;
  }();
  return *shared;
}

std::shared_ptr<const KavrelSdkConfig> KavrelTakuAdapterConfiguration::kavrelConfigWithAppId(
    const std::string& appId, const std::string& appKey, int64_t takuDataConsentSet,
    std::optional<int64_t> coppaAge, int64_t takuPersonalizedAdState, bool debugMode) {
  // Everything is copied under the lock in one step, so the derivation below works on a consistent
  // set and holds no lock while running host code. CAID strings are trimmed and overrides are
  // range-filtered during the copy.
  std::shared_ptr<KavrelPrivacyProvider> host;
  std::string caid;
  std::string caidVersion;
  bool allowCaid = false;
  std::optional<int64_t> gdprOverride;
  std::optional<int64_t> coppaOverride;
  std::optional<int64_t> ccpaOverride;
  std::optional<int64_t> latOverride;
  {
    std::lock_guard lock(impl_->mutex_);
    host = impl_->privacyProvider_;
    caid = foundation::trimWhitespaceAndNewlines(impl_->caid_.value_or(std::string()));
    caidVersion = foundation::trimWhitespaceAndNewlines(impl_->caidVersion_.value_or(std::string()));
    allowCaid = impl_->allowCaid_;
    gdprOverride = validOverride(impl_->gdprConsentOverride_);
    coppaOverride = validOverride(impl_->coppaStatusOverride_);
    ccpaOverride = validOverride(impl_->ccpaOptOutStatusOverride_);
    latOverride = validOverride(impl_->limitAdTrackingStatusOverride_);
  }
  const int64_t s = takuDataConsentSet;
  const int64_t p = takuPersonalizedAdState;

  // GDPR: a 2 from either source beats a 1, otherwise the result is 0. For example, s = 1 with
  // override 2 gives 2, and s = 0 with override 1 gives 1.
  int64_t gdpr = 0;
  if (s == 2 || gdprOverride == 2) {
    gdpr = 2;
  } else if (s == 1 || gdprOverride == 1) {
    gdpr = 1;
  }

  // An age below 14 gives 1, 14 or more gives 2, and no age gives 0. A set override then merges
  // with priority 1, then 2, then 0. For example, age 20 with override 0 stays 2, no age with
  // override 2 gives 2, and age 10 with override 2 stays 1.
  int64_t coppa = coppaAge ? (*coppaAge < 14 ? 1 : 2) : 0;
  if (coppaOverride) {
    if (*coppaOverride == 1 || coppa == 1) {
      coppa = 1;
    } else if (*coppaOverride == 2 || coppa == 2) {
      coppa = 2;
    } else {
      coppa = 0;
    }
  }

  // CCPA comes only from the override, and is 0 when the override is unset or out of range.
  const int64_t ccpa = ccpaOverride.value_or(0);

  // Limit-ad-tracking: any 2 wins. A 1 needs s and p both equal to 1, or an override of 1. For
  // example, s = 1 and p = 0 with no override gives 0.
  int64_t lat = 0;
  if (s == 2 || p == 2 || latOverride == 2) {
    lat = 2;
  } else if ((s == 1 && p == 1) || latOverride == 1) {
    lat = 1;
  }

  // Requires both flags at 1 and none of the derived vetoes. For example, s = 1 and p = 1 with no
  // overrides and no age give gdpr 1, coppa 0, ccpa 0 and lat 1, which allows it; adding age 12
  // makes coppa 1 and turns it off.
  const bool sensitiveAllowed = s == 1 && p == 1 && gdpr != 2 && coppa != 1 && ccpa != 2 && lat != 2;

  auto wrapper =
      std::make_shared<KavrelTakuPrivacyProvider>(host, caid, caidVersion, allowCaid, sensitiveAllowed);
  // The host's own code: guarded as every other call into a privacy provider (a throw counts as NO).
  const bool useSensor = KavrelPrivacyGate::callBoolSelector(
      "canCollectSensorData", &KavrelPrivacyProvider::canCollectSensorData, host, false);

  // The config receives the wrapper, not the raw host provider, so every later privacy question
  // goes through the wrapper's gates.
  return KavrelSdkConfig::builderWithAppId(appId, appKey)
      ->withDebugMode(debugMode)
      ->withPrivacyProvider(wrapper)
      ->withGdprConsentStatus(gdpr)
      ->withCoppaStatus(coppa)
      ->withCcpaOptOutStatus(ccpa)
      ->withLimitAdTrackingStatus(lat)
      ->withUseSensor(useSensor)
      ->build();
}

// The getters return the values exactly as they were set. Trimming and range checks happen only
// when a config is built.
std::optional<std::string> KavrelTakuAdapterConfiguration::caid() const {
  std::lock_guard lock(impl_->mutex_);
  return impl_->caid_;
}

void KavrelTakuAdapterConfiguration::setCaid(std::optional<std::string> caid) {
  std::lock_guard lock(impl_->mutex_);
  impl_->caid_ = std::move(caid);
}

std::optional<std::string> KavrelTakuAdapterConfiguration::caidVersion() const {
  std::lock_guard lock(impl_->mutex_);
  return impl_->caidVersion_;
}

void KavrelTakuAdapterConfiguration::setCaidVersion(std::optional<std::string> caidVersion) {
  std::lock_guard lock(impl_->mutex_);
  impl_->caidVersion_ = std::move(caidVersion);
}

bool KavrelTakuAdapterConfiguration::allowCaid() const {
  std::lock_guard lock(impl_->mutex_);
  return impl_->allowCaid_;
}

void KavrelTakuAdapterConfiguration::setAllowCaid(bool allowCaid) {
  std::lock_guard lock(impl_->mutex_);
  impl_->allowCaid_ = allowCaid;
}

std::shared_ptr<KavrelPrivacyProvider> KavrelTakuAdapterConfiguration::privacyProvider() const {
  std::lock_guard lock(impl_->mutex_);
  return impl_->privacyProvider_;
}

// Same ordering as reset: the replaced provider is released after the mutex is unlocked.
void KavrelTakuAdapterConfiguration::setPrivacyProvider(std::shared_ptr<KavrelPrivacyProvider> provider) {
  std::shared_ptr<KavrelPrivacyProvider> old;
  std::lock_guard lock(impl_->mutex_);
  old = std::move(impl_->privacyProvider_);
  impl_->privacyProvider_ = std::move(provider);
}

std::optional<int64_t> KavrelTakuAdapterConfiguration::gdprConsentOverride() const {
  std::lock_guard lock(impl_->mutex_);
  return impl_->gdprConsentOverride_;
}

// Any value is stored here. Out-of-range values are dropped by validOverride when a config is
// built.
void KavrelTakuAdapterConfiguration::setGdprConsentOverride(std::optional<int64_t> value) {
  std::lock_guard lock(impl_->mutex_);
  impl_->gdprConsentOverride_ = value;
}

std::optional<int64_t> KavrelTakuAdapterConfiguration::coppaStatusOverride() const {
  std::lock_guard lock(impl_->mutex_);
  return impl_->coppaStatusOverride_;
}

void KavrelTakuAdapterConfiguration::setCoppaStatusOverride(std::optional<int64_t> value) {
  std::lock_guard lock(impl_->mutex_);
  impl_->coppaStatusOverride_ = value;
}

std::optional<int64_t> KavrelTakuAdapterConfiguration::ccpaOptOutStatusOverride() const {
  std::lock_guard lock(impl_->mutex_);
  return impl_->ccpaOptOutStatusOverride_;
}

void KavrelTakuAdapterConfiguration::setCcpaOptOutStatusOverride(std::optional<int64_t> value) {
  std::lock_guard lock(impl_->mutex_);
  impl_->ccpaOptOutStatusOverride_ = value;
}

std::optional<int64_t> KavrelTakuAdapterConfiguration::limitAdTrackingStatusOverride() const {
  std::lock_guard lock(impl_->mutex_);
  return impl_->limitAdTrackingStatusOverride_;
}

void KavrelTakuAdapterConfiguration::setLimitAdTrackingStatusOverride(std::optional<int64_t> value) {
  std::lock_guard lock(impl_->mutex_);
  impl_->limitAdTrackingStatusOverride_ = value;
}

/*
 * Builds the immutable SDK configuration from a chainable builder. Each with... setter stores its
 * value on the builder and returns the same builder, and build passes it to initWithBuilder.
 * initWithBuilder trims the id, key and channel strings, clamps both timeouts, uses an empty user
 * info in place of null and normalises the direct-download network types again. Those types always
 * end up as a non-empty set of values from 0 to 5, holding just 1 when nothing valid was given.
 * description prints the configuration without the app key, shows the channel id only as present
 * or absent, and names the category through KavrelAppCategoryWireValue.
 */
#include <KavrelAdSDK/KavrelSdkConfig.h>
#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <typeinfo>

#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/Strings.h"

namespace foundation = kavrel::platform::foundation;

namespace {

const char* yesNo(bool value) { return value ? "YES" : "NO"; }

// A non-positive value means unset and takes the fallback, and a larger value is capped at
// KavrelSdkRuntimeMaxTimeoutMs. Example: 0 or -5 gives the fallback, while a positive value at or
// under the cap is kept as is.
int64_t clampConfiguredTimeout(int64_t timeoutMs, int64_t fallback) {
  if (timeoutMs <= 0) return fallback;
  return timeoutMs > KavrelSdkRuntimeMaxTimeoutMs ? KavrelSdkRuntimeMaxTimeoutMs : timeoutMs;
}

// How an object prints itself by default: "<ClassName: 0x...>".
std::string objectDescription(const KavrelPrivacyProvider& provider) {
  // typeid names the dynamic type when the provider class is polymorphic. If demangling fails
  // (status other than 0), the raw mangled name is used, and std::free does nothing with the null
  // returned in that case.
  const char* mangled = typeid(provider).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled != nullptr) ? demangled : mangled;
  std::free(demangled);
  char address[32];
  std::snprintf(address, sizeof(address), "%p", static_cast<const void*>(&provider));
  return "<" + name + ": " + address + ">";
}

// A set of numbers printed the way Foundation describes a set.
std::string setDescription(const std::set<int64_t>& values) {
  // Example: {1, 3} prints "{(", then "\n    1", then ",\n    3", then "\n)}". An empty set prints
  // "{(\n)}".
  std::string text = "{(";
  bool first = true;
  for (int64_t v : values) {
    text += first ? "\n    " : ",\n    ";
    text += std::to_string(v);
    first = false;
  }
  text += "\n)}";
  return text;
}

}  // namespace

// Only 0 to 6 have their own names. Any other value, such as 7 or -1, reads "other".
const char* KavrelAppCategoryWireValue(int64_t category) {
  switch (category) {
    case 0:
      return "game";
    case 1:
      return "social";
    case 2:
      return "tool";
    case 3:
      return "news";
    case 4:
      return "education";
    case 5:
      return "entertainment";
    case 6:
      return "shopping";
    default:
      return "other";
  }
}

std::shared_ptr<KavrelSdkConfigBuilder> KavrelSdkConfig::builderWithAppId(std::string_view appId,
                                                                          std::string_view appKey) {
  return KavrelSdkConfigBuilder::initWithAppId(appId, appKey);
}

std::shared_ptr<const KavrelSdkConfig> KavrelSdkConfig::initWithBuilder(const KavrelSdkConfigBuilder& b) {
  std::shared_ptr<KavrelSdkConfig> config(new KavrelSdkConfig());
  // The id and key are trimmed only here, so values given to initWithAppId with surrounding
  // whitespace or newlines are stored trimmed.
  config->appId_ = foundation::trimWhitespaceAndNewlines(b.appId_);
  config->appKey_ = foundation::trimWhitespaceAndNewlines(b.appKey_);
  config->debugMode_ = b.debugMode_;
  config->connectTimeoutMs_ =
      clampConfiguredTimeout(b.connectTimeoutMs_, KavrelSdkRuntimeDefaultConnectTimeoutMs);
  config->readTimeoutMs_ = clampConfiguredTimeout(b.readTimeoutMs_, KavrelSdkRuntimeDefaultReadTimeoutMs);
  config->privacyProvider_ = b.privacyProvider_;
  // This guarantees userInfo_ is never null, which description relies on when it calls
  // userInfo_->description().
  config->userInfo_ = b.userInfo_ ? b.userInfo_ : KavrelUserInfo::empty();
  config->appCategory_ = b.appCategory_;
  // hasAppCategory_ tells "no category set" apart from category 0, which reads "game".
  config->hasAppCategory_ = b.hasAppCategory_;
  config->channelId_ = foundation::trimWhitespaceAndNewlines(b.channelId_);
  config->useSensor_ = b.useSensor_;
  config->coppaStatus_ = b.coppaStatus_;
  config->gdprConsentStatus_ = b.gdprConsentStatus_;
  config->ccpaOptOutStatus_ = b.ccpaOptOutStatus_;
  config->limitAdTrackingStatus_ = b.limitAdTrackingStatus_;
  config->allowShowNotify_ = b.allowShowNotify_;
  // The set is normalised again, so the config holds a valid set even if the builder's set never
  // went through a setter.
  config->directDownloadNetworkTypes_ = normalizedDirectDownloadNetworkTypes(b.directDownloadNetworkTypes_);
  return config;
}

std::set<int64_t> KavrelSdkConfig::normalizedDirectDownloadNetworkTypes(const nlohmann::json& types) {
  std::set<int64_t> result;
  if (types.is_array()) {
    for (const auto& element : types) {
      // Only numbers and booleans go through integerValue. Strings, nulls, objects and nested
      // arrays are skipped, and so are values outside 0 to 5. Example: [2, "3", 9, 2, 4] gives {2,
      // 4}.
      if (!element.is_number() && !element.is_boolean()) continue;
      const auto value = foundation::integerValue(element);
      if (value && *value >= 0 && *value <= 5) result.insert(*value);
    }
  }
  // Input that is not an array, or has no usable element, falls back to {1}, so the set is never
  // empty.
  if (result.empty()) result.insert(1);
  return result;
}

// The same rule applies to a set of integers: {0, 7} gives {0}, and both {} and {6} give {1}.
std::set<int64_t> KavrelSdkConfig::normalizedDirectDownloadNetworkTypes(const std::set<int64_t>& types) {
  std::set<int64_t> result;
  for (int64_t value : types) {
    if (value >= 0 && value <= 5) result.insert(value);
  }
  if (result.empty()) result.insert(1);
  return result;
}

std::string KavrelSdkConfig::description() const {
  // A missing provider prints "(null)". A category that was never set passes an empty optional.
  const std::string provider = privacyProvider_ ? objectDescription(*privacyProvider_) : "(null)";
  const std::optional<std::string> category =
      hasAppCategory_ ? std::optional<std::string>(KavrelAppCategoryWireValue(appCategory_)) : std::nullopt;
  return foundation::stringWithFormat(
      "KavrelSdkConfig{appId='%@', debugMode=%@, connectTimeoutMs=%ld, readTimeoutMs=%ld, "
      "privacyProvider=%@, "
      "userInfo=%@, appCategory=%@, hasChannelId=%@, useSensor=%@, coppaStatus=%ld, gdprConsentStatus=%ld, "
      "ccpaOptOutStatus=%ld, limitAdTrackingStatus=%ld, allowShowNotify=%@, directDownloadNetworkTypes=%@}",
      appId_, yesNo(debugMode_), connectTimeoutMs_, readTimeoutMs_, provider, userInfo_->description(),
      category, yesNo(!channelId_.empty()), yesNo(useSensor_), coppaStatus_, gdprConsentStatus_,
      ccpaOptOutStatus_, limitAdTrackingStatus_, yesNo(allowShowNotify_),
      setDescription(directDownloadNetworkTypes_));
}

// The setters call shared_from_this, which needs the builder to be owned by a shared_ptr, as this
// factory makes it. The id and key stay untrimmed until build.
std::shared_ptr<KavrelSdkConfigBuilder> KavrelSdkConfigBuilder::initWithAppId(std::string_view appId,
                                                                              std::string_view appKey) {
  std::shared_ptr<KavrelSdkConfigBuilder> builder(new KavrelSdkConfigBuilder());
  builder->appId_ = std::string(appId);
  builder->appKey_ = std::string(appKey);
  return builder;
}

std::shared_ptr<KavrelSdkConfigBuilder> KavrelSdkConfigBuilder::withDebugMode(bool debugMode) {
  debugMode_ = debugMode;
  return shared_from_this();
}

std::shared_ptr<KavrelSdkConfigBuilder> KavrelSdkConfigBuilder::withConnectTimeoutMs(int64_t timeoutMs) {
  connectTimeoutMs_ = timeoutMs;
  return shared_from_this();
}

std::shared_ptr<KavrelSdkConfigBuilder> KavrelSdkConfigBuilder::withReadTimeoutMs(int64_t timeoutMs) {
  readTimeoutMs_ = timeoutMs;
  return shared_from_this();
}

std::shared_ptr<KavrelSdkConfigBuilder> KavrelSdkConfigBuilder::withPrivacyProvider(
    std::shared_ptr<KavrelPrivacyProvider> provider) {
  privacyProvider_ = std::move(provider);
  return shared_from_this();
}

std::shared_ptr<KavrelSdkConfigBuilder> KavrelSdkConfigBuilder::withUserInfo(
    std::shared_ptr<const KavrelUserInfo> userInfo) {
  // A null user info becomes the empty one here, the same as at build time.
  userInfo_ = userInfo ? std::move(userInfo) : KavrelUserInfo::empty();
  return shared_from_this();
}

std::shared_ptr<KavrelSdkConfigBuilder> KavrelSdkConfigBuilder::withAppCategory(int64_t category) {
  appCategory_ = category;
  hasAppCategory_ = true;
  return shared_from_this();
}

std::shared_ptr<KavrelSdkConfigBuilder> KavrelSdkConfigBuilder::withChannelId(std::string_view channelId) {
  // The channel id is trimmed here when set, and again in initWithBuilder.
  channelId_ = foundation::trimWhitespaceAndNewlines(channelId);
  return shared_from_this();
}

std::shared_ptr<KavrelSdkConfigBuilder> KavrelSdkConfigBuilder::withUseSensor(bool useSensor) {
  useSensor_ = useSensor;
  return shared_from_this();
}

std::shared_ptr<KavrelSdkConfigBuilder> KavrelSdkConfigBuilder::withCoppaStatus(int64_t status) {
  coppaStatus_ = status;
  return shared_from_this();
}

std::shared_ptr<KavrelSdkConfigBuilder> KavrelSdkConfigBuilder::withGdprConsentStatus(int64_t status) {
  gdprConsentStatus_ = status;
  return shared_from_this();
}

std::shared_ptr<KavrelSdkConfigBuilder> KavrelSdkConfigBuilder::withCcpaOptOutStatus(int64_t status) {
  ccpaOptOutStatus_ = status;
  return shared_from_this();
}

std::shared_ptr<KavrelSdkConfigBuilder> KavrelSdkConfigBuilder::withLimitAdTrackingStatus(int64_t status) {
  limitAdTrackingStatus_ = status;
  return shared_from_this();
}

std::shared_ptr<KavrelSdkConfigBuilder> KavrelSdkConfigBuilder::withAllowShowNotify(bool allow) {
  allowShowNotify_ = allow;
  return shared_from_this();
}

std::shared_ptr<KavrelSdkConfigBuilder> KavrelSdkConfigBuilder::withDirectDownloadNetworkTypes(
    const nlohmann::json& types) {
  directDownloadNetworkTypes_ = KavrelSdkConfig::normalizedDirectDownloadNetworkTypes(types);
  return shared_from_this();
}

std::shared_ptr<KavrelSdkConfigBuilder> KavrelSdkConfigBuilder::withDirectDownloadNetworkTypes(
    const std::set<int64_t>& types) {
  directDownloadNetworkTypes_ = KavrelSdkConfig::normalizedDirectDownloadNetworkTypes(types);
  return shared_from_this();
}

// build only reads the builder, so one builder can produce several configs, each reflecting the
// setters called up to that point.
std::shared_ptr<const KavrelSdkConfig> KavrelSdkConfigBuilder::build() const {
  return KavrelSdkConfig::initWithBuilder(*this);
}

/*
 * Implements the stateless lookups over a remote-configuration JSON object: the built-in default
 * table, key lookups at the top level, under "global_settings" or inside an "ad_slots" entry, and
 * typed conversions that fall back to the caller's default. Every lookup goes through
 * objectMember, so a non-object config or an empty key yields a null pointer instead of throwing.
 * The typed *Or helpers then turn that pointer into a value. The derived getters add clamps,
 * aliases and fallbacks on top of these two steps and keep no state between calls.
 */
#include "Sources/Core/RemoteConfig/KavrelRemoteConfigKeys.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "Platform/Foundation/Json.h"
#include "Sources/Core/RemoteConfig/KavrelDomainManager.h"

namespace foundation = kavrel::platform::foundation;
using nlohmann::json;

namespace {

// The "no cap" value for frequency limits. The default table uses it, and so does every frequency
// lookup that finds no usable value.
constexpr int64_t kUnlimited = -1;
constexpr int64_t kDefaultTimeoutMs = 5000;
// The default refresh interval is 21600 s, and 21600 × 1000 gives the fallback below. A refresh
// interval under one second therefore ends up with the same period as the default table.
constexpr int64_t kDefaultRefreshIntervalSeconds = 21600;
constexpr int64_t kFallbackRefreshIntervalMs = 21'600'000;
// Floor for the computed refresh interval: a server value of 10 s becomes 30 s.
constexpr int64_t kMinRefreshIntervalMs = 30'000;

// Returns value × factor, or the int64 limit on the side of the true product's sign when it
// overflows. For example, 10^16 × 1000 gives int64 max instead of wrapping.
int64_t saturatingMultiply(int64_t value, int64_t factor) {
  int64_t result = 0;
  if (__builtin_mul_overflow(value, factor, &result)) {
    // Operands of opposite sign have a negative true product, so overflow saturates to min.
    // Otherwise it saturates to max.
    return (value < 0) != (factor < 0) ? std::numeric_limits<int64_t>::min()
                                       : std::numeric_limits<int64_t>::max();
  }
  return result;
}

const json* objectMember(const json& object, std::string_view key) {
  // An empty key is rejected before the search, so "" never matches a member named "".
  if (!object.is_object() || key.empty()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

json KavrelRemoteConfigKeys::defaultConfig() {
  // The per-type table lists six formats. freqTypeDayLimit returns -1 for any other type, so an
  // unlisted type reads the same as these -1 entries.
  return json{
      {KavrelRemoteConfigKeyFreqGlobalDayLimit, kUnlimited},
      {KavrelRemoteConfigKeyFreqGlobalMonthLimit, kUnlimited},
      {KavrelRemoteConfigKeyFreqTypeDayLimit,
       {{"splash", kUnlimited},
        {"reward_video", kUnlimited},
        {"interstitial", kUnlimited},
        {"banner", kUnlimited},
        {"native", kUnlimited},
        {"native_template", kUnlimited}}},
      {KavrelRemoteConfigKeyRequestTimeout, kDefaultTimeoutMs},
      {KavrelRemoteConfigKeySplashTimeout, kDefaultTimeoutMs},
      {KavrelRemoteConfigKeyRewardVideoTimeout, kDefaultTimeoutMs},
      {KavrelRemoteConfigKeyInterstitialTimeout, kDefaultTimeoutMs},
      {KavrelRemoteConfigKeyNativeTimeout, kDefaultTimeoutMs},
      {KavrelRemoteConfigKeyMaxRetryCount, 1},
      {KavrelRemoteConfigKeyRefreshInterval, kDefaultRefreshIntervalSeconds},
      {KavrelRemoteConfigKeyEnableDebugMode, false},
      {KavrelRemoteConfigKeyAnalysisUploadEnabled, true},
      {KavrelDomainConfigBaseURLKey, KavrelDomainDefaultConfigBaseURL},
      {KavrelDomainAdBaseURLKey, KavrelDomainDefaultAdBaseURL},
      {KavrelDomainLogReportBaseURLKey, KavrelDomainDefaultLogReportBaseURL},
  };
}

const json* KavrelRemoteConfigKeys::topLevelValue(const json& config, std::string_view key) {
  return objectMember(config, key);
}

// Uses the "global_settings" value when that member is an object holding the key. Otherwise it
// uses the top level: when the section is missing, is not an object, or lacks the key.
const json* KavrelRemoteConfigKeys::globalSettingValue(const json& config, std::string_view key) {
  const json* global = objectMember(config, KavrelRemoteConfigKeyGlobalSettings);
  if (global != nullptr && global->is_object()) {
    // Any value the section holds wins, a null included: the section outranks the top level.
    if (const json* value = objectMember(*global, key)) return value;
  }
  return objectMember(config, key);
}

// Scans "ad_slots" in order, skipping non-object elements, and returns the first match, so with
// duplicate ids the earlier entry wins. An entry without "slot_id" compares as "". It can never
// match, because an empty slotId returns early.
const json* KavrelRemoteConfigKeys::slotEntry(const json& config, std::string_view slotId) {
  if (slotId.empty()) return nullptr;
  const json* slots = objectMember(config, KavrelRemoteConfigKeyAdSlots);
  if (slots == nullptr || !slots->is_array()) return nullptr;
  for (const json& element : *slots) {
    if (!element.is_object()) continue;
    if (stringOr(objectMember(element, KavrelRemoteConfigKeySlotId), "") == slotId) return &element;
  }
  return nullptr;
}

// A null pointer (nothing found) and a value stringValue cannot convert both give the default. The
// same pattern holds for the three converters below.
std::string KavrelRemoteConfigKeys::stringOr(const json* value, std::string_view defaultValue) {
  if (value != nullptr) {
    if (auto text = foundation::stringValue(*value)) return *text;
  }
  return std::string(defaultValue);
}

int64_t KavrelRemoteConfigKeys::integerOr(const json* value, int64_t defaultValue) {
  if (value != nullptr) {
    if (auto number = foundation::integerValue(*value)) return *number;
  }
  return defaultValue;
}

bool KavrelRemoteConfigKeys::boolOr(const json* value, bool defaultValue) {
  if (value != nullptr) {
    if (auto flag = foundation::boolValue(*value)) return *flag;
  }
  return defaultValue;
}

double KavrelRemoteConfigKeys::doubleOr(const json* value, double defaultValue) {
  if (value != nullptr) {
    if (auto number = foundation::doubleValue(*value)) return *number;
  }
  return defaultValue;
}

int64_t KavrelRemoteConfigKeys::reportBatchSize(const json& config, int64_t defaultValue) {
  const int64_t value =
      integerOr(globalSettingValue(config, KavrelRemoteConfigKeyReportBatchSize), defaultValue);
  // The default is clamped too: with no setting and a default of 0 the result is 1, and a setting
  // of 500 gives 100.
  return std::clamp<int64_t>(value, 1, 100);
}

int64_t KavrelRemoteConfigKeys::reportIntervalSeconds(const json& config, int64_t defaultValue) {
  const int64_t value =
      integerOr(globalSettingValue(config, KavrelRemoteConfigKeyReportInterval), defaultValue);
  // A setting of 2 gives 5 seconds, and 3600 gives 600.
  return std::clamp<int64_t>(value, 5, 600);
}

int64_t KavrelRemoteConfigKeys::freqGlobalDayLimit(const json& config) {
  return integerOr(globalSettingValue(config, KavrelRemoteConfigKeyFreqGlobalDayLimit), kUnlimited);
}

int64_t KavrelRemoteConfigKeys::freqGlobalMonthLimit(const json& config) {
  return integerOr(globalSettingValue(config, KavrelRemoteConfigKeyFreqGlobalMonthLimit), kUnlimited);
}

// Unlike globalSettingValue, a non-object "freq_type_day_limit" inside "global_settings" does not
// hide a valid top-level table; it is skipped.
int64_t KavrelRemoteConfigKeys::freqTypeDayLimit(const json& config, std::string_view adType) {
  // The self-render format shares the native formats' daily cap.
  const std::string_view name = adType == "native_self_render" ? std::string_view("native") : adType;
  const json* table = nullptr;
  const json* global = objectMember(config, KavrelRemoteConfigKeyGlobalSettings);
  if (global != nullptr) {
    const json* candidate = objectMember(*global, KavrelRemoteConfigKeyFreqTypeDayLimit);
    if (candidate != nullptr && candidate->is_object()) table = candidate;
  }
  if (table == nullptr) {
    const json* candidate = objectMember(config, KavrelRemoteConfigKeyFreqTypeDayLimit);
    if (candidate != nullptr && candidate->is_object()) table = candidate;
  }
  // With no table anywhere, every type is uncapped.
  if (table == nullptr) return kUnlimited;
  return integerOr(objectMember(*table, name), kUnlimited);
}

bool KavrelRemoteConfigKeys::isAdSlotEnabled(const json& config, std::string_view slotId) {
  const json* entry = slotEntry(config, slotId);
  // Slots the configuration does not list are enabled.
  if (entry == nullptr) return true;
  return boolOr(objectMember(*entry, KavrelRemoteConfigKeySlotEnabled), true);
}

int64_t KavrelRemoteConfigKeys::adSlotRequestTimeout(const json& config, std::string_view slotId,
                                                     int64_t defaultValue) {
  const json* value = nullptr;
  if (const json* entry = slotEntry(config, slotId))
    value = objectMember(*entry, KavrelRemoteConfigKeyRequestTimeout);
  // The slot's own value wins even when it is unusable: a slot that says 0 gets the caller's default.
  if (value == nullptr) value = objectMember(config, KavrelRemoteConfigKeyRequestTimeout);
  const int64_t timeout = integerOr(value, defaultValue);
  // Example: a slot with "request_timeout": 3000 gives 3000. A slot with 0 makes integerOr return
  // 0, so the caller's default is used. A slot without the key reads the top-level
  // "request_timeout".
  return timeout <= 0 ? defaultValue : timeout;
}

const json* KavrelRemoteConfigKeys::slotFreqControl(const json& config, std::string_view slotId) {
  const json* entry = slotEntry(config, slotId);
  if (entry == nullptr) return nullptr;
  const json* control = objectMember(*entry, KavrelRemoteConfigKeySlotFreqControl);
  // A "freq_control" that is present but not an object counts as absent.
  return control != nullptr && control->is_object() ? control : nullptr;
}

// Example: refresh_interval 10 gives 10,000 ms, raised to 30,000. A value of 0 or a negative gives
// 21,600,000. A missing key reads 21600 and gives 21,600,000.
int64_t KavrelRemoteConfigKeys::effectiveRefreshIntervalMs(const json& config) {
  const int64_t seconds =
      integerOr(objectMember(config, KavrelRemoteConfigKeyRefreshInterval), kDefaultRefreshIntervalSeconds);
  if (seconds < 1) return kFallbackRefreshIntervalMs;
  return std::max(saturatingMultiply(seconds, 1000), kMinRefreshIntervalMs);
}

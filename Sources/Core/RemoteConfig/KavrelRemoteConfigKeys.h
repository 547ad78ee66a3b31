#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

// Keys of the remote configuration object.
inline constexpr const char* KavrelRemoteConfigKeyGlobalSettings = "global_settings";
inline constexpr const char* KavrelRemoteConfigKeyAdSlots = "ad_slots";
inline constexpr const char* KavrelRemoteConfigKeyRequestTimeout = "request_timeout";
inline constexpr const char* KavrelRemoteConfigKeySplashTimeout = "splash_timeout";
inline constexpr const char* KavrelRemoteConfigKeyNativeTimeout = "native_timeout";
inline constexpr const char* KavrelRemoteConfigKeyRewardVideoTimeout = "reward_video_timeout";
inline constexpr const char* KavrelRemoteConfigKeyInterstitialTimeout = "interstitial_timeout";
inline constexpr const char* KavrelRemoteConfigKeyMaxRetryCount = "max_retry_count";
inline constexpr const char* KavrelRemoteConfigKeyRefreshInterval = "refresh_interval";
inline constexpr const char* KavrelRemoteConfigKeyEnableDebugMode = "enable_debug_mode";
inline constexpr const char* KavrelRemoteConfigKeyAnalysisUploadEnabled = "analysis_upload_enabled";
inline constexpr const char* KavrelRemoteConfigKeySdkVersionCheck = "sdk_version_check";
inline constexpr const char* KavrelRemoteConfigKeyPrivacyUrl = "privacy_url";
inline constexpr const char* KavrelRemoteConfigKeyTermsUrl = "terms_url";
inline constexpr const char* KavrelRemoteConfigKeyReportBatchSize = "report_batch_size";
inline constexpr const char* KavrelRemoteConfigKeyReportInterval = "report_interval";
inline constexpr const char* KavrelRemoteConfigKeyFreqGlobalDayLimit = "freq_global_day_limit";
inline constexpr const char* KavrelRemoteConfigKeyFreqGlobalMonthLimit = "freq_global_month_limit";
inline constexpr const char* KavrelRemoteConfigKeyFreqTypeDayLimit = "freq_type_day_limit";
// Keys of an "ad_slots" entry.
inline constexpr const char* KavrelRemoteConfigKeySlotId = "slot_id";
inline constexpr const char* KavrelRemoteConfigKeySlotEnabled = "enabled";
inline constexpr const char* KavrelRemoteConfigKeySlotFreqControl = "freq_control";
// Keys of a "freq_control" object.
inline constexpr const char* KavrelRemoteConfigKeyMinuteLimit = "minute_limit";
inline constexpr const char* KavrelRemoteConfigKeyHourLimit = "hour_limit";
inline constexpr const char* KavrelRemoteConfigKeyDayLimit = "day_limit";
inline constexpr const char* KavrelRemoteConfigKeyWeekLimit = "week_limit";
inline constexpr const char* KavrelRemoteConfigKeyMonthLimit = "month_limit";
inline constexpr const char* KavrelRemoteConfigKeyRateLimitWindowSeconds = "rate_limit_window_seconds";
inline constexpr const char* KavrelRemoteConfigKeyRateLimitMaxRequests = "rate_limit_max_requests";
inline constexpr const char* KavrelRemoteConfigKeyRecoverOnFailure = "recover_on_failure";

// The shape of the remote configuration: the built-in table that stands in while nothing is loaded, and
// the lookups behind the manager's typed getters. Each lookup reads one immutable configuration object
// handed in by the caller and falls back to the given default for a missing key, a JSON null or a value
// of the wrong type; none of them fails or throws.
//
// Stateless; every function may be called from any thread.
class KavrelRemoteConfigKeys {
 public:
  KavrelRemoteConfigKeys() = delete;

  // The built-in table: exactly 15 top-level keys (the three frequency keys, five time-outs, retry count,
  // refresh interval, two switches and the three base URLs). A new object on each call.
  static nlohmann::json defaultConfig();

  // Top-level value of `key` in `config` (nothing for an empty key, a non-object config or a missing key).
  static const nlohmann::json* topLevelValue(const nlohmann::json& config, std::string_view key);
  // The value of `key` in "global_settings" when that object holds it, else at the top level.
  static const nlohmann::json* globalSettingValue(const nlohmann::json& config, std::string_view key);
  // The first "ad_slots" entry whose "slot_id" (as a string) equals `slotId`; nothing for an empty id.
  static const nlohmann::json* slotEntry(const nlohmann::json& config, std::string_view slotId);

  // Conversions of a found value (null pointer: nothing found), Foundation style: numbers, bools and
  // strings convert; JSON null, arrays and objects give the default. Integers saturate.
  static std::string stringOr(const nlohmann::json* value, std::string_view defaultValue);
  static int64_t integerOr(const nlohmann::json* value, int64_t defaultValue);
  static bool boolOr(const nlohmann::json* value, bool defaultValue);
  static double doubleOr(const nlohmann::json* value, double defaultValue);

  // Global setting "report_batch_size" clamped to 1..100 (the default takes part in the clamp).
  static int64_t reportBatchSize(const nlohmann::json& config, int64_t defaultValue);
  // Global setting "report_interval" clamped to 5..600 seconds.
  static int64_t reportIntervalSeconds(const nlohmann::json& config, int64_t defaultValue);
  // "freq_global_day_limit" / "freq_global_month_limit", -1 when unset.
  static int64_t freqGlobalDayLimit(const nlohmann::json& config);
  static int64_t freqGlobalMonthLimit(const nlohmann::json& config);
  // The day cap of `adType` from "freq_type_day_limit" ("native_self_render" reads "native"), -1 when
  // unset.
  static int64_t freqTypeDayLimit(const nlohmann::json& config, std::string_view adType);
  // The slot's "enabled", true without an entry or a usable value.
  static bool isAdSlotEnabled(const nlohmann::json& config, std::string_view slotId);
  // The slot's "request_timeout", else the top-level one, converted with `defaultValue`; a result of 0
  // or less gives `defaultValue`.
  static int64_t adSlotRequestTimeout(const nlohmann::json& config, std::string_view slotId,
                                      int64_t defaultValue);
  // The slot's "freq_control" object, or nothing when the entry lacks one.
  static const nlohmann::json* slotFreqControl(const nlohmann::json& config, std::string_view slotId);
  // "refresh_interval" seconds as milliseconds: 21,600,000 below 1 second, else at least 30,000;
  // saturating.
  static int64_t effectiveRefreshIntervalMs(const nlohmann::json& config);
};

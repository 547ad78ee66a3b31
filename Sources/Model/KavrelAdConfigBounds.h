#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

// The shortest banner refresh period in seconds; the banner format uses it as its floor too.
inline constexpr int64_t KavrelMinBannerRefreshIntervalSec = 15;

// The bounds of the per-ad display settings. Each method returns the value corrected into its bounds
// and, when it had to change it, logs (debug mode only, warning level, sub-tag "AdConfigBounds")
// "Invalid ad config <field>=<before>, sanitized to <after>". Values inside the bounds log nothing.
//
// The number variants take a JSON number as the server's converter holds it: nothing (or a JSON null, or
// a value that can't be read as a number) gives nothing and logs nothing; otherwise the value is read
// with the platform's integerValue / longLongValue / doubleValue (saturating), corrected by the plain
// method and returned as a new JSON number.
//
// Class methods only; stateless and thread-safe.
class KavrelAdConfigBounds {
 public:
  KavrelAdConfigBounds() = delete;

  // The value when it is 0 or more, else 0.
  static int64_t nonNegativeIntegerForField(std::string_view field, int64_t value);
  static int64_t nonNegativeLongLongForField(std::string_view field, int64_t value);
  // `fallback` for NaN or an infinity; 0 below 0; else the value.
  static double nonNegativeFloatForField(std::string_view field, double value, double fallback);
  // 0 below 0, 100 above 100, else the value.
  static int64_t percentForField(std::string_view field, int64_t value);
  // 0.5 for NaN or an infinity; 0 below 0; 1 above 1; else the value.
  static double ratioForField(std::string_view field, double value);
  // Non-negative under "refresh_interval_sec", then 1 to 14 seconds become 15; 0 (off) and 15 or more stay.
  static int64_t bannerRefreshIntervalForValue(int64_t seconds);

  static std::optional<nlohmann::json> nonNegativeIntegerNumberForField(
      std::string_view field, const std::optional<nlohmann::json>& value);
  static std::optional<nlohmann::json> nonNegativeLongLongNumberForField(
      std::string_view field, const std::optional<nlohmann::json>& value);
  static std::optional<nlohmann::json> nonNegativeFloatNumberForField(
      std::string_view field, const std::optional<nlohmann::json>& value, double fallback);
  static std::optional<nlohmann::json> percentNumberForField(std::string_view field,
                                                             const std::optional<nlohmann::json>& value);
  static std::optional<nlohmann::json> ratioNumberForField(std::string_view field,
                                                           const std::optional<nlohmann::json>& value);
  static std::optional<nlohmann::json> bannerRefreshIntervalNumberForValue(
      const std::optional<nlohmann::json>& value);
};

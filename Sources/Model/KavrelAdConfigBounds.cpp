/*
 * Clamps ad configuration values to their bounds and logs a warning under one sub-tag for each
 * value it changes. The plain functions take a number and return it bounded. The JSON variants
 * first read an optional JSON value as a number and return nullopt when it is missing, null or
 * unreadable; otherwise they wrap the bounded result in a new JSON value.
 */
#include "Sources/Model/KavrelAdConfigBounds.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "Platform/Foundation/Json.h"
#include "Sources/Core/Logging/KavrelLog.h"

namespace foundation = kavrel::platform::foundation;
using nlohmann::json;

namespace {

constexpr const char* kSubTag = "AdConfigBounds";
constexpr const char* kCorrectionFormat = "Invalid ad config %@=%@, sanitized to %@";

// Logs only when the bound changed the value, so in-range input stays silent.
void logCorrection(std::string_view field, int64_t before, int64_t after) {
  if (before != after) KavrelLog::wFormat(kSubTag, kCorrectionFormat, field, before, after);
}

void logCorrection(std::string_view field, double before, double after) {
  // Two NaNs count as unchanged, so a NaN input that ends as a NaN fallback logs nothing.
  const bool same = before == after || (std::isnan(before) && std::isnan(after));
  if (!same) KavrelLog::wFormat(kSubTag, kCorrectionFormat, field, before, after);
}

// A JSON value the number variants accept: present and not null. What integerValue/doubleValue can't
// read counts as absent.
const json* presentValue(const std::optional<json>& value) {
  return value && !value->is_null() ? &*value : nullptr;
}

template <typename Bound>
std::optional<json> integerNumber(const std::optional<json>& value, Bound bound) {
  const json* present = presentValue(value);
  if (present == nullptr) return std::nullopt;
  auto integer = foundation::integerValue(*present);
  if (!integer) return std::nullopt;
  return json(bound(*integer));
}

template <typename Bound>
std::optional<json> doubleNumber(const std::optional<json>& value, Bound bound) {
  const json* present = presentValue(value);
  if (present == nullptr) return std::nullopt;
  auto number = foundation::doubleValue(*present);
  if (!number) return std::nullopt;
  return json(bound(*number));
}

}  // namespace

int64_t KavrelAdConfigBounds::nonNegativeIntegerForField(std::string_view field, int64_t value) {
  const int64_t result = value < 0 ? 0 : value;
  logCorrection(field, value, result);
  return result;
}

int64_t KavrelAdConfigBounds::nonNegativeLongLongForField(std::string_view field, int64_t value) {
  const int64_t result = value < 0 ? 0 : value;
  logCorrection(field, value, result);
  return result;
}

double KavrelAdConfigBounds::nonNegativeFloatForField(std::string_view field, double value, double fallback) {
  double result = value;
  // The finiteness check comes before the sign test because NaN fails every comparison and would
  // otherwise pass through; -inf also takes the fallback rather than 0. Example: -3.2 gives 0, and
  // +inf gives the fallback.
  if (!std::isfinite(value)) {
    result = fallback;
  } else if (value < 0) {
    result = 0;
  }
  logCorrection(field, value, result);
  return result;
}

int64_t KavrelAdConfigBounds::percentForField(std::string_view field, int64_t value) {
  // Example: 150 gives 100, -5 gives 0, and 42 stays 42.
  const int64_t result = value < 0 ? 0 : (value > 100 ? 100 : value);
  logCorrection(field, value, result);
  return result;
}

double KavrelAdConfigBounds::ratioForField(std::string_view field, double value) {
  double result = value;
  // Any non-finite ratio, +inf included, becomes 0.5 (the struct default), not 1; 1.7 becomes 1.
  if (!std::isfinite(value)) {
    result = 0.5;
  } else if (value < 0) {
    result = 0;
  } else if (value > 1) {
    result = 1;
  }
  logCorrection(field, value, result);
  return result;
}

int64_t KavrelAdConfigBounds::bannerRefreshIntervalForValue(int64_t seconds) {
  constexpr const char* kField = "refresh_interval_sec";
  // Negatives become 0 first, logged once. 0 then passes unchanged, meaning no refresh. Only a
  // value from 1 up to just below the minimum is lifted, which logs a second line.
  const int64_t nonNegative = nonNegativeIntegerForField(kField, seconds);
  if (nonNegative >= 1 && nonNegative < KavrelMinBannerRefreshIntervalSec) {
    logCorrection(kField, nonNegative, KavrelMinBannerRefreshIntervalSec);
    return KavrelMinBannerRefreshIntervalSec;
  }
  return nonNegative;
}

std::optional<json> KavrelAdConfigBounds::nonNegativeIntegerNumberForField(std::string_view field,
                                                                           const std::optional<json>& value) {
  // The bounder runs only for a value that integerValue could read, so missing input logs nothing.
  return integerNumber(value, [&](int64_t v) { return nonNegativeIntegerForField(field, v); });
}

std::optional<json> KavrelAdConfigBounds::nonNegativeLongLongNumberForField(
    std::string_view field, const std::optional<json>& value) {
  const json* present = presentValue(value);
  if (present == nullptr) return std::nullopt;
  // Reads through longLongValue instead of integerValue; otherwise it takes the same steps as the
  // integerNumber template.
  auto number = foundation::longLongValue(*present);
  if (!number) return std::nullopt;
  return json(nonNegativeLongLongForField(field, *number));
}

std::optional<json> KavrelAdConfigBounds::nonNegativeFloatNumberForField(std::string_view field,
                                                                         const std::optional<json>& value,
                                                                         double fallback) {
  return doubleNumber(value, [&](double v) { return nonNegativeFloatForField(field, v, fallback); });
}

std::optional<json> KavrelAdConfigBounds::percentNumberForField(std::string_view field,
                                                                const std::optional<json>& value) {
  return integerNumber(value, [&](int64_t v) { return percentForField(field, v); });
}

std::optional<json> KavrelAdConfigBounds::ratioNumberForField(std::string_view field,
                                                              const std::optional<json>& value) {
  return doubleNumber(value, [&](double v) { return ratioForField(field, v); });
}

std::optional<json> KavrelAdConfigBounds::bannerRefreshIntervalNumberForValue(
    const std::optional<json>& value) {
  // Uses the banner rule, so a JSON 0 stays 0, while a JSON null yields nullopt rather than 0.
  return integerNumber(value, [](int64_t v) { return bannerRefreshIntervalForValue(v); });
}

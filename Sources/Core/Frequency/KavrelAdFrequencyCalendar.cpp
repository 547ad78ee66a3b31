/*
 * Computes window starts from the C library's local-time conversion. The ms timestamp is floored
 * to whole seconds and localtime_r breaks it into local fields. The start is then either those
 * seconds minus the elapsed local seconds and minutes, or a local midnight rebuilt with mktime.
 * Each step that can fail has a UTC-based floor to fall back on. Every result goes back to ms
 * through a saturating multiply, so the conversion cannot overflow.
 */
#include "Sources/Core/Frequency/KavrelAdFrequencyCalendar.h"

#include <ctime>
#include <limits>
#include <optional>

namespace {

constexpr int64_t kMsPerSecond = 1000;
constexpr int64_t kSecondsPerDay = 86'400;

// Rounds toward negative infinity. floorDiv(-1500, 1000) first gives -1 from the division; the
// remainder -500 is nonzero and the signs differ, so the result is -2.
int64_t floorDiv(int64_t value, int64_t divisor) {
  int64_t quotient = value / divisor;
  if (value % divisor != 0 && (value < 0) != (divisor < 0)) --quotient;
  return quotient;
}

// Clamps to the int64 limits instead of wrapping when multiplying by 1000.
int64_t secondsToMs(int64_t seconds) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max() / kMsPerSecond;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min() / kMsPerSecond;
  if (seconds > kMax) return std::numeric_limits<int64_t>::max();
  if (seconds < kMin) return std::numeric_limits<int64_t>::min();
  return seconds * kMsPerSecond;
}

int64_t secondsOf(int64_t timestampMs) { return floorDiv(timestampMs, kMsPerSecond); }

// The local broken-down time of `seconds`, with the zone re-read so that a changed zone applies.
std::optional<std::tm> localParts(int64_t seconds) {
  // Only matters where time_t is narrower than 64 bits; such a time falls back to the UTC floors.
  if (seconds < std::numeric_limits<time_t>::min() || seconds > std::numeric_limits<time_t>::max()) {
    return std::nullopt;
  }
  // localtime_r need not re-read TZ by itself, so tzset is called first.
  tzset();
  const time_t time = static_cast<time_t>(seconds);
  std::tm parts{};
  if (localtime_r(&time, &parts) == nullptr) return std::nullopt;
  return parts;
}

// The local midnight of the date in `parts` shifted by `dayOffset` days (mktime normalises the day of
// the month across month and year ends). tm_isdst = -1 lets the calendar pick the offset in force.
std::optional<int64_t> localMidnight(std::tm parts, int dayOffset) {
  // Stepping back by the weekday or by the day of the month lands on Sunday or on day 1. mktime
  // normalises a day below 1: the 2nd with dayOffset 4 becomes day -2, which resolves to the
  // third-last day of the previous month.
  parts.tm_mday -= dayOffset;
  parts.tm_hour = 0;
  parts.tm_min = 0;
  parts.tm_sec = 0;
  parts.tm_isdst = -1;
  parts.tm_wday = -1;  // mktime sets it on success: tells a real -1 result from a failure
  const time_t result = mktime(&parts);
  if (result == static_cast<time_t>(-1) && parts.tm_wday == -1) return std::nullopt;
  return static_cast<int64_t>(result);
}

int64_t utcDayStartSeconds(int64_t seconds) { return floorDiv(seconds, kSecondsPerDay) * kSecondsPerDay; }

}  // namespace

int64_t KavrelAdFrequencyCalendar::minuteStartForTimestampMs(int64_t timestampMs) {
  const int64_t seconds = secondsOf(timestampMs);
  auto parts = localParts(seconds);
  // 10:23:45 local steps back 45 s to 10:23:00. Without local fields the minute is floored in UTC.
  if (!parts) return secondsToMs(floorDiv(seconds, 60) * 60);
  return secondsToMs(seconds - parts->tm_sec);
}

int64_t KavrelAdFrequencyCalendar::hourStartForTimestampMs(int64_t timestampMs) {
  const int64_t seconds = secondsOf(timestampMs);
  auto parts = localParts(seconds);
  if (!parts) return secondsToMs(floorDiv(seconds, 3600) * 3600);
  // Steps back the seconds plus 60 times the minutes: 10:23:45 goes back 45 + 1380 = 1425 s to
  // 10:00:00.
  return secondsToMs(seconds - parts->tm_sec - int64_t{parts->tm_min} * 60);
}

int64_t KavrelAdFrequencyCalendar::dayStartForTimestampMs(int64_t timestampMs) {
  const int64_t seconds = secondsOf(timestampMs);
  auto parts = localParts(seconds);
  std::optional<int64_t> start = parts ? localMidnight(*parts, 0) : std::nullopt;
  // The UTC day start covers both a failed local conversion and a failed mktime.
  return secondsToMs(start ? *start : utcDayStartSeconds(seconds));
}

int64_t KavrelAdFrequencyCalendar::weekStartForTimestampMs(int64_t timestampMs) {
  const int64_t seconds = secondsOf(timestampMs);
  auto parts = localParts(seconds);
  if (!parts) return secondsToMs(utcDayStartSeconds(seconds));
  // tm_wday counts days since Sunday, so a Wednesday (3) goes back three days to Sunday's
  // midnight.
  auto start = localMidnight(*parts, parts->tm_wday);
  // dayStartForTimestampMs converts again and may itself fall back to the UTC day start.
  if (!start) return dayStartForTimestampMs(timestampMs);
  return secondsToMs(*start);
}

int64_t KavrelAdFrequencyCalendar::monthStartForTimestampMs(int64_t timestampMs) {
  const int64_t seconds = secondsOf(timestampMs);
  auto parts = localParts(seconds);
  if (!parts) return secondsToMs(utcDayStartSeconds(seconds));
  // Goes back tm_mday - 1 days, so the 15th steps back 14 days to the 1st.
  auto start = localMidnight(*parts, parts->tm_mday - 1);
  return secondsToMs(start ? *start : utcDayStartSeconds(seconds));
}

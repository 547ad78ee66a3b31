#pragma once

#include <cstdint>

// Starts of the calendar windows that frequency counters follow, in the Gregorian calendar of the
// device's current time zone (read anew on every call, so a zone change takes effect at once), with
// weeks starting on Sunday. Every function maps a time in ms since 1970 to the start of its window in ms
// since 1970 (whole seconds); times before 1970 are floored, not truncated.
//
// Minute and hour starts step back over the local seconds and minutes, so they stay right in the hour
// that a daylight-saving change repeats; day, week and month starts are the local midnight the calendar
// gives for that date (01:00 where midnight itself is skipped). Should the C library fail for a time far
// outside any real date, minute and hour are taken in UTC and the UTC day start stands in for the rest.
//
// Stateless and thread-safe.
class KavrelAdFrequencyCalendar {
 public:
  KavrelAdFrequencyCalendar() = delete;

  static int64_t minuteStartForTimestampMs(int64_t timestampMs);
  static int64_t hourStartForTimestampMs(int64_t timestampMs);
  static int64_t dayStartForTimestampMs(int64_t timestampMs);
  // Sunday 00:00 local time of the week holding the time; the day start when that can't be computed.
  static int64_t weekStartForTimestampMs(int64_t timestampMs);
  // Day 1 of the month at 00:00 local time.
  static int64_t monthStartForTimestampMs(int64_t timestampMs);
};

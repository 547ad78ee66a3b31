#pragma once

#include <chrono>
#include <cstdint>

namespace kavrel::test {

// Epoch ms of a wall-clock time written with its UTC offset in hours, computed from the civil calendar
// alone (no time-zone database), so expectations don't share code with what they check. Berlin is +1 in
// winter and +2 in summer.
inline int64_t localMs(int year, unsigned month, unsigned day, int hour, int minute, int second, int ms,
                       int utcOffsetHours) {
  using namespace std::chrono;
  const sys_days date =
      year_month_day{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
  const int64_t days = date.time_since_epoch().count();
  const int64_t seconds =
      days * 86'400 + int64_t{hour - utcOffsetHours} * 3600 + int64_t{minute} * 60 + second;
  return seconds * 1000 + ms;
}

inline int64_t localMs(int year, unsigned month, unsigned day, int utcOffsetHours) {
  return localMs(year, month, day, 0, 0, 0, 0, utcOffsetHours);
}

}  // namespace kavrel::test

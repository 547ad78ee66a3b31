/*
 * Implements MediaTime's conversions and equality using 128-bit intermediates, so that products of
 * int64 values and timescales cannot overflow. Results are clamped back into the int64 range by
 * saturate.
 */
#include "Platform/Media/MediaTime.h"

#include <cmath>
#include <limits>

namespace kavrel::platform::media {

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Clamps a 128-bit result to int64, so a value of 2^62 seconds expressed in nanoseconds becomes
// INT64_MAX instead of wrapping.
int64_t saturate(__int128 v) {
  if (v > kMax) return kMax;
  if (v < kMin) return kMin;
  return static_cast<int64_t>(v);
}

}  // namespace

MediaTime MediaTime::makeWithSeconds(double seconds, int32_t timescale) {
  if (std::isnan(seconds) || timescale <= 0) return invalid();
  if (std::isinf(seconds)) return seconds > 0 ? positiveInfinity() : MediaTime{0, 0, Kind::kNegativeInfinity};
  // Rounds in long double: 1.0004 seconds at timescale 1000 gives 1000.4, which rounds to value
  // 1000.
  const long double scaled = std::round(static_cast<long double>(seconds) * timescale);
  if (scaled >= static_cast<long double>(kMax)) return make(kMax, timescale);
  if (scaled <= static_cast<long double>(kMin)) return make(kMin, timescale);
  return make(static_cast<int64_t>(scaled), timescale);
}

double MediaTime::seconds() const {
  switch (kind) {
    case Kind::kNumeric:
      return static_cast<double>(static_cast<long double>(value) / timescale);
    case Kind::kPositiveInfinity:
      return std::numeric_limits<double>::infinity();
    case Kind::kNegativeInfinity:
      return -std::numeric_limits<double>::infinity();
    default:
      return std::numeric_limits<double>::quiet_NaN();
  }
}

int64_t MediaTime::nanoseconds() const {
  if (!isNumeric()) return 0;
  // Integer division truncates toward zero, so 1/3 second becomes 333333333 ns.
  return saturate(static_cast<__int128>(value) * 1'000'000'000 / timescale);
}

bool MediaTime::operator==(const MediaTime& other) const {
  if (kind != other.kind) return false;
  if (kind != Kind::kNumeric) return true;
  // Cross-multiplies instead of dividing, so 1/2 and 500/1000 compare exactly equal (1 x 1000 ==
  // 500 x 2).
  return static_cast<__int128>(value) * other.timescale == static_cast<__int128>(other.value) * timescale;
}

int64_t TimeRange::endNanoseconds() const {
  return saturate(static_cast<__int128>(start.nanoseconds()) + duration.nanoseconds());
}

}  // namespace kavrel::platform::media

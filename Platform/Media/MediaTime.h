#pragma once

#include <cstdint>

namespace kavrel::platform::media {

// A point or span on a media timeline (CMTime): a rational `value / timescale` seconds, or one of the
// non-numeric kinds. A default-made time is invalid. A plain value; any thread.
struct MediaTime {
  enum class Kind : uint8_t { kInvalid, kNumeric, kIndefinite, kPositiveInfinity, kNegativeInfinity };

  int64_t value = 0;
  int32_t timescale = 0;
  Kind kind = Kind::kInvalid;

  // `value / timescale` seconds; invalid when `timescale` is not positive.
  static constexpr MediaTime make(int64_t value, int32_t timescale) {
    return timescale > 0 ? MediaTime{value, timescale, Kind::kNumeric} : MediaTime{};
  }
  // `seconds` rounded to the nearest unit of `timescale` (saturating); NaN gives an invalid time, the
  // infinities give the infinite kinds.
  static MediaTime makeWithSeconds(double seconds, int32_t timescale);
  static constexpr MediaTime zero() { return make(0, 1); }
  static constexpr MediaTime invalid() { return {}; }
  // A duration that is not known (yet), such as that of an item still loading.
  static constexpr MediaTime indefinite() { return {0, 0, Kind::kIndefinite}; }
  static constexpr MediaTime positiveInfinity() { return {0, 0, Kind::kPositiveInfinity}; }

  bool isValid() const { return kind != Kind::kInvalid; }
  // True for a finite time: valid and neither indefinite nor infinite.
  bool isNumeric() const { return kind == Kind::kNumeric; }
  bool isIndefinite() const { return kind == Kind::kIndefinite; }

  // The time in seconds: NaN when invalid or indefinite, an infinity for the infinite kinds.
  double seconds() const;
  // Numeric times in nanoseconds, rounded toward zero and saturating at the int64 range; 0 otherwise.
  int64_t nanoseconds() const;
  static MediaTime fromNanoseconds(int64_t ns) { return make(ns, 1'000'000'000); }

  // Numeric times are equal when they stand for the same instant (1/2 == 500/1000); the other kinds
  // equal only themselves.
  bool operator==(const MediaTime& other) const;
};

// A span [start, start + duration) of a timeline (CMTimeRange).
struct TimeRange {
  MediaTime start = MediaTime::zero();
  MediaTime duration = MediaTime::zero();

  // start + duration, in nanoseconds; meaningful for numeric times.
  int64_t endNanoseconds() const;
  bool operator==(const TimeRange&) const = default;
};

}  // namespace kavrel::platform::media

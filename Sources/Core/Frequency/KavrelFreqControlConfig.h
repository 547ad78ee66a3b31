#pragma once

#include <cstdint>
#include <memory>

// The value of a frequency limit that is not set. Every limit of 0 or below means "no limit".
inline constexpr int64_t KavrelFreqControlUnlimited = -1;

// One slot's frequency caps, as the remote configuration's slot entry "freq_control" gives them: loads
// per calendar minute, hour, day, week and month, a sliding rate-limit window, and whether a recorded
// load may be taken back after a recoverable failure.
//
// Immutable, shared as std::shared_ptr<const KavrelFreqControlConfig>; copying gives back the same
// object. Safe to read from any thread. Owns nothing beyond its numbers.
class KavrelFreqControlConfig : public std::enable_shared_from_this<KavrelFreqControlConfig> {
 public:
  // A configuration holding the eight values exactly as given (nothing is clamped: a limit of 0 or
  // below simply sets no cap). Never fails.
  static std::shared_ptr<const KavrelFreqControlConfig> create(
      int64_t minuteLimit, int64_t hourLimit, int64_t dayLimit, int64_t weekLimit, int64_t monthLimit,
      int64_t rateLimitWindowSeconds, int64_t rateLimitMaxRequests, bool recoverOnFailure);
  // No calendar caps, at most 3 loads in any 5 seconds, no recovery. A new object on each call.
  static std::shared_ptr<const KavrelFreqControlConfig> defaultConfig();

  KavrelFreqControlConfig(const KavrelFreqControlConfig&) = delete;
  KavrelFreqControlConfig& operator=(const KavrelFreqControlConfig&) = delete;

  bool recoverOnFailure() const { return recoverOnFailure_; }
  int64_t minuteLimit() const { return minuteLimit_; }
  int64_t hourLimit() const { return hourLimit_; }
  int64_t dayLimit() const { return dayLimit_; }
  int64_t weekLimit() const { return weekLimit_; }
  int64_t monthLimit() const { return monthLimit_; }
  int64_t rateLimitWindowSeconds() const { return rateLimitWindowSeconds_; }
  int64_t rateLimitMaxRequests() const { return rateLimitMaxRequests_; }

  // The same object.
  std::shared_ptr<const KavrelFreqControlConfig> copy() const { return shared_from_this(); }

 private:
  KavrelFreqControlConfig() = default;

  bool recoverOnFailure_ = false;
  int64_t minuteLimit_ = KavrelFreqControlUnlimited;
  int64_t hourLimit_ = KavrelFreqControlUnlimited;
  int64_t dayLimit_ = KavrelFreqControlUnlimited;
  int64_t weekLimit_ = KavrelFreqControlUnlimited;
  int64_t monthLimit_ = KavrelFreqControlUnlimited;
  int64_t rateLimitWindowSeconds_ = 5;
  int64_t rateLimitMaxRequests_ = 3;
};

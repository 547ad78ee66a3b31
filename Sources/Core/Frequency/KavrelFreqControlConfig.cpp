/*
 * Builds the immutable per-slot frequency-cap configuration. create stores the eight values
 * unchanged in a new object and hands it out as a const shared pointer. defaultConfig is create
 * with no calendar caps, at most 3 loads per 5 seconds and recovery off.
 */
#include "Sources/Core/Frequency/KavrelFreqControlConfig.h"

std::shared_ptr<const KavrelFreqControlConfig> KavrelFreqControlConfig::create(
    int64_t minuteLimit, int64_t hourLimit, int64_t dayLimit, int64_t weekLimit, int64_t monthLimit,
    int64_t rateLimitWindowSeconds, int64_t rateLimitMaxRequests, bool recoverOnFailure) {
  // The constructor is private, so std::make_shared can't reach it. The object is built with new
  // and owned by a shared_ptr from here on, which is what lets copy() call shared_from_this.
  std::shared_ptr<KavrelFreqControlConfig> config(new KavrelFreqControlConfig());
  config->recoverOnFailure_ = recoverOnFailure;
  config->minuteLimit_ = minuteLimit;
  config->hourLimit_ = hourLimit;
  config->dayLimit_ = dayLimit;
  config->weekLimit_ = weekLimit;
  config->monthLimit_ = monthLimit;
  config->rateLimitWindowSeconds_ = rateLimitWindowSeconds;
  config->rateLimitMaxRequests_ = rateLimitMaxRequests;
  return config;
}

std::shared_ptr<const KavrelFreqControlConfig> KavrelFreqControlConfig::defaultConfig() {
  return create(KavrelFreqControlUnlimited, KavrelFreqControlUnlimited, KavrelFreqControlUnlimited,
                KavrelFreqControlUnlimited, KavrelFreqControlUnlimited, 5, 3, false);
}

#include "Sources/Loading/KavrelAdRetryPolicy.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

bool KavrelAdRetryPolicy::recordRetryAttempt() {
  if (currentRetryCount_ < std::numeric_limits<int64_t>::max()) ++currentRetryCount_;
  // A configured timeout near the int64 range would overflow when doubled; it stays at the range's end.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  if (currentTimeoutMs_ > kMax / 2) {
    currentTimeoutMs_ = kMax;
  } else if (currentTimeoutMs_ < kMin / 2) {
    currentTimeoutMs_ = kMin;
  } else {
    currentTimeoutMs_ *= 2;
  }
  return currentRetryCount_ <= maxNumRetries_;
}

int64_t KavrelAdRetryPolicy::retryDelayMs() const {
  thread_local std::mt19937_64 engine{std::random_device{}()};
  std::uniform_int_distribution<int64_t> jitter(0, KavrelAdRetryPolicyMaxJitterMs - 1);
  return retryDelayMsWithJitterMs(jitter(engine));
}

int64_t KavrelAdRetryPolicy::retryDelayMsWithJitterMs(int64_t jitterMs) const {
  if (currentRetryCount_ <= 0 || baseDelayMs_ <= 0) return 0;
  const int64_t jitter = std::clamp<int64_t>(jitterMs, 0, KavrelAdRetryPolicyMaxJitterMs - 1);
  // In double precision: a large count gives infinity, which the cap turns into the maximum delay.
  const double delay =
      static_cast<double>(baseDelayMs_) * std::pow(2.0, static_cast<double>(currentRetryCount_ - 1)) +
      static_cast<double>(jitter);
  if (delay >= static_cast<double>(KavrelAdRetryPolicyMaxDelayMs)) return KavrelAdRetryPolicyMaxDelayMs;
  return static_cast<int64_t>(delay);
}

#pragma once

#include <cstdint>

// Base of a retry delay after a transport failure, the largest delay and the jitter range (ms).
inline constexpr int64_t KavrelAdRetryPolicyDefaultBaseDelayMs = 300;
inline constexpr int64_t KavrelAdRetryPolicyMaxDelayMs = 3000;
inline constexpr int64_t KavrelAdRetryPolicyMaxJitterMs = 300;

// The timeout and retry counters of one ad load. Every retry doubles the attempt's timeout (saturating,
// so no server-sent or configured timeout can overflow it) and waits base × 2^(retry − 1) plus up to
// 299 ms of jitter, at most 3000 ms.
//
// Plain values without a lock: only the steps of its own load touch it, and they run one after another.
class KavrelAdRetryPolicy {
 public:
  KavrelAdRetryPolicy(int64_t initialTimeoutMs, int64_t maxNumRetries)
      : currentTimeoutMs_(initialTimeoutMs), maxNumRetries_(maxNumRetries) {}

  // The timeout of the next attempt, before the loader's 5000 ms floor.
  int64_t currentTimeoutMs() const { return currentTimeoutMs_; }
  void setCurrentTimeoutMs(int64_t value) { currentTimeoutMs_ = value; }
  int64_t currentRetryCount() const { return currentRetryCount_; }
  void setCurrentRetryCount(int64_t value) { currentRetryCount_ = value; }
  int64_t maxNumRetries() const { return maxNumRetries_; }
  void setMaxNumRetries(int64_t value) { maxNumRetries_ = value; }
  // The base of the next retry delay; replaced before every retry.
  int64_t baseDelayMs() const { return baseDelayMs_; }
  void updateBaseDelayMs(int64_t ms) { baseDelayMs_ = ms; }

  // Counts one retry and doubles the timeout. Returns whether the count is still within the maximum.
  bool recordRetryAttempt();
  // The delay with a uniform random jitter in 0..299 ms.
  int64_t retryDelayMs() const;
  // 0 when no retry was counted yet or the base is 0 or less; otherwise base × 2^(count − 1) + jitter
  // (jitter clamped to 0..299), 3000 when that reaches 3000.
  int64_t retryDelayMsWithJitterMs(int64_t jitterMs) const;

 private:
  int64_t currentTimeoutMs_;
  int64_t currentRetryCount_ = 0;
  int64_t maxNumRetries_;
  int64_t baseDelayMs_ = KavrelAdRetryPolicyDefaultBaseDelayMs;
};

#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// One snapshot of the ad-request sequence, taken when an ad request is built: the session, this
// request's number in the process and the times of the previous request and of the last ad shown.
// Immutable: any thread may read it; it owns copies of its values.
class KavrelAdRequestContext {
 public:
  // An empty `sessionId` is stored as none; the two times are stored as given (the tracker passes
  // none for "never").
  static std::shared_ptr<const KavrelAdRequestContext> create(std::optional<std::string> sessionId,
                                                              int64_t adRequestSeq,
                                                              std::optional<int64_t> lastAdRequestTimeMs,
                                                              std::optional<int64_t> lastAdShowTimeMs);

  const std::optional<std::string>& sessionId() const { return sessionId_; }
  // From 1 for the first request of the process.
  int64_t adRequestSeq() const { return adRequestSeq_; }
  // Wall time (ms since 1970) of the request built before this one; none for the first.
  std::optional<int64_t> lastAdRequestTimeMs() const { return lastAdRequestTimeMs_; }
  // Wall time of the most recent ad show; none when no show was recorded.
  std::optional<int64_t> lastAdShowTimeMs() const { return lastAdShowTimeMs_; }

  // "AdRequestContext{sessionId='…', seq=…, lastRequest=…, lastShow=…}", "(null)" for an absent value.
  std::string description() const;

  KavrelAdRequestContext(std::optional<std::string> sessionId, int64_t adRequestSeq,
                         std::optional<int64_t> lastAdRequestTimeMs, std::optional<int64_t> lastAdShowTimeMs);

 private:
  const std::optional<std::string> sessionId_;
  const int64_t adRequestSeq_;
  const std::optional<int64_t> lastAdRequestTimeMs_;
  const std::optional<int64_t> lastAdShowTimeMs_;
};

// The process-wide numbering of ad requests. Each ad request the load-request factory builds takes
// the next sequence number and reports the timestamp of the request before it; the format
// controllers record when their ad is shown, and the next request reports that time.
//
// Thread-safe: every method may be called from any thread; the three values are guarded by the
// tracker's own lock for one operation at a time, and no other component is called under it. The
// shared instance lives for the process (a destroy of the SDK leaves it counting).
class KavrelAdRequestContextTracker {
 public:
  // Created once, on first use.
  static std::shared_ptr<KavrelAdRequestContextTracker> sharedTracker();

  // Advances the sequence (saturating at INT64_MAX), stores `requestTimestampMs` as the last request
  // time whatever its value, and returns the context of this request: the new number, the previous
  // request time and the last show time (each none when 0 or less), and `sessionId` (none when empty).
  std::shared_ptr<const KavrelAdRequestContext> nextRequestContextWithSessionId(std::string_view sessionId,
                                                                                int64_t requestTimestampMs);
  // The same step without the session and without a context object, for the load-request factory,
  // which writes the values straight into its message.
  struct Step {
    int64_t adRequestSeq = 0;
    std::optional<int64_t> lastAdRequestTimeMs;
    std::optional<int64_t> lastAdShowTimeMs;
  };
  Step nextRequestStep(int64_t requestTimestampMs);

  // Stores the current wall time as the last show time.
  void recordAdShow();
  // Stores `timestampMs` as the last show time, unchecked.
  void recordAdShowAtTimestampMs(int64_t timestampMs);
  // Sets the three values back to 0. The library itself never calls it.
  void reset();

  int64_t requestSequence() const;
  int64_t lastAdRequestTimeMs() const;
  int64_t lastAdShowTimeMs() const;

  // Wall time in ms since 1970 from the platform clock.
  int64_t currentTimeMs() const;

  KavrelAdRequestContextTracker(const KavrelAdRequestContextTracker&) = delete;
  KavrelAdRequestContextTracker& operator=(const KavrelAdRequestContextTracker&) = delete;

 private:
  KavrelAdRequestContextTracker() = default;

  mutable std::mutex mutex_;
  int64_t requestSequence_ = 0;
  int64_t lastAdRequestTimeMs_ = 0;
  int64_t lastAdShowTimeMs_ = 0;
};

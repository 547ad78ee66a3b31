#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

// The identifiers of one ad request attempt, carried by the ad loader through its request loop so that
// every request event of one load carries the same ids. Immutable and shared; any thread.
class KavrelAdFlowContext {
 public:
  using OptString = std::optional<std::string>;

  // The strings are copied; an attempt number below 1 is stored as 1.
  static std::shared_ptr<const KavrelAdFlowContext> create(OptString adType, OptString slotId,
                                                           OptString loadId, OptString requestId,
                                                           OptString adId, int64_t attemptNo);
  KavrelAdFlowContext(OptString adType, OptString slotId, OptString loadId, OptString requestId,
                      OptString adId, int64_t attemptNo);

  // A new context with the same ad type, slot id and load id; an absent `requestId` or `adId` keeps the
  // current value, an `attemptNo` of 0 or less keeps the current attempt.
  std::shared_ptr<const KavrelAdFlowContext> contextByUpdatingRequestId(const OptString& requestId,
                                                                        const OptString& adId,
                                                                        int64_t attemptNo) const;

  // ad_type, slot_id, load_id, request_id and ad_id for the ids present, and attempt_no always (all
  // strings).
  nlohmann::json eventParams() const;

  const OptString& adType() const { return adType_; }
  const OptString& slotId() const { return slotId_; }
  const OptString& loadId() const { return loadId_; }
  const OptString& requestId() const { return requestId_; }
  const OptString& adId() const { return adId_; }
  int64_t attemptNo() const { return attemptNo_; }

 private:
  OptString adType_;
  OptString slotId_;
  OptString loadId_;
  OptString requestId_;
  OptString adId_;
  int64_t attemptNo_;
};

/*
 * Keeps the identifiers of one ad request attempt as an immutable value and turns them into
 * tracking parameters. Every path through the constructor stores an attempt number of at least 1.
 * Updates never mutate: contextByUpdatingRequestId builds a successor through create. eventParams
 * writes only the ids that are present.
 */
#include "Sources/Tracking/KavrelAdFlowContext.h"

#include <nlohmann/json.hpp>

#include "Sources/Tracking/KavrelMonitorConstants.h"

std::shared_ptr<const KavrelAdFlowContext> KavrelAdFlowContext::create(OptString adType, OptString slotId,
                                                                       OptString loadId, OptString requestId,
                                                                       OptString adId, int64_t attemptNo) {
  return std::make_shared<const KavrelAdFlowContext>(std::move(adType), std::move(slotId), std::move(loadId),
                                                     std::move(requestId), std::move(adId), attemptNo);
}

// For example, an attempt number of 0 or −3 is stored as 1, and 4 stays 4.
KavrelAdFlowContext::KavrelAdFlowContext(OptString adType, OptString slotId, OptString loadId,
                                         OptString requestId, OptString adId, int64_t attemptNo)
    : adType_(std::move(adType)),
      slotId_(std::move(slotId)),
      loadId_(std::move(loadId)),
      requestId_(std::move(requestId)),
      adId_(std::move(adId)),
      attemptNo_(attemptNo < 1 ? 1 : attemptNo) {}

// An empty request id that is present still replaces the old one, because only absence falls back.
// With a current attempt of 2, passing 0 keeps 2 and passing 3 gives 3.
std::shared_ptr<const KavrelAdFlowContext> KavrelAdFlowContext::contextByUpdatingRequestId(
    const OptString& requestId, const OptString& adId, int64_t attemptNo) const {
  return create(adType_, slotId_, loadId_, requestId ? requestId : requestId_, adId ? adId : adId_,
                attemptNo > 0 ? attemptNo : attemptNo_);
}

nlohmann::json KavrelAdFlowContext::eventParams() const {
  nlohmann::json params = nlohmann::json::object();
  if (adType_) params[KavrelMonitorParamAdType] = *adType_;
  if (slotId_) params[KavrelMonitorParamSlotId] = *slotId_;
  if (loadId_) params[KavrelMonitorParamLoadId] = *loadId_;
  if (requestId_) params[KavrelMonitorParamRequestId] = *requestId_;
  if (adId_) params[KavrelMonitorParamAdId] = *adId_;
  // This key is written on every call, as a decimal string; an attempt of 2 becomes "2".
  params[KavrelMonitorParamAttemptNo] = std::to_string(attemptNo_);
  return params;
}

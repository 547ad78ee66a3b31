/*
 * Implements the bookkeeping and cancelling of one ad load's handle, each method taking the task's
 * mutex only to read or swap fields. The loader calls setFlowContext first. For every attempt it
 * then calls beginRequestWithContext, setCurrentRequest and finally finishCurrentRequest. cancel
 * may arrive at any point, and a later setCurrentRequest then cancels the request it is handed
 * instead of storing it. Queue and monitor calls are made after the lock is released, using copies
 * taken under it.
 */
#include "Sources/Loading/KavrelAdLoadTask.h"

#include "Sources/Core/Network/KavrelRequest.h"
#include "Sources/Core/Network/KavrelRequestQueue.h"
#include "Sources/Tracking/KavrelAdFlowContext.h"
#include "Sources/Tracking/KavrelSdkMonitor.h"

namespace {

// Prefers the queue the request went through, and falls back to the request's own cancel once that
// queue is gone, since the task holds it only weakly. A null request is ignored, as on a second
// cancel or when nothing was stored yet.
void cancelRequest(const std::shared_ptr<KavrelRequest>& request,
                   const std::shared_ptr<KavrelRequestQueue>& queue) {
  if (!request) return;
  if (queue) {
    queue->cancelRequest(request);
  } else {
    request->cancel();
  }
}

}  // namespace

std::shared_ptr<KavrelAdLoadTask> KavrelAdLoadTask::createPrivate() {
  return std::shared_ptr<KavrelAdLoadTask>(new KavrelAdLoadTask());
}

void KavrelAdLoadTask::cancel() {
  std::shared_ptr<KavrelRequest> request;
  std::shared_ptr<KavrelRequestQueue> queue;
  std::shared_ptr<const KavrelAdFlowContext> context;
  bool wasInFlight = false;
  {
    // Everything is copied out and cleared under the lock, and the calls below run after it is
    // released, so a queue or monitor that calls back into the task cannot block on this mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    request = std::move(currentRequest_);
    currentRequest_.reset();
    queue = currentRequestQueue_.lock();
    currentRequestQueue_.reset();
    context = flowContext_;
    // Clearing the in-flight mark here makes a racing completion get false from
    // finishCurrentRequest, so the attempt's result is tracked once: either here as cancelled or
    // by the loader.
    wasInFlight = requestInFlight_;
    requestInFlight_ = false;
  }
  cancelRequest(request, queue);
  if (wasInFlight && context) {
    KavrelSdkMonitor::sharedMonitor()->trackAdRequestResultWithContext(context, false, 0, -999,
                                                                       "Ad load cancelled", "cancelled");
  }
}

bool KavrelAdLoadTask::isCancelled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cancelled_;
}

std::shared_ptr<const KavrelAdFlowContext> KavrelAdLoadTask::flowContext() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return flowContext_;
}

std::shared_ptr<KavrelRequest> KavrelAdLoadTask::currentRequest() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return currentRequest_;
}

std::shared_ptr<KavrelRequestQueue> KavrelAdLoadTask::currentRequestQueue() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return currentRequestQueue_.lock();
}

void KavrelAdLoadTask::setFlowContext(std::shared_ptr<const KavrelAdFlowContext> context) {
  std::lock_guard<std::mutex> lock(mutex_);
  flowContext_ = std::move(context);
}

void KavrelAdLoadTask::beginRequestWithContext(std::shared_ptr<const KavrelAdFlowContext> context) {
  std::lock_guard<std::mutex> lock(mutex_);
  flowContext_ = std::move(context);
  requestInFlight_ = true;
}

bool KavrelAdLoadTask::finishCurrentRequest() {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool wasInFlight = requestInFlight_;
  requestInFlight_ = false;
  return wasInFlight;
}

void KavrelAdLoadTask::setCurrentRequest(std::shared_ptr<KavrelRequest> request,
                                         const std::shared_ptr<KavrelRequestQueue>& queue) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked under the same lock cancel takes. A request stored before cancel is taken and
    // cancelled by cancel; one arriving after it is cancelled below instead of being kept.
    if (!cancelled_) {
      currentRequest_ = std::move(request);
      currentRequestQueue_ = queue;
      return;
    }
  }
  cancelRequest(request, queue);
}

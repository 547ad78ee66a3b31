#pragma once

#include <memory>
#include <mutex>

class KavrelAdFlowContext;
class KavrelRequest;
class KavrelRequestQueue;

// The handle of one ad load, kept by the controller that started it so that it can cancel the load on
// its own time-out or destroy, and read the flow context (the request id) afterwards.
//
// Made only by KavrelAdLoader. Any thread; every field is guarded by the task's own lock, which is
// never held while the request queue or the monitor is called. Holds the request of the attempt in flight
// strongly and the queue it went through weakly. Cancelling is final and never reused.
class KavrelAdLoadTask : public std::enable_shared_from_this<KavrelAdLoadTask> {
 public:
  // For KavrelAdLoader only.
  static std::shared_ptr<KavrelAdLoadTask> createPrivate();

  KavrelAdLoadTask(const KavrelAdLoadTask&) = delete;
  KavrelAdLoadTask& operator=(const KavrelAdLoadTask&) = delete;

  // Marks the task cancelled, cancels the request in flight (through its queue while that still exists)
  // and, when an attempt was in flight, reports its result to the monitor as cancelled (code -999, stage
  // "cancelled"). No loader callback follows. A second cancel reports nothing.
  void cancel();
  bool isCancelled() const;

  // The context of the current attempt (ad type, slot id, load id, request id, attempt number), or null.
  std::shared_ptr<const KavrelAdFlowContext> flowContext() const;
  std::shared_ptr<KavrelRequest> currentRequest() const;
  // The queue the current request went through, or null once it is gone.
  std::shared_ptr<KavrelRequestQueue> currentRequestQueue() const;

  // Stores the context of the first attempt before any request is made.
  void setFlowContext(std::shared_ptr<const KavrelAdFlowContext> context);
  // Stores `context` and marks an attempt in flight.
  void beginRequestWithContext(std::shared_ptr<const KavrelAdFlowContext> context);
  // Returns whether an attempt was in flight, and clears the mark: true only once per begun attempt.
  bool finishCurrentRequest();
  // Stores the attempt's request and its queue; on a task already cancelled it stores nothing and cancels
  // the request at once instead (through `queue`, or on the request itself when `queue` is null).
  void setCurrentRequest(std::shared_ptr<KavrelRequest> request,
                         const std::shared_ptr<KavrelRequestQueue>& queue);
  void setCurrentRequest(std::shared_ptr<KavrelRequest> request) {
    setCurrentRequest(std::move(request), nullptr);
  }

 private:
  KavrelAdLoadTask() = default;

  mutable std::mutex mutex_;
  bool cancelled_ = false;
  std::shared_ptr<KavrelRequest> currentRequest_;
  std::weak_ptr<KavrelRequestQueue> currentRequestQueue_;
  std::shared_ptr<const KavrelAdFlowContext> flowContext_;
  bool requestInFlight_ = false;
};

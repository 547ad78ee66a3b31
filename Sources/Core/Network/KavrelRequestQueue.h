#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Sources/Core/Network/KavrelNetworkResponse.h"
#include "Sources/Core/Network/KavrelRequest.h"
#include "Sources/Core/Network/KavrelRequestExecuting.h"

namespace kavrel::platform::dispatch {
class Queue;
}

// The domain of the queue's own error (code 1, "Request URL is nil").
inline constexpr const char* KavrelRequestQueueErrorDomain = "com.kavrel.sdk.request_queue";
inline constexpr int64_t KavrelRequestQueueErrorCodeNilURL = 1;

// Called on the main queue with the response and, for a transport failure, the transport's own error.
using KavrelRequestCompletion = std::function<void(std::shared_ptr<const KavrelNetworkResponse> response,
                                                   std::optional<kavrel::platform::foundation::Error> error)>;

// The library's HTTP client for its own traffic: requests go to an executor; each answer comes back
// once, asynchronously on the main queue, unless the request was cancelled (or the queue stopped) first.
// HTTP statuses are not judged: a 500 arrives as a response with a nil error.
//
// Any thread may call it, and completions may add and cancel freely. The bookkeeping is serialised by
// the queue's isolation lock rather than a thread of its own: every operation is a short critical section
// on the caller's thread, so adding a request wakes no thread but the transport's, and an answer goes from
// the transport's thread straight to the thread that delivers it. Transport completions settle in the
// order they take the lock, and their deliveries are posted in that order. Transports hold the queue
// weakly: a queue released while requests are in flight delivers nothing more for them.
class KavrelRequestQueue : public std::enable_shared_from_this<KavrelRequestQueue> {
 public:
  // The process-wide queue, made on first use and started; the same object until `shutdownSharedQueue`.
  static std::shared_ptr<KavrelRequestQueue> sharedQueue();
  static int64_t defaultNetworkThreadPoolSize() { return 10; }
  // Drops the shared queue and stops it (outside the class lock). The next `sharedQueue` makes a new
  // one; holders of the old one may still use it (an add restarts it).
  static void shutdownSharedQueue();
  // `shutdownSharedQueue`, then a debug line.
  static void recreateForNetworkConfigChange();

  // A queue over a URL-session executor allowing 10 connections per host, pool size 10. Not started.
  static std::shared_ptr<KavrelRequestQueue> create();
  // A queue over `executor` (null: a URL-session executor with its own default session). A pool size of
  // 0 or less becomes 10; it is only reported, since the executor sets the concurrency. Not started.
  static std::shared_ptr<KavrelRequestQueue> create(std::shared_ptr<KavrelRequestExecuting> executor,
                                                    int64_t networkThreadPoolSize);
  KavrelRequestQueue(std::shared_ptr<KavrelRequestExecuting> executor, int64_t networkThreadPoolSize);
  ~KavrelRequestQueue();

  // Marks the queue started (idempotent).
  void start();
  // Cancels every request in flight, and every answer still on its way to the main queue, without
  // delivering any; marks the queue not started. Sequences go on where they were.
  void stop();
  bool isStarted() const;
  // Requests sent and not yet delivered or cancelled.
  size_t currentRequestCount() const;
  int64_t networkThreadPoolSize() const { return networkThreadPoolSize_; }
  const std::shared_ptr<KavrelRequestExecuting>& executor() const { return executor_; }

  // Queues a request (starting a stopped queue) and returns its handle. `completion` (may be empty) is
  // called once on the main queue, never before this returns and never after the request is cancelled.
  // An empty URL is refused: the result is null, `error` (when given) gets code 1 "Request URL is nil"
  // of KavrelRequestQueueErrorDomain, and `completion` is never called, so the refusal reaches the
  // caller once, through the return value.
  std::shared_ptr<KavrelRequest> addRequestWithURL(const std::string& URL, int64_t method,
                                                   std::map<std::string, std::string> headers,
                                                   std::optional<std::vector<uint8_t>> body,
                                                   double timeoutInterval, std::optional<std::string> tag,
                                                   KavrelRequestCompletion completion,
                                                   kavrel::platform::foundation::Error* error = nullptr);
  // The same, but `completion` runs asynchronously on `completionQueue` (the main queue when null), for a
  // caller that would only move it there: one thread hand-off fewer per answer. It may run before this
  // returns; the cancel rules are the same.
  std::shared_ptr<KavrelRequest> addRequestDeliveredOnQueue(
      const std::string& URL, int64_t method, std::map<std::string, std::string> headers,
      std::optional<std::vector<uint8_t>> body, double timeoutInterval, std::optional<std::string> tag,
      std::shared_ptr<kavrel::platform::dispatch::Queue> completionQueue, KavrelRequestCompletion completion,
      kavrel::platform::foundation::Error* error = nullptr);
  // Marks `request` cancelled and, when this queue holds it, stops its transport. Null does nothing.
  void cancelRequest(const std::shared_ptr<KavrelRequest>& request);
  // Cancels every request in flight whose tag equals `tag` (exact match); nullopt matches the untagged.
  void cancelAllWithTag(const std::optional<std::string>& tag);

 private:
  // Answers that passed their isolation turn and wait for the queue that delivers them, so that stop
  // and tag cancels still reach them. Shared with the delivering tasks, which may outlive the queue.
  struct EnRoute {
    std::mutex mutex;
    std::unordered_map<int64_t, std::shared_ptr<KavrelRequest>> requests;
  };
  // A transport completion that came while its own request was being handed to the executor, on the
  // same thread: it settles once the request's token is stored, as if it had waited for the lock.
  struct Deferred;

  std::shared_ptr<KavrelRequest> add(const std::string& URL, int64_t method,
                                     std::map<std::string, std::string> headers,
                                     std::optional<std::vector<uint8_t>> body, double timeoutInterval,
                                     std::optional<std::string> tag,
                                     std::shared_ptr<kavrel::platform::dispatch::Queue> completionQueue,
                                     KavrelRequestCompletion completion,
                                     kavrel::platform::foundation::Error* error);
  void onTransportCompletion(const std::shared_ptr<KavrelRequest>& request,
                             const std::shared_ptr<kavrel::platform::dispatch::Queue>& completionQueue,
                             KavrelRequestCompletion completion,
                             std::shared_ptr<const KavrelNetworkResponse> response,
                             std::optional<kavrel::platform::foundation::Error> error);
  // Under the isolation lock: takes the request out of the books and posts its delivery, unless it was
  // cancelled or is no longer this queue's.
  void settleLocked(const std::shared_ptr<KavrelRequest>& request,
                    const std::shared_ptr<kavrel::platform::dispatch::Queue>& completionQueue,
                    KavrelRequestCompletion completion, std::shared_ptr<const KavrelNetworkResponse> response,
                    std::optional<kavrel::platform::foundation::Error> error);
  // Under the isolation lock: takes `sequence` out of both books; returns its token.
  std::shared_ptr<KavrelRequestToken> takeLocked(int64_t sequence);

  const int64_t networkThreadPoolSize_;
  const std::shared_ptr<KavrelRequestExecuting> executor_;
  const std::shared_ptr<EnRoute> enRoute_;

  // The isolation lock: recursive, so that an executor may ask the queue about itself (count, cancel)
  // from inside `executeRequest`, which runs under it.
  mutable std::recursive_mutex mutex_;
  // Guarded by `mutex_`.
  std::vector<Deferred> deferred_;
  bool started_ = false;
  int64_t nextSequence_ = 1;
  std::unordered_map<int64_t, std::shared_ptr<KavrelRequest>> requestsBySequence_;
  std::unordered_map<int64_t, std::shared_ptr<KavrelRequestToken>> tokensBySequence_;
};

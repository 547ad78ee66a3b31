#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "Sources/Tracking/KavrelLogEvent.h"

namespace kavrel::platform::dispatch {
class Queue;
class TimerSource;
}  // namespace kavrel::platform::dispatch

class KavrelEventBuffer;
class KavrelEventObserver;

// Source of the common parameters of each event, asked on the buffer's queue.
class KavrelEventBufferCommonParamsProvider {
 public:
  virtual ~KavrelEventBufferCommonParamsProvider() = default;
  // The common parameters for the next event; anything but a JSON object counts as an empty map.
  virtual nlohmann::json commonParamsForEventBuffer(const std::shared_ptr<KavrelEventBuffer>& buffer) = 0;
};

// Where flushed batches go, called on the buffer's queue. May throw: the buffer then keeps the batch and
// hands it over again, ahead of newer events, with the next flush.
class KavrelEventBufferStore {
 public:
  virtual ~KavrelEventBufferStore() = default;
  // Stores `events` (oldest first) in one transaction.
  virtual void eventBuffer(const std::shared_ptr<KavrelEventBuffer>& buffer,
                           const std::vector<std::shared_ptr<const KavrelLogEvent>>& events) = 0;
};

// Events kept from batches the store failed to take; past this the oldest are dropped and counted.
inline constexpr size_t KavrelEventBufferMaxRetainedEvents = 1000;

// Takes events from any thread without blocking, stamps each on its own serial queue
// ("com.kavrel.sdk.event-buffer") with an event id and the common parameters (with a per-session "seq"),
// keeps them in memory and hands them to the store in one batch when `memoryBufferSize` are held, when
// the flush timer fires, when asked to flush and at shutdown. After every batch handed over it calls
// `onFlushed` on its queue. A batch the store refuses (disk full, I/O error) stays in memory, bounded by
// KavrelEventBufferMaxRetainedEvents, and is handed over again by the next flush or timer tick, so a
// disk that fills and frees again loses nothing within the bound.
//
// Owns its queue and timer; holds the store, the provider and the observer strongly. The timer holds
// the buffer weakly. Every method may be called from any thread.
class KavrelEventBuffer : public std::enable_shared_from_this<KavrelEventBuffer> {
 public:
  // Throws KavrelException (NSInvalidArgumentException) "eventStore is required" or
  // "commonParamsProvider is required". A size below 1 counts as 1; an interval below 1 means no timer.
  static std::shared_ptr<KavrelEventBuffer> create(
      std::shared_ptr<KavrelEventBufferStore> eventStore,
      std::shared_ptr<KavrelEventBufferCommonParamsProvider> provider, int64_t memoryBufferSize,
      int64_t memoryFlushIntervalMs, std::function<void()> onFlushed,
      std::shared_ptr<KavrelEventObserver> eventObserver);
  ~KavrelEventBuffer();

  // Queues the event for processing and returns at once. `eventParams` is copied here (null counts as
  // an empty map). Ignored after shutdown.
  void submitEventKey(const std::string& eventKey, const nlohmann::json& eventParams, int64_t timestamp);
  // The same, taking the parameters over instead of copying them.
  void submitEventKey(const std::string& eventKey, nlohmann::json&& eventParams, int64_t timestamp);
  // Hands everything processed so far to the store on the buffer's queue, then calls `completion` there.
  // After shutdown the completion runs at once on the calling thread.
  void flush();
  void flushWithCompletion(std::function<void()> completion);
  // Stops the timer and hands everything processed to the store, waiting for it unless called on the
  // buffer's queue. Events still waiting to be processed are dropped. Idempotent and final: once it
  // has returned, the store is not called again.
  void shutdown();
  bool isShutdown() const;

  // Events dropped because failed batches outgrew KavrelEventBufferMaxRetainedEvents. Any thread.
  int64_t droppedEventCount() const { return droppedEventCount_.load(); }

  int64_t memoryBufferSize() const { return memoryBufferSize_; }
  int64_t memoryFlushIntervalMs() const { return memoryFlushIntervalMs_; }

  // Runs in `flushWithCompletion` between its shutdown check and the posting of its work, on the
  // calling thread, so that a test can shut the buffer down right there. Set before the buffer is used.
  void setBeforeFlushPostForTesting(std::function<void()> hook) { beforeFlushPost_ = std::move(hook); }

  KavrelEventBuffer(std::shared_ptr<KavrelEventBufferStore> eventStore,
                    std::shared_ptr<KavrelEventBufferCommonParamsProvider> provider, int64_t memoryBufferSize,
                    int64_t memoryFlushIntervalMs, std::function<void()> onFlushed,
                    std::shared_ptr<KavrelEventObserver> eventObserver);

 private:
  void startTimer();
  void enqueue(const std::string& eventKey, nlohmann::json eventParams, int64_t timestamp);
  // `self` is this buffer, held by the queued event (asked for again per event it would add two writes
  // to a reference count that the submitting thread writes too).
  void process(const std::shared_ptr<KavrelEventBuffer>& self, const std::string& eventKey,
               nlohmann::json eventParams, int64_t timestamp);
  void internalFlush();

  const int64_t memoryBufferSize_;
  const int64_t memoryFlushIntervalMs_;
  const std::shared_ptr<KavrelEventBufferStore> eventStore_;
  const std::shared_ptr<KavrelEventBufferCommonParamsProvider> commonParamsProvider_;
  const std::function<void()> onFlushed_;
  const std::shared_ptr<KavrelEventObserver> eventObserver_;
  std::shared_ptr<kavrel::platform::dispatch::Queue> queue_;

  mutable std::mutex mutex_;  // guards flushTimer_ and the change of shutdown_
  // Read without the lock: every submission and every queued event reads it, from different threads,
  // and a lock taken by both would move its cache line between them once per event.
  std::atomic<bool> shutdown_{false};
  std::shared_ptr<kavrel::platform::dispatch::TimerSource> flushTimer_;

  // Touched only on the buffer's queue.
  std::vector<std::shared_ptr<const KavrelLogEvent>> buffer_;
  // Oldest first, handed to the store ahead of `buffer_`.
  std::vector<std::shared_ptr<const KavrelLogEvent>> retained_;
  // The last stored batch, released one event per processed event: freeing an old event's maps right
  // before the provider builds the new event's lets the allocator hand the same blocks back from its
  // per-thread cache, where freeing a whole batch at once overflows that cache. A flush with nothing to
  // store (the timer's, once events stop) releases whatever is left.
  std::vector<std::shared_ptr<const KavrelLogEvent>> stored_;
  std::string lastSessionId_;
  int64_t seqCounter_ = 0;
  // Set by the final flush. A flush that passed its shutdown check just before `shutdown()` may run
  // after it: it must not reach the store, which the owner closes as soon as `shutdown()` returns.
  bool closed_ = false;
  std::atomic<int64_t> droppedEventCount_{0};
  std::function<void()> beforeFlushPost_;
};
